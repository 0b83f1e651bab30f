#include "SimuladorBalanca.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

std::string digitos(long v, int n)
{
    char b[32];
    std::snprintf(b, sizeof b, "%0*ld", n, v);
    return std::string(b).substr(0, static_cast<size_t>(n));
}

}  // namespace

SimuladorBalanca::SimuladorBalanca(int baud) : baud_(baud)
{
    char nome[256] = {};
    if (openpty(&master_, &slave_, nome, nullptr, nullptr) != 0) {
        master_ = slave_ = -1;
        return;
    }
    termios t{};
    tcgetattr(slave_, &t);
    cfmakeraw(&t);
    tcsetattr(slave_, TCSANOW, &t);
    path_ = nome;
    t_ = std::thread([this] { roda(); });
}

SimuladorBalanca::~SimuladorBalanca()
{
    fim_ = true;
    if (t_.joinable())
        t_.join();
    if (master_ >= 0)
        ::close(master_);
    if (slave_ >= 0)
        ::close(slave_);
}

void SimuladorBalanca::setPeso(int gramas)
{
    std::lock_guard l(m_);
    gramas_ = gramas;
    modo_ = Modo::Peso;
}
void SimuladorBalanca::setModo(Modo m)
{
    std::lock_guard l(m_);
    modo_ = m;
}
void SimuladorBalanca::setQuadro(Quadro q)
{
    std::lock_guard l(m_);
    quadro_ = q;
}

std::string SimuladorBalanca::resposta()
{
    std::lock_guard l(m_);
    const int n = quadro_ == Quadro::Cinco ? 5 : 6;
    std::string campo;
    switch (modo_) {
    case Modo::Instavel: campo.assign(n, 'I'); break;
    case Modo::Negativo: campo.assign(n, 'N'); break;
    case Modo::Sobrepeso: campo.assign(n, 'S'); break;
    case Modo::Silencio:
    case Modo::Fecha: return {};
    case Modo::SoLixo: return "\x15?#\r\n";
    case Modo::MeioQuadro: return "\x02" + digitos(gramas_, n).substr(0, 2);
    default: campo = digitos(gramas_, n); break;
    }
    std::string quadro = "\x02" + campo;
    if (quadro_ == Quadro::Preco25) {
        // The price a kilogram (8 digits, cents) and the total (9 digits, cents).
        const long precoKg = 2990;
        quadro += digitos(precoKg, 8) + digitos(precoKg * gramas_ / 1000, 9);
    }
    quadro += "\x03";
    if (modo_ == Modo::LixoEPeso)
        return "\xff\x10garbage\x03" + quadro;
    return quadro;
}

void SimuladorBalanca::roda()
{
    while (!fim_) {
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0)
            continue;
        char buf[256];
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n <= 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] != 0x05)
                continue;
            ++pedidos_;
            Modo modo;
            {
                std::lock_guard l(m_);
                modo = modo_;
            }
            if (modo == Modo::Fecha) {
                // The far end goes away: the line hangs up.
                ::close(slave_);
                slave_ = -1;
                ::close(master_);
                master_ = -1;
                return;
            }
            const std::string r = resposta();
            if (r.empty())
                continue;
            // Ten bits a byte on the wire (8N1).
            std::this_thread::sleep_for(std::chrono::microseconds(r.size() * 10 * 1000000LL / baud_));
            ssize_t feito = 0;
            while (feito < static_cast<ssize_t>(r.size())) {
                const ssize_t w = ::write(master_, r.data() + feito, r.size() - static_cast<size_t>(feito));
                if (w <= 0)
                    break;
                feito += w;
            }
        }
    }
}
