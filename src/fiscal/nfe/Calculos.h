#pragma once

#include "common/Money.h"

#include <QList>

namespace nfe {

struct Documento;
struct Ipi;
struct Totais;

namespace Calculos {

// a × b ÷ c rounded to cents, ties to the even cent. Throws ValorForaDoLimite when it does not fit.
Money centavosPar(Money a, Money b, Money c);
// a × b rounded to cents, ties away from zero (the monophase ICMS: 13 × 1.2571 = 16.34; an item's
// value: quantity × unit price). Throws ValorForaDoLimite when it does not fit.
Money centavos(Money a, Money b);

// An amount in whole cents shared by weights (the items' values) by the largest remainder: every
// share is its exact part rounded down to the cent, and the cents left over go one by one to the
// shares with the largest remainders, ties to the later item. No share is negative or above its
// weight, and the shares add up to the amount. A single item takes it all. Throws BalcoraError
// when the amount is negative or larger than the sum of the weights.
QList<Money> rateia(Money valor, const QList<Money>& pesos);
// The sale discount and the freight are shared that way.
inline QList<Money> rateiaDesconto(Money desconto, const QList<Money>& valores) { return rateia(desconto, valores); }
inline QList<Money> rateiaFrete(Money frete, const QList<Money>& valores) { return rateia(frete, valores); }
// The surcharge shared by n items: each item but the last the whole reais of surcharge ÷ n, the
// last what is left; a single item takes it all.
QList<Money> rateiaAcrescimo(Money acrescimo, int n);

// The IPI of an item by its group: vBC × pIPI ÷ 100 rounded to cents, ties to the even cent (as
// the ICMS), or qUnid × vUnid rounded to cents, ties away from zero; zero for the codes without
// the tax (IPINT). Throws ValorForaDoLimite when it does not fit.
Money vIPI(const Ipi& ipi);

// ICMSTot from the items: sums of values, discounts, surcharges, taxes; vNF = products −
// discounts + ST + FCP-ST + freight + insurance + other + II + IPI + returned IPI. Every sum is
// checked: an amount that does not fit throws ValorForaDoLimite. vIPI sums the IPITrib groups the
// writer puts in the document (none in an NFC-e). IBSCBSTot and vNFTot, when items
// carry the group and vItem, are the sums of the items; IBS and CBS are not added to vNF.
Totais totaliza(const Documento& doc);
// vNF from the other totals by that formula. Throws ValorForaDoLimite when it does not fit.
Money vNF(const Totais& t);

}  // namespace Calculos
}  // namespace nfe
