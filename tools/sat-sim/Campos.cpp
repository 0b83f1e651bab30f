/*
 * Checks and formats the fields that make up a fiscal coupon and its access key. Inputs are held
 * as text, so a validator first tests length and digits and only then does arithmetic on the
 * characters. The key builder joins fixed-width fields and has the check digit computed over the
 * result, so its callers must pass fields already at their full width. No state is shared between
 * the functions.
 */
#include "Campos.h"

#include <openssl/rand.h>

#include <cstdio>

namespace satsim {

bool soDigitos(const std::string& s, size_t n)
{
    if (s.size() != n)
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

bool decimal(const std::string& s, int inteiros, int casasMin, int casasMax, long long& valor)
{
    // The point is mandatory, and its position equals the number of integer digits. With inteiros
    // 11, casasMin 2 and casasMax 4, "12.50" gives 1250, then two padding steps make 125000. The
    // value is kept in a long long with no overflow test, so inteiros plus casasMax must stay
    // within 18 digits. On failure valor keeps its old value.
    const auto ponto = s.find('.');
    if (ponto == std::string::npos || ponto == 0 || ponto > static_cast<size_t>(inteiros))
        return false;
    const size_t casas = s.size() - ponto - 1;
    if (casas < static_cast<size_t>(casasMin) || casas > static_cast<size_t>(casasMax))
        return false;
    long long v = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if (i == ponto)
            continue;
        if (s[i] < '0' || s[i] > '9')
            return false;
        v = v * 10 + (s[i] - '0');
    }
    for (size_t i = casas; i < static_cast<size_t>(casasMax); ++i)
        v *= 10;
    valor = v;
    return true;
}

std::string dinheiro(long long centavos)
{
    const bool negativo = centavos < 0;
    // Negating in unsigned arithmetic keeps the most negative long long defined, which a plain
    // minus would overflow.
    const unsigned long long a = negativo ? 0ULL - static_cast<unsigned long long>(centavos)
                                          : static_cast<unsigned long long>(centavos);
    char b[40];
    std::snprintf(b, sizeof b, "%s%llu.%02llu", negativo ? "-" : "", a / 100, a % 100);
    return b;
}

std::string numero(long n, int largura)
{
    char b[32];
    std::snprintf(b, sizeof b, "%0*ld", largura, n);
    return b;
}

size_t caracteres(const std::string& utf8)
{
    size_t n = 0;
    for (unsigned char c : utf8)
        if ((c & 0xC0) != 0x80)
            ++n;
    return n;
}

bool cpfValido(const std::string& cpf)
{
    if (!soDigitos(cpf, 11))
        return false;
    // d is the index of the check digit being tested. Weights fall from d + 1 to 2, so the second
    // pass also covers the first check digit. A sum of 162 gives 1620 % 11 = 3.
    for (int d = 9; d <= 10; ++d) {
        int soma = 0;
        for (int i = 0; i < d; ++i)
            soma += (cpf[i] - '0') * (d + 1 - i);
        int dv = (soma * 10) % 11;
        if (dv == 10)
            dv = 0;
        if (dv != cpf[d] - '0')
            return false;
    }
    return true;
}

bool cnpjValido(const std::string& cnpj)
{
    if (!soDigitos(cnpj, 14))
        return false;
    static const int pesos[] = {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
    for (int d = 12; d <= 13; ++d) {
        int soma = 0;
        // The first pass starts at weight 5 (pesos[1]) and the second at weight 6 (pesos[0]); both
        // end at weight 2.
        for (int i = 0; i < d; ++i)
            soma += (cnpj[i] - '0') * pesos[i + 13 - d];
        const int resto = soma % 11;
        const int dv = resto < 2 ? 0 : 11 - resto;
        if (dv != cnpj[d] - '0')
            return false;
    }
    return true;
}

int digitoChave(const std::string& digitos43)
{
    int soma = 0, peso = 2;
    for (auto it = digitos43.rbegin(); it != digitos43.rend(); ++it) {
        soma += (*it - '0') * peso;
        peso = peso == 9 ? 2 : peso + 1;
    }
    const int resto = soma % 11;
    return resto < 2 ? 0 : 11 - resto;
}

std::string chaveAcesso(const std::string& cuf, const std::string& dEmi, const std::string& cnpj,
                        const std::string& serie, const std::string& nCFe, const std::string& cNF)
{
    // Takes AAMM out of AAAAMMDD: "20250131" gives "2501". A dEmi shorter than two characters
    // makes substr throw.
    const std::string base = cuf + dEmi.substr(2, 4) + cnpj + "59" + serie + nCFe + cNF;
    return base + std::to_string(digitoChave(base));
}

std::string codigoNumerico()
{
    unsigned char b[4];
    if (RAND_bytes(b, sizeof b) != 1)
        return "000000";
    const unsigned long v = (static_cast<unsigned long>(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3]) % 1000000UL;
    return numero(static_cast<long>(v), 6);
}

std::string paraResposta(const std::string& s, size_t max)
{
    std::string r;
    size_t n = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // Counting and cutting only at the first byte of a code point means the limit never splits
        // a UTF-8 sequence.
        if ((c & 0xC0) != 0x80) {
            if (n == max) {
                r += "...";
                break;
            }
            ++n;
        }
        if (c == '|' || c == '\r' || c == '\n' || c == '\t')
            r += ' ';
        else if (c < 0x20)
            continue;
        else
            r += static_cast<char>(c);
    }
    return r;
}

}  // namespace satsim
