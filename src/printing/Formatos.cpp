#include "printing/Formatos.h"

#include "common/Money.h"

namespace Formatos {

QString numero(const QString& decimal, int casas, bool milhar)
{
    QString t = decimal.trimmed();
    bool negativo = false;
    if (t.startsWith('-')) {
        negativo = true;
        t.remove(0, 1);
    } else if (t.startsWith('+')) {
        t.remove(0, 1);
    }
    const int ponto = t.indexOf('.');
    QString inteiro = ponto < 0 ? t : t.left(ponto);
    QString fracao = ponto < 0 ? QString() : t.mid(ponto + 1);
    bool ok = !t.isEmpty();
    for (const QChar c : inteiro + fracao)
        ok = ok && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    if (!ok)
        return decimal;
    if (inteiro.isEmpty())
        inteiro = "0";

    // Round half away from zero at `casas` places, with the program's one rounding; texts with
    // more digits than it can hold are shown as they are.
    if (inteiro.size() + fracao.size() > 30)
        return decimal;
    __int128 n = 0;
    __int128 escala = 1;
    for (const QChar c : inteiro)
        n = n * 10 + c.digitValue();
    for (const QChar c : fracao) {
        n = n * 10 + c.digitValue();
        escala *= 10;
    }
    __int128 passo = 1;
    for (int i = 0; i < casas; ++i)
        passo *= 10;
    int64_t r = 0;
    try {
        r = divideArredondado(n * passo, escala);
    } catch (const ValorForaDoLimite&) {
        return decimal;
    }
    QString digitos = QString::number(r).rightJustified(casas + 1, '0');
    inteiro = digitos.left(digitos.size() - casas);
    fracao = digitos.right(casas);
    if (milhar)
        for (int i = inteiro.size() - 3; i > 0; i -= 3)
            inteiro.insert(i, '.');
    bool zero = true;
    for (const QChar c : digitos)
        zero = zero && c == '0';
    QString out = inteiro;
    if (casas > 0)
        out += ',' + fracao;
    return (negativo && !zero ? "-" : "") + out;
}

QString dinheiro(const QString& decimal)
{
    return numero(decimal, 2, true);
}

QString moeda(const QString& decimal)
{
    return "R$ " + numero(decimal, 2, true);
}

QString edicao(const QString& decimal)
{
    return numero(decimal, 2, false);
}

QString quantidade(const QString& decimal)
{
    return numero(decimal, 3, true);
}

QString dinheiro(const QVariant& v)
{
    return dinheiro(v.isNull() ? QStringLiteral("0") : v.toString());
}

}  // namespace Formatos
