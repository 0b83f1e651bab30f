#pragma once

#include "common/Money.h"

#include <QList>

namespace nfe {

struct Documento;
struct Totais;

namespace Calculos {

// a × b ÷ c rounded to cents, ties to the even cent.
Money centavosPar(Money a, Money b, Money c);
// a × b rounded to cents, ties away from zero (the monophase ICMS: 13 × 1.2571 = 16.34).
Money centavos(Money a, Money b);

// The sale discount shared by the items' values: each item but the last its exact share rounded
// to cents (ties to even), the last what is left; a single item takes it all.
QList<Money> rateiaDesconto(Money desconto, const QList<Money>& valores);
// The surcharge shared by n items: each item but the last the whole reais of surcharge ÷ n, the
// last what is left; a single item takes it all.
QList<Money> rateiaAcrescimo(Money acrescimo, int n);

// ICMSTot from the items: sums of values, discounts, surcharges, taxes; vNF = products −
// discounts + surcharges + freight + insurance + ST + IPI.
Totais totaliza(const Documento& doc);

}  // namespace Calculos
}  // namespace nfe
