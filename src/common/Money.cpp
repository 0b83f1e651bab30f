#include "common/Money.h"

#include "common/Errors.h"

namespace {

// Digits "123" and fraction "4567..." -> ten-thousandths, rounding half away from zero.
std::optional<int64_t> toUnits(const QString& inteiro, const QString& fracao)
{
    if (inteiro.size() > 14)
        return std::nullopt;
    int64_t v = 0;
    for (const QChar c : inteiro) {
        if (!c.isDigit())
            return std::nullopt;
        v = v * 10 + c.digitValue();
    }
    int64_t f = 0;
    for (int i = 0; i < 4; ++i) {
        const QChar c = i < fracao.size() ? fracao[i] : QChar('0');
        if (!c.isDigit())
            return std::nullopt;
        f = f * 10 + c.digitValue();
    }
    for (int i = 4; i < fracao.size(); ++i)
        if (!fracao[i].isDigit())
            return std::nullopt;
    if (fracao.size() > 4 && fracao[4].digitValue() >= 5)
        ++f;
    return v * 10000 + f;
}

std::optional<int64_t> parseDecimal(QString t, QChar separador)
{
    bool negativo = false;
    if (t.startsWith('-')) {
        negativo = true;
        t.remove(0, 1);
    }
    if (t.isEmpty())
        return std::nullopt;
    const int p = t.indexOf(separador);
    const QString inteiro = p < 0 ? t : t.left(p);
    const QString fracao = p < 0 ? QString() : t.mid(p + 1);
    if (inteiro.isEmpty() && fracao.isEmpty())
        return std::nullopt;
    const auto v = toUnits(inteiro.isEmpty() ? "0" : inteiro, fracao);
    if (!v)
        return std::nullopt;
    return negativo ? -*v : *v;
}

}  // namespace

Money Money::fromDb(const QVariant& v)
{
    if (v.isNull())
        return Money();
    const QString t = v.toString().trimmed();
    if (t.isEmpty())
        return Money();
    const auto u = parseDecimal(t, '.');
    if (!u)
        throw BalcoraError(QString("Valor inválido vindo do banco de dados: %1").arg(t));
    return Money(*u);
}

std::optional<Money> Money::parse(const QString& typed)
{
    QString t = typed.trimmed();
    if (t.startsWith("R$"))
        t = t.mid(2).trimmed();
    t.remove(' ');
    if (t.isEmpty())
        return std::nullopt;
    if (t.contains(',')) {
        // Brazilian: dots group thousands, the comma starts the cents.
        if (t.count(',') > 1)
            return std::nullopt;
        t.remove('.');
        const auto u = parseDecimal(t, ',');
        return u ? std::optional<Money>(Money(*u)) : std::nullopt;
    }
    if (t.count('.') > 1) {
        t.remove('.');  // 1.234.567
    } else if (t.count('.') == 1 && t.section('.', 1).size() == 3) {
        t.remove('.');  // 1.234 is a thousand
    }
    const auto u = parseDecimal(t, '.');
    return u ? std::optional<Money>(Money(*u)) : std::nullopt;
}

QString Money::toDb() const
{
    const int64_t a = v_ < 0 ? -v_ : v_;
    return QString("%1%2.%3").arg(v_ < 0 ? "-" : "").arg(a / 10000).arg(a % 10000, 4, 10, QChar('0'));
}

Money Money::roundedCents() const
{
    const int64_t a = v_ < 0 ? -v_ : v_;
    const int64_t r = (a + 50) / 100 * 100;
    return Money(v_ < 0 ? -r : r);
}

Money Money::vezes(Money fator, int64_t divisor) const
{
    const __int128 p = static_cast<__int128>(v_) * fator.v_;
    const __int128 d = static_cast<__int128>(10000) * divisor;
    const __int128 a = p < 0 ? -p : p;
    const __int128 r = (a + d / 2) / d;
    return Money(static_cast<int64_t>(p < 0 ? -r : r));
}
