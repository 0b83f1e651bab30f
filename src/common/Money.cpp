/*
 * Does exact decimal arithmetic on whole numbers: Money counts ten-thousandths and Quantidade
 * counts thousandths. Text from a person goes through leDigitado and text from the database
 * through doBanco, and both end in the same digit reader. Products are formed in 128 bits and
 * brought back to 64 by divideArredondado, which does the rounding. A result that does not fit
 * throws ValorForaDoLimite instead of wrapping, while unreadable typed text comes back as nothing.
 */
#include "common/Money.h"

namespace {

// Indexed by a number of decimal places, so `casas` must stay between 0 and 4 wherever it is used
// here.
constexpr int64_t kPotencias[] = {1, 10, 100, 1000, 10000};

[[noreturn]] void estouro()
{
    throw ValorForaDoLimite("O valor é grande demais para ser calculado ou gravado");
}

int64_t soma(int64_t a, int64_t b)
{
    int64_t r;
    // Signed overflow is undefined in C++, so it has to be detected by the operation itself and
    // not by looking at the sum afterwards.
    if (__builtin_add_overflow(a, b, &r))
        estouro();
    return r;
}

int64_t subtrai(int64_t a, int64_t b)
{
    int64_t r;
    if (__builtin_sub_overflow(a, b, &r))
        estouro();
    return r;
}

// Plain 0 to 9 only; QChar::isDigit would also accept the digits of other scripts.
bool ehDigito(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// "123" and "4567..." as a count of 10^-casas, rounding half away from zero past `casas` places.
std::optional<int64_t> paraUnidades(const QString& inteiro, const QString& fracao, int casas, int maxDigitos)
{
    // With 14 digits before the separator and 4 places the count stays near 10^18, inside 64 bits.
    // Leading zeros count towards the limit.
    if (inteiro.size() > maxDigitos)
        return std::nullopt;
    __int128 n = 0;
    for (const QChar c : inteiro) {
        if (!ehDigito(c))
            return std::nullopt;
        n = n * 10 + c.digitValue();
    }
    __int128 escala = 1;
    for (const QChar c : fracao) {
        // Thirteen decimals are accepted and a fourteenth is refused, which keeps n and its later
        // scaling well inside 128 bits.
        if (!ehDigito(c) || escala > kPotencias[4] * kPotencias[4] * kPotencias[4])
            return std::nullopt;
        n = n * 10 + c.digitValue();
        escala *= 10;
    }
    // n / escala at `casas` places.
    return divideArredondado(n * kPotencias[casas], escala);
}

std::optional<int64_t> leDecimal(QString t, QChar separador, int casas, int maxDigitos)
{
    bool negativo = false;
    // The sign is taken off first and put back at the end; read as part of the integer "-0" it
    // would be lost in "-0.5". A second minus then fails as a non-digit.
    if (t.startsWith('-')) {
        negativo = true;
        t.remove(0, 1);
    }
    if (t.isEmpty())
        return std::nullopt;
    const int p = t.indexOf(separador);
    const QString inteiro = p < 0 ? t : t.left(p);
    const QString fracao = p < 0 ? QString() : t.mid(p + 1);
    // A lone separator is refused, but ",5" reads as 0.5 and "5," as 5.
    if (inteiro.isEmpty() && fracao.isEmpty())
        return std::nullopt;
    const auto v = paraUnidades(inteiro, fracao, casas, maxDigitos);
    if (!v)
        return std::nullopt;
    return negativo ? -*v : *v;
}

// A number as a person types it, the Brazilian way or with a dot; `pontoDecimal` says how a
// single dot with three digits after it is read ("1.234": a thousand for money, 1,234 for a weight).
std::optional<int64_t> leDigitado(const QString& typed, int casas, bool pontoDecimal)
{
    QString t = typed.trimmed();
    if (t.startsWith("R$"))
        t = t.mid(2).trimmed();
    t.remove(' ');
    if (t.isEmpty())
        return std::nullopt;
    try {
        if (t.contains(',')) {
            // Brazilian: dots group thousands, the comma starts the decimals.
            if (t.count(',') > 1)
                return std::nullopt;
            t.remove('.');
            return leDecimal(t, ',', casas, 14);
        }
        if (t.count('.') > 1)
            t.remove('.');  // 1.234.567
        else if (!pontoDecimal && t.count('.') == 1 && t.section('.', 1).size() == 3)
            t.remove('.');  // 1.234 is a thousand
        return leDecimal(t, '.', casas, 14);
    } catch (const ValorForaDoLimite&) {
        return std::nullopt;
    }
}

QString formata(int64_t v, int casas)
{
    const bool negativo = v < 0;
    // Negated as unsigned, because the lowest 64-bit value has no positive counterpart. The sign
    // is printed apart, since -5000 / 10000 is 0 and would drop it.
    const uint64_t a = negativo ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    const uint64_t p = static_cast<uint64_t>(kPotencias[casas]);
    QString out = QString("%1%2").arg(negativo ? "-" : "").arg(a / p);
    // Padded with zeros to the full width: 10050 at 4 places is "1.0050", not "1.50".
    if (casas > 0)
        out += QString(".%1").arg(a % p, casas, 10, QChar('0'));
    return out;
}

int64_t multiplica(int64_t a, int64_t b)
{
    int64_t r;
    if (__builtin_mul_overflow(a, b, &r))
        estouro();
    return r;
}

// The database's DECIMAL text ("1234.5"; NULL or empty is zero) at `casas` places.
int64_t doBanco(const QVariant& v, int casas, const char* oque)
{
    if (v.isNull())
        return 0;
    const QString t = v.toString().trimmed();
    if (t.isEmpty())
        return 0;
    const std::optional<int64_t> u = decimalEmUnidades(t, casas);
    if (!u)
        throw BalcoraError(QString("%1 vindo do banco de dados: %2").arg(QString::fromUtf8(oque), t));
    return *u;
}

bool cabeEm(int64_t v, int digitos, int casas)
{
    // 128 bits, because ten to the 19th already passes the 64-bit range. The limit itself is
    // excluded: with 2 digits and 2 places 9999 (99.99) fits and 10000 does not.
    __int128 limite = 1;
    for (int i = 0; i < digitos + casas; ++i)
        limite *= 10;
    const __int128 a = v < 0 ? -static_cast<__int128>(v) : v;
    return a < limite;
}

}  // namespace

// The strict form, with a dot for decimals and no grouping, spaces or currency sign; anything else
// gives nothing.
std::optional<int64_t> decimalEmUnidades(const QString& texto, int casas)
{
    try {
        return leDecimal(texto, '.', casas, 14);
    } catch (const ValorForaDoLimite&) {
        return std::nullopt;
    }
}

int64_t divideArredondado(__int128 n, __int128 d, Arredondamento modo)
{
    if (d == 0)
        throw BalcoraError("Divisão por zero");
    // The divisor is made positive and the sign of n set aside, so the remainder test works on
    // magnitudes and negative values round as the mirror of positive ones.
    if (d < 0) {
        n = -n;
        d = -d;
    }
    const bool negativo = n < 0;
    if (negativo)
        n = -n;
    __int128 q = n / d;
    const __int128 r = n % d;
    // Above half goes up. An exact half depends on the mode: 5 / 2 has quotient 2 and gives 3 with
    // MeioParaLonge, otherwise 2, the even neighbour; 7 / 2 gives 4 either way.
    if (r * 2 > d || (r * 2 == d && (modo == Arredondamento::MeioParaLonge || q % 2 == 1)))
        ++q;
    if (q > INT64_MAX)
        estouro();
    return static_cast<int64_t>(negativo ? -q : q);
}

// ------------------------------------------------------------------------------------ Money

Money Money::fromReais(int64_t reais)
{
    return Money(multiplica(reais, 10000));
}

Money Money::fromDb(const QVariant& v)
{
    return Money(doBanco(v, 4, "Valor inválido"));
}

std::optional<Money> Money::parse(const QString& typed)
{
    const auto u = leDigitado(typed, 4, false);
    return u ? std::optional<Money>(Money(*u)) : std::nullopt;
}

QString Money::toDb(int casas) const
{
    // Rounded first, so the division that follows is exact: 19.996 is 199960, becomes 200000 at 2
    // places, and prints as "20.00".
    return formata(arredondado(casas).v_ / kPotencias[4 - casas], casas);
}

Money Money::arredondado(int casas, Arredondamento modo) const
{
    const int64_t passo = kPotencias[4 - casas];
    return Money(multiplica(divideArredondado(v_, passo, modo), passo));
}

bool Money::cabe(int digitos, int casas) const
{
    // Counted in units of the column's last place, so the rounding up near the 64-bit edge
    // cannot overflow.
    return cabeEm(divideArredondado(v_, kPotencias[4 - casas]), digitos, casas);
}

Money Money::vezes(Money fator, int64_t divisor, int casas, Arredondamento modo) const
{
    // v·f / (10^4·divisor) ten-thousandths, rounded at `casas` places.
    const int64_t passo = kPotencias[4 - casas];
    // The product of two 64-bit counts needs 128 bits. Rounding happens once, at the end: 10.00
    // times 12.5 with divisor 100 at 2 places is 100000 × 125000 / 10^8 = 125 cents, or 1.25.
    const __int128 p = static_cast<__int128>(v_) * fator.v_;
    const __int128 d = static_cast<__int128>(10000) * divisor * passo;
    const int64_t r = divideArredondado(p, d, modo);
    return Money(multiplica(r, passo));
}

Money Money::vezes(Quantidade q) const
{
    // v ten-thousandths × m thousandths = v·m / 10^3 ten-thousandths; to the cent: / 10^5.
    const int64_t centavos = divideArredondado(static_cast<__int128>(v_) * q.milesimos(), 100000);
    return Money(multiplica(centavos, 100));
}

Money Money::operator+(Money o) const { return Money(soma(v_, o.v_)); }
Money Money::operator-(Money o) const { return Money(subtrai(v_, o.v_)); }
// Subtracting from zero keeps the overflow check for the lowest value.
Money Money::operator-() const { return Money(subtrai(0, v_)); }

// ------------------------------------------------------------------------------- Quantidade

Quantidade Quantidade::unidades(int64_t n)
{
    return Quantidade(multiplica(n, 1000));
}

Quantidade Quantidade::fromDb(const QVariant& v)
{
    return Quantidade(doBanco(v, 3, "Quantidade inválida"));
}

std::optional<Quantidade> Quantidade::parse(const QString& typed)
{
    // A single dot is a decimal point here, so "1.234" is 1234 thousandths, where Money would read
    // a thousand.
    const auto u = leDigitado(typed, 3, true);
    return u ? std::optional<Quantidade>(Quantidade(*u)) : std::nullopt;
}

bool Quantidade::cabe(int digitos) const { return cabeEm(v_, digitos, 3); }
QString Quantidade::toDb() const { return formata(v_, 3); }
// Three places are kept even when they are zeros: 1500 shows as "1,500".
QString Quantidade::texto() const { return QString(formata(v_, 3)).replace('.', ','); }
Quantidade Quantidade::operator+(Quantidade o) const { return Quantidade(soma(v_, o.v_)); }
Quantidade Quantidade::operator-(Quantidade o) const { return Quantidade(subtrai(v_, o.v_)); }
Quantidade Quantidade::operator-() const { return Quantidade(subtrai(0, v_)); }
