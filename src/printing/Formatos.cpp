/*
 * Turns decimal text, Money values and document numbers into the form shown to the user. The
 * number functions all end in `numero`, which works on a scaled integer and places the separators
 * by hand. The masks for documents count digits and return the input unchanged when the count does
 * not fit.
 */
#include "printing/Formatos.h"

#include <QRegularExpression>

#include "common/Money.h"

namespace Formatos {

// Works on units of the last place: "-1234.565" with 2 places becomes -123457, then the digits
// "1234" and "57", and comes out as "-1.234,57" with the thousands dot.
QString numero(const QString& decimal, int casas, bool milhar)
{
    QString t = decimal.trimmed();
    if (t.startsWith('+'))
        t.remove(0, 1);
    // Rounded half away from zero at `casas` places by the program's one rounding; a text that is
    // not a number (or too large for one) is shown as it is.
    const std::optional<int64_t> r = decimalEmUnidades(t, casas);
    if (!r)
        return decimal;
    // Negated as unsigned, because the smallest int64_t has no positive counterpart.
    const uint64_t a = *r < 0 ? 0 - static_cast<uint64_t>(*r) : static_cast<uint64_t>(*r);
    // Padding to `casas` + 1 digits guarantees one before the comma: 5 units at 2 places become
    // "005", then "0,05".
    const QString digitos = QString::number(a).rightJustified(casas + 1, '0');
    QString inteiro = digitos.left(digitos.size() - casas);
    // Goes from right to left so that earlier insertions do not shift later positions.
    if (milhar)
        for (int i = inteiro.size() - 3; i > 0; i -= 3)
            inteiro.insert(i, '.');
    QString out = inteiro;
    if (casas > 0)
        out += ',' + digitos.right(casas);
    // The sign comes from the rounded value, so "-0.001" at 2 places prints as "0,00".
    return (*r < 0 ? "-" : "") + out;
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

QString cnpj(const QString& numero)
{
    const QString d = QString(numero).remove(QRegularExpression("\\D"));
    if (d.size() != 14)
        return numero;
    return QString("%1.%2.%3/%4-%5").arg(d.mid(0, 2), d.mid(2, 3), d.mid(5, 3), d.mid(8, 4), d.mid(12, 2));
}

QString cpfCnpj(const QString& numero)
{
    const QString d = QString(numero).remove(QRegularExpression("\\D"));
    if (d.size() == 11)
        return QString("%1.%2.%3-%4").arg(d.mid(0, 3), d.mid(3, 3), d.mid(6, 3), d.mid(9, 2));
    return cnpj(numero);
}

QString cep(const QString& numero)
{
    const QString d = QString(numero).remove(QRegularExpression("\\D"));
    return d.size() == 8 ? d.left(5) + "-" + d.mid(5) : numero;
}

QString logradouro(const QString& rua, const QString& numero, const QString& complemento)
{
    QString r = rua;
    if (!numero.isEmpty())
        r += ", " + numero;
    if (!complemento.isEmpty())
        r += " " + complemento;
    return r;
}

QString dinheiro(Money v) { return dinheiro(v.toDb(4)); }

QString decimais(Money v, int minimo, int maximo)
{
    int casas = minimo;
    // Adds places until rounding changes nothing: 0.525 differs at 2 places and matches at 3. At
    // `maximo` it stops regardless and `numero` rounds.
    while (casas < maximo && v.arredondado(casas) != v)
        ++casas;
    return numero(v.toDb(4), casas, true);
}

}  // namespace Formatos
