#include "printing/Formatos.h"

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
        ok = ok && c.isDigit();
    if (!ok)
        return decimal;
    if (inteiro.isEmpty())
        inteiro = "0";

    // Round half away from zero at `casas` places, on the digits themselves.
    const bool sobe = fracao.size() > casas && fracao.at(casas) >= QChar('5');
    fracao = fracao.left(casas).leftJustified(casas, '0');
    QString digitos = inteiro + fracao;
    if (sobe) {
        int i = digitos.size() - 1;
        while (i >= 0 && digitos[i] == '9') {
            digitos[i] = '0';
            --i;
        }
        if (i < 0)
            digitos.prepend('1');
        else
            digitos[i] = QChar(digitos[i].unicode() + 1);
    }
    inteiro = digitos.left(digitos.size() - casas);
    fracao = digitos.right(casas);
    while (inteiro.size() > 1 && inteiro.startsWith('0'))
        inteiro.remove(0, 1);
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
