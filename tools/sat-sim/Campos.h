#pragma once
// Field formats of the CF-e: digits, amounts in cents, check digits and the access key.

#include <string>

namespace satsim {

bool soDigitos(const std::string& s, size_t n);

// A non-negative decimal with 1..inteiros integer digits and casasMin..casasMax decimals, returned
// scaled to casasMax decimals ("1.5" is not an amount: the decimals are counted exactly).
bool decimal(const std::string& s, int inteiros, int casasMin, int casasMax, long long& valor);

std::string dinheiro(long long centavos);   // "1234.56"
std::string numero(long n, int largura);    // zero-padded

size_t caracteres(const std::string& utf8);  // code points of valid UTF-8

bool cpfValido(const std::string& cpf);
bool cnpjValido(const std::string& cnpj);

// Modulo-11 check digit of the first 43 digits of an access key (weights 2..9 from the right).
int digitoChave(const std::string& digitos43);

// The 44-digit key: cUF + AAMM + CNPJ + "59" + nserieSAT + nCFe + cNF + cDV.
std::string chaveAcesso(const std::string& cuf, const std::string& dEmi, const std::string& cnpj,
                        const std::string& serie, const std::string& nCFe, const std::string& cNF);

// Six random digits for cNF.
std::string codigoNumerico();

// Makes text safe inside a reply: no field separator or line breaks, at most max code points.
std::string paraResposta(const std::string& s, size_t max = 200);

}  // namespace satsim
