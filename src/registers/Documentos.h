#pragma once

#include <QString>
#include <optional>

// CPF and CNPJ check digits.
namespace Documentos {

// On the text as typed: 11 digits, not all equal, both check digits right.
bool isCPF(const QString& texto);
// On the text as typed: 14 digits, not all equal, both check digits right.
bool isCNPJ(const QString& texto);
// The alphanumeric CNPJ (letters allowed in the first 12 positions, digits in the last two; each
// character counts as its code minus 48, so "A" is 17). A numeric CNPJ is the same rule.
bool isCNPJAlfanumerico(const QString& texto);

enum class Tipo { CPF, CNPJ };
// The registers' validator: ".", "/" and "-" are ignored, an empty document is accepted unless
// `obrigatorio`; otherwise the error text ("CPF deve ter 11 dígitos. (Apenas números)",
// "CPF inválido.", "CNPJ deve ter 14 dígitos. (Apenas números)", "CNPJ inválido."). A required
// document left empty gets the text about its digits.
std::optional<QString> Valida(Tipo tipo, const QString& documento, bool obrigatorio = false);

}  // namespace Documentos
