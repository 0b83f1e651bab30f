#include "fiscal/nfe/Calculos.h"

#include "common/Errors.h"
#include "fiscal/nfe/Documento.h"

namespace nfe::Calculos {

namespace {

// n ÷ d rounded to a whole number: ties to even, or away from zero.
__int128 divide(__int128 n, __int128 d, bool par)
{
    return divideArredondado(n, d, par ? Arredondamento::MeioParaPar : Arredondamento::MeioParaLonge);
}

}  // namespace

Money centavosPar(Money a, Money b, Money c)
{
    if (c.isZero())
        throw BalcoraError("Divisão por zero no rateio");
    // units: a·b/c is in ten-thousandths; cents are a hundred of them.
    const __int128 cents = divide(static_cast<__int128>(a.units()) * b.units(), static_cast<__int128>(c.units()) * 100, true);
    return Money::fromUnits(static_cast<int64_t>(cents * 100));
}

Money centavos(Money a, Money b)
{
    const __int128 cents = divide(static_cast<__int128>(a.units()) * b.units(), static_cast<__int128>(1000000), false);
    return Money::fromUnits(static_cast<int64_t>(cents * 100));
}

QList<Money> rateiaDesconto(Money desconto, const QList<Money>& valores)
{
    QList<Money> partes;
    if (valores.isEmpty())
        return partes;
    Money soma;
    for (Money v : valores)
        soma += v;
    Money dado;
    for (int i = 0; i < valores.size(); ++i) {
        if (i == valores.size() - 1) {
            partes << desconto - dado;
        } else {
            const Money p = centavosPar(desconto, valores[i], soma);
            partes << p;
            dado += p;
        }
    }
    return partes;
}

QList<Money> rateiaAcrescimo(Money acrescimo, int n)
{
    QList<Money> partes;
    if (n <= 0)
        return partes;
    const Money inteiro = Money::fromReais(acrescimo.units() / 10000 / n);
    Money dado;
    for (int i = 0; i < n; ++i) {
        if (i == n - 1) {
            partes << acrescimo - dado;
        } else {
            partes << inteiro;
            dado += inteiro;
        }
    }
    return partes;
}

Totais totaliza(const Documento& doc)
{
    Totais t;
    bool mono = false, trib = false;
    Money qMono, vMono, vTrib;
    for (const Item& i : doc.det) {
        if (i.indTot == 1)
            t.vProd += i.vProd;
        t.vFrete += i.vFrete;
        t.vSeg += i.vSeg;
        t.vDesc += i.vDesc;
        t.vOutro += i.vOutro;
        t.vBC += i.ICMS.vBC;
        t.vICMS += i.ICMS.vICMS;
        t.vPIS += i.PIS.valor;
        t.vCOFINS += i.COFINS.valor;
        if (i.ICMS.CST == "61") {
            mono = true;
            qMono += i.ICMS.qBCMonoRet;
            vMono += i.ICMS.vICMSMonoRet;
        }
        if (i.vTotTrib) {
            trib = true;
            vTrib += *i.vTotTrib;
        }
    }
    if (mono) {
        t.qBCMonoRet = qMono;
        t.vICMSMonoRet = vMono;
    }
    if (trib)
        t.vTotTrib = vTrib;
    t.vNF = t.vProd - t.vDesc + t.vOutro + t.vFrete + t.vSeg + t.vST + t.vIPI + t.vFCPST;
    return t;
}

}  // namespace nfe::Calculos
