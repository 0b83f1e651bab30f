#include "fiscal/nfe/Calculos.h"

#include "common/Errors.h"
#include "fiscal/nfe/Documento.h"

#include <algorithm>

namespace nfe::Calculos {

namespace {

// n ÷ d rounded to a whole number: ties to even, or away from zero.
int64_t divide(__int128 n, __int128 d, bool par)
{
    return divideArredondado(n, d, par ? Arredondamento::MeioParaPar : Arredondamento::MeioParaLonge);
}

// A count of cents as money; refused when it does not fit.
Money deCentavos(int64_t cents)
{
    int64_t u;
    if (__builtin_mul_overflow(cents, int64_t(100), &u))
        throw ValorForaDoLimite("O valor é grande demais para ser calculado ou gravado");
    return Money::fromUnits(u);
}

}  // namespace

Money centavosPar(Money a, Money b, Money c)
{
    if (c.isZero())
        throw BalcoraError("Divisão por zero no rateio");
    // units: a·b/c is in ten-thousandths; cents are a hundred of them.
    return deCentavos(divide(static_cast<__int128>(a.units()) * b.units(), static_cast<__int128>(c.units()) * 100, true));
}

Money centavos(Money a, Money b)
{
    return a.vezes(b, 1, 2);
}

QList<Money> rateia(Money valor, const QList<Money>& pesos)
{
    QList<Money> partes;
    const int n = pesos.size();
    if (n == 0)
        return partes;
    if (valor.isNegative())
        throw BalcoraError("Valor negativo para ratear entre os itens");
    __int128 soma = 0;
    for (Money p : pesos) {
        if (p.isNegative())
            throw BalcoraError("Item de valor negativo no rateio");
        soma += p.units();
    }
    if (valor.units() > soma)
        throw BalcoraError(QString("O valor a ratear (R$ %1) é maior que o valor dos itens").arg(valor.toDb(2)));
    if (n == 1) {
        partes << valor;
        return partes;
    }
    // The amount in cents (a sale amount never has more places).
    const int64_t total = divide(valor.units(), 100, false);
    if (total == 0) {
        partes.fill(Money(), n);
        return partes;
    }
    QList<int64_t> cents(n);
    QList<__int128> restos(n);
    int64_t dados = 0;
    for (int i = 0; i < n; ++i) {
        const __int128 produto = static_cast<__int128>(total) * pesos[i].units();
        cents[i] = static_cast<int64_t>(produto / soma);
        restos[i] = produto % soma;
        dados += cents[i];
    }
    // Fewer cents are left than there are items; the largest remainders take them, the later
    // item first on a tie.
    QList<int> ordem(n);
    for (int i = 0; i < n; ++i)
        ordem[i] = i;
    std::stable_sort(ordem.begin(), ordem.end(), [&](int a, int b) { return restos[a] != restos[b] ? restos[a] > restos[b] : a > b; });
    for (int64_t k = 0; k < total - dados; ++k)
        ++cents[ordem[k]];
    partes.reserve(n);
    for (int64_t c : cents)
        partes << deCentavos(c);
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

Money vIPI(const Ipi& ipi)
{
    if (!ipi.tributado())
        return {};
    if (ipi.porUnidade)
        return centavos(ipi.qUnid, ipi.vUnid);
    return centavosPar(ipi.vBC, ipi.pIPI, Money::fromReais(100));
}

Totais totaliza(const Documento& doc)
{
    Totais t;
    bool mono = false, trib = false, ibscbs = false, itens = false;
    Money qMono, vMono, vTrib, vNFTot;
    IbsCbsTot novos;
    for (const Item& i : doc.det) {
        if (i.indTot == 1)
            t.vProd += i.vProd;
        t.vFrete += i.vFrete;
        t.vSeg += i.vSeg;
        t.vDesc += i.vDesc;
        t.vOutro += i.vOutro;
        t.vBC += i.ICMS.vBC;
        t.vICMS += i.ICMS.vICMS;
        if (i.IPI && i.IPI->tributado() && doc.ide.mod != 65)
            t.vIPI += i.IPI->vIPI;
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
        if (i.IBSCBS) {
            ibscbs = true;
            novos.vBCIBSCBS += i.IBSCBS->vBC;
            novos.vIBSUF += i.IBSCBS->vIBSUF;
            novos.vIBSMun += i.IBSCBS->vIBSMun;
            novos.vIBS += i.IBSCBS->vIBS;
            novos.vCBS += i.IBSCBS->vCBS;
        }
        if (i.vItem) {
            itens = true;
            vNFTot += *i.vItem;
        }
    }
    if (ibscbs)
        t.IBSCBSTot = novos;
    if (itens)
        t.vNFTot = vNFTot;
    if (mono) {
        t.qBCMonoRet = qMono;
        t.vICMSMonoRet = vMono;
    }
    if (trib)
        t.vTotTrib = vTrib;
    t.vNF = vNF(t);
    return t;
}

Money vNF(const Totais& t)
{
    return t.vProd - t.vDesc + t.vST + t.vFCPST + t.vFrete + t.vSeg + t.vOutro + t.vII + t.vIPI + t.vIPIDevol;
}

}  // namespace nfe::Calculos
