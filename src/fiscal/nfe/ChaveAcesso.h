#pragma once

#include <QString>

namespace nfe {

struct Documento;

// The 44-digit access key: cUF, year and month of issue, issuer's CNPJ (or CPF padded to 14),
// model, series, number, emission form, the random code cNF and the modulus-11 check digit.
namespace ChaveAcesso {

// Check digit of the first 43 characters: weights 2 to 9 from the right, each character worth
// its code minus 48 (digits their value, the letters of an alphanumeric CNPJ 17 and up); 11 minus
// the remainder, 0 when that is 10 or 11.
int digito(const QString& digitos43);
// 44 characters: digits, with capital letters allowed in the first twelve of the CNPJ.
bool valida(const QString& chave44);

// A key as people type or print it ("3524 1212 ...", dots, dashes) or as older rows store a CF-e's
// ("CFe3524..."): its digits and letters, upper case, without the prefix. Not checked.
QString limpa(const QString& texto);
// The model of a key (positions 21-22): 55, 65, 59; 0 when it is not a 44-character key.
int modelo(const QString& chave44);

// Whether an eight-digit cNF may go with the number nNF: not the number itself, not one digit
// repeated, not a run of ascending digits (rejeição 897) and, as a guard of our own, not a run of
// descending ones (87654321).
bool codigoNumericoAceito(const QString& cNF, int nNF);
// An eight-digit cNF from the system's secure random source that codigoNumericoAceito accepts.
QString codigoNumerico(int nNF);

// Fills ide.cNF (when empty), ide.cDV and doc.chave. Throws BalcoraError when a part does not fit
// or a given cNF is not accepted.
void gera(Documento& doc);

}  // namespace ChaveAcesso
}  // namespace nfe
