/*
 * Reads a weight from a serial checkout scale and leaves it for the till. LePeso sends ENQ,
 * gathers bytes until a whole frame is in, has interpretaQuadro turn its content into kilograms or
 * a status, and raises onLePeso. ControleBalanca hooks that event in its constructor, so the
 * reading lands in the shared AppContext. A sale goes through LePesoVenda, which resets the
 * context, applies the ini settings and opens the port with AjustaBalanca, then reads; LePeso
 * throws if the port is not open.
 */
#include "stock/Balanca.h"

#include "common/Errors.h"
#include "common/IniFiles.h"
#include "session/AppContext.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSerialPort>
#include <cmath>

namespace Balancas {

std::optional<double> interpretaQuadro(const QByteArray& conteudo, Modelo modelo)
{
    // The length decides the layout: 5 bytes for either model, 6 or 23 (25 less STX and ETX) for a
    // Toledo only.
    QByteArray campo;
    if (conteudo.size() == 5)
        campo = conteudo;
    else if (modelo == Modelo::Toledo && conteudo.size() == 6)
        campo = conteudo;
    else if (modelo == Modelo::Toledo && conteudo.size() == kQuadroPreco - 2)
        campo = conteudo.left(6);
    else
        return std::nullopt;
    const auto todos = [&campo](char c) { return campo.count(c) == campo.size(); };
    if (todos('I'))
        return kInstavel;
    if (todos('N'))
        return kNegativo;
    if (todos('S'))
        return kSobrepeso;
    // Checked by hand because toInt would also accept a sign or leading spaces.
    for (char c : campo)
        if (c < '0' || c > '9')
            return std::nullopt;
    if (conteudo.size() == kQuadroPreco - 2)
        for (char c : conteudo.mid(6))
            if (c < '0' || c > '9')
                return std::nullopt;
    // Grams to kilograms: "01250" gives 1.25. "00000" gives 0, the same value as kTimeOut.
    return campo.toInt() / 1000.0;
}

QString dispositivo(const QString& porta)
{
    const QString p = porta.trimmed();
    // Anchored and case-sensitive: "COM3" becomes /dev/ttyS2, while "COM9" and "com1" come back as
    // typed.
    static const QRegularExpression com("^COM([1-8])$");
    const auto m = com.match(p);
    if (m.hasMatch())
        return QString("/dev/ttyS%1").arg(m.captured(1).toInt() - 1);
    return p;
}

}  // namespace Balancas

// Defined ahead of the constructor and destructor, since unique_ptr needs the complete type there.
struct BalancaSerial::Porta {
    QSerialPort serial;
};

BalancaSerial::BalancaSerial() : p_(std::make_unique<Porta>()) {}
BalancaSerial::~BalancaSerial() = default;

bool BalancaSerial::ativo() const { return p_->serial.isOpen(); }

void BalancaSerial::ativar()
{
    desativar();
    if (porta.trimmed().isEmpty())
        return;  // no port: nothing is opened
    QSerialPort& s = p_->serial;
    s.setPortName(Balancas::dispositivo(porta));
    if (!s.open(QIODevice::ReadWrite))
        throw BalcoraError(s.errorString());
    if (!s.setBaudRate(velocidade) || !s.setDataBits(QSerialPort::Data8) || !s.setParity(QSerialPort::NoParity) ||
        !s.setStopBits(QSerialPort::OneStop) || !s.setFlowControl(QSerialPort::NoFlowControl)) {
        // Copied before close(), which clears the error text.
        const QString motivo = s.errorString();
        s.close();
        throw BalcoraError(motivo);
    }
}

void BalancaSerial::desativar()
{
    if (p_->serial.isOpen())
        p_->serial.close();
}

double BalancaSerial::LePeso(int tempoMs)
{
    using namespace Balancas;
    QSerialPort& s = p_->serial;
    if (!s.isOpen())
        throw BalcoraError("a porta não está aberta");
    // A wait that runs out is normal here; any other error means the port was lost.
    const auto perdida = [&s] {
        const auto e = s.error();
        return e != QSerialPort::NoError && e != QSerialPort::TimeoutError;
    };
    s.clearError();
    s.readAll();  // what came before this read is not its answer
    const auto pergunta = [&] {
        if (s.write(QByteArray(1, ENQ)) != 1 || !s.waitForBytesWritten(tempoMs))
            throw BalcoraError(s.errorString());
    };
    pergunta();
    QElapsedTimer relogio;
    relogio.start();
    QByteArray buf;
    double peso = kTimeOut;
    QByteArray resposta;
    for (;;) {
        // The deadline is fixed once the first question is sent: with 2000 ms and 600 gone, 1400
        // remain, however much noise arrives.
        const qint64 resta = tempoMs - relogio.elapsed();
        if (resta <= 0)
            break;
        if (!s.waitForReadyRead(static_cast<int>(resta))) {
            if (perdida())
                throw BalcoraError(s.errorString());
            continue;
        }
        buf += s.readAll();
        if (perdida())
            throw BalcoraError(s.errorString());
        bool pronto = false;
        // One read may bring several frames or part of one, so frames are taken until one is
        // understood or none is complete.
        for (;;) {
            const int inicio = buf.indexOf(STX);
            if (inicio < 0) {
                // Only noise: dropped, and the scale asked again.
                if (!buf.isEmpty()) {
                    buf.clear();
                    pergunta();
                }
                break;
            }
            buf.remove(0, inicio);
            const int fim = buf.indexOf(ETX, 1);
            if (fim < 0)
                break;  // a frame on its way
            const QByteArray quadro = buf.left(fim + 1);
            buf.remove(0, fim + 1);
            // A second STX inside: the first frame was cut off; the rest is read again.
            const int outro = quadro.lastIndexOf(STX);
            // For STX 0 1 STX 0 1 2 5 0 ETX the size is 10 and the last STX is at 3, so mid(4, 5)
            // yields "01250".
            const QByteArray conteudo = quadro.mid(outro + 1, quadro.size() - outro - 2);
            if (const auto lido = interpretaQuadro(conteudo, modelo)) {
                peso = *lido;
                resposta = quadro;
                pronto = true;
                break;
            }
            pergunta();
        }
        if (pronto)
            break;
    }
    // Also reached on time-out, with peso still 0 and an empty answer. Stored before the event
    // because BalancaLePeso reads it.
    UltimoPesoLido = peso;
    if (onLePeso)
        onLePeso(resposta, peso);
    return peso;
}

ControleBalanca::ControleBalanca(AppContext& ctx, Balanca& balanca) : ctx_(ctx), balanca_(balanca)
{
    balanca_.onLePeso = [this](const QByteArray& resposta, double peso) { BalancaLePeso(resposta, peso); };
}

void ControleBalanca::AjustaBalanca()
{
    IniFile ini = IniFiles::balanca();
    if (balanca_.ativo())
        balanca_.desativar();
    const QString modelo = ini.readString("balanca", "modelo");
    // The match is exact; any other text keeps the model already set.
    if (modelo == "Filizola")
        balanca_.modelo = Balancas::Modelo::Filizola;
    else if (modelo == "Toledo")
        balanca_.modelo = Balancas::Modelo::Toledo;
    balanca_.porta = ini.readString("balanca", "porta").trimmed();
    bool ok = false;
    const int v = ini.readString("balanca", "velocidade").trimmed().toInt(&ok);
    // Text that is not a number, zero and negatives fall back to the default speed.
    balanca_.velocidade = ok && v > 0 ? v : Balancas::kVelocidadePadrao;
    balanca_.monitorar = true;
    try {
        balanca_.ativar();
    } catch (const BalcoraError& e) {
        throw BalcoraError(QString("Não foi possível abrir a balança na porta %1: %2").arg(balanca_.porta, e.text()));
    }
}

void ControleBalanca::BalancaLePeso(const QByteArray&, double peso)
{
    // Readings are dropped unless the till has asked for one.
    if (!ctx_.develerpeso)
        return;
    // Rounding to thousandths removes binary residue: 1.25 is stored as 1250. Zero or less is a
    // status, not a weight.
    if (peso > 0)
        ctx_.pesobalanca = Quantidade::fromMilesimos(std::llround(peso * 1000));
    else
        ctx_.statusbalanca = static_cast<int>(std::trunc(balanca_.UltimoPesoLido));
}

void ControleBalanca::LePesoVenda()
{
    // Cleared first so that an earlier sale's weight cannot be taken for this one.
    ctx_.pesobalanca = Quantidade();
    ctx_.statusbalanca = 0;
    ctx_.develerpeso = true;
    const QString porta = IniFiles::balanca().readString("balanca", "porta").trimmed();
    try {
        AjustaBalanca();
        balanca_.LePeso(Balancas::kTempoLeituraMs);
    } catch (const BalcoraError& e) {
        balanca_.desativar();
        QString motivo = e.text();
        // AjustaBalanca's own prefix is cut off, so the final message names the port once.
        const QString prefixo = QString("Não foi possível abrir a balança na porta %1: ").arg(balanca_.porta);
        if (motivo.startsWith(prefixo))
            motivo = motivo.mid(prefixo.size());
        throw BalcoraError(QString("Não foi possível ler a balança na porta %1: %2").arg(porta, motivo));
    }
}

ControleBalanca& ControleBalanca::programa(AppContext& ctx)
{
    // Declared before the controller that refers to it, hence destroyed after it. Both are built
    // once, so the ctx of later calls is ignored.
    static BalancaSerial balanca;
    static ControleBalanca controle(ctx, balanca);
    return controle;
}

bool ControleBalanca::configurada()
{
    IniFile ini = IniFiles::balanca();
    return !ini.readString("balanca", "modelo").trimmed().isEmpty() &&
           !ini.readString("balanca", "porta").trimmed().isEmpty();
}

QString ControleBalanca::mensagem(int status)
{
    switch (status) {
    case -1: return "Peso instável, tente ler novamente";
    case -2: return "Peso negativo";
    case -10: return "Sobrepeso";
    default: return "Time Out, coloque o produto sobre a Balança!";
    }
}
