#pragma once

#include "common/Money.h"

#include <QString>
#include <QVariant>

// Numbers as printed and shown, from the exact decimal text the database gives ("1234.5",
// "-0.125"), in the Brazilian way: decimal comma, dot between thousands. Rounded half away from
// zero to the places shown; never through floating point.
namespace Formatos {

// "#,0.00;-#,0.00": 1.234,56 / -1.234,56
QString dinheiro(const QString& decimal);
// 99.999.999/9999-99 for a CNPJ of 14 digits; anything else as stored.
QString cnpj(const QString& numero);
// The CNPJ's mask for 14 digits, 999.999.999-99 for a CPF of 11; anything else as stored.
QString cpfCnpj(const QString& numero);
// 99999-999 for a CEP of 8 digits; anything else as stored.
QString cep(const QString& numero);
// "RUA DAS FLORES, 100 LOJA 2": the street, its number after a comma, the complement after a space.
QString logradouro(const QString& rua, const QString& numero, const QString& complemento);
// "R$ ###,##0.00": R$ 1.234,56
QString moeda(const QString& decimal);
// "0.00;-0.00": 1234,56
QString edicao(const QString& decimal);
// Quantities with three places: 1.234,500
QString quantidade(const QString& decimal);
// Any number of places, with or without the thousands dot.
QString numero(const QString& decimal, int casas, bool milhar);
// A value from a query (NULL prints as zero).
QString dinheiro(const QVariant& v);
QString dinheiro(Money v);
// Between `minimo` and `maximo` places: as many as the value needs (12,00; 0,525; 7,499).
QString decimais(Money v, int minimo = 2, int maximo = 4);

}  // namespace Formatos
