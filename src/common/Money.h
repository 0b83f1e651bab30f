#pragma once

#include "common/Errors.h"

#include <QString>
#include <QVariant>
#include <cstdint>
#include <optional>

// How a value is rounded when places are dropped. Prices, totals and everything a person sees
// round half away from zero; the sharing of a discount over a fiscal document's items rounds half
// to even, as the fiscal layout's examples do.
enum class Arredondamento { MeioParaLonge, MeioParaPar };

// A sum, product or typed value too large for what holds it.
class ValorForaDoLimite : public BalcoraError {
public:
    using BalcoraError::BalcoraError;
};

// The one rounding of the program: n / d to a whole number by `modo`. Throws ValorForaDoLimite
// when the result does not fit 64 bits and BalcoraError when d is zero.
int64_t divideArredondado(__int128 n, __int128 d, Arredondamento modo = Arredondamento::MeioParaLonge);

// A decimal text with a dot ("-1234.5678", as the database writes it; at most 14 integer digits) as
// a whole count of 10^-casas (0 to 4 places), rounded half away from zero. Nothing when it is not one.
std::optional<int64_t> decimalEmUnidades(const QString& texto, int casas);

class Quantidade;

// An amount of money as a whole count of ten-thousandths (four places), exact. Read from the
// database's DECIMAL text and written back as text; never through floating point. Sums,
// differences and products that would not fit are refused with ValorForaDoLimite instead of
// wrapping around.
class Money {
public:
    // Integer digits the money columns hold (decimal(14,2)).
    static constexpr int DigitosDinheiro = 12;

    constexpr Money() = default;
    static constexpr Money fromUnits(int64_t tenThousandths) { return Money(tenThousandths); }
    static Money fromReais(int64_t reais);

    // "1234.5", "-0.01" (the database's text); NULL or empty reads as zero. Throws BalcoraError on
    // anything else.
    static Money fromDb(const QVariant& v);
    // What a person typed: "50", "50,5", "1.234,56", "R$ 1.234,56", "1234.56". Nothing when it is
    // not a number (only the digits 0-9 count; at most 14 integer digits).
    static std::optional<Money> parse(const QString& typed);

    int64_t units() const { return v_; }
    bool isZero() const { return v_ == 0; }
    bool isNegative() const { return v_ < 0; }

    // "1234.5600": `casas` places (rounded half away from zero when fewer than four), for binding
    // to a DECIMAL column of that many places.
    QString toDb(int casas = 4) const;
    // Rounded to `casas` places (0 to 4).
    Money arredondado(int casas, Arredondamento modo = Arredondamento::MeioParaLonge) const;
    // Rounded half away from zero to two places ("80.00"), for comparisons and display.
    Money roundedCents() const { return arredondado(2); }
    // Whether the amount, at `casas` places, fits a column with `digitos` integer digits.
    bool cabe(int digitos, int casas = 2) const;

    // This amount times `fator` (a rate or a percentage, four places) divided by `divisor`,
    // rounded to `casas` places.
    Money vezes(Money fator, int64_t divisor = 1, int casas = 4,
                Arredondamento modo = Arredondamento::MeioParaLonge) const;
    // `pct` percent of this amount, rounded to the cent half away from zero.
    Money percentual(Money pct) const { return vezes(pct, 100, 2); }
    // A unit price times a quantity: the item total, rounded to the cent half away from zero.
    Money vezes(Quantidade q) const;

    Money operator+(Money o) const;
    Money operator-(Money o) const;
    Money operator-() const;
    Money& operator+=(Money o) { return *this = *this + o; }
    Money& operator-=(Money o) { return *this = *this - o; }
    auto operator<=>(const Money&) const = default;

private:
    constexpr explicit Money(int64_t v) : v_(v) {}
    int64_t v_ = 0;
};

// A quantity of goods as a whole count of thousandths (three places, as the item and stock
// columns hold it). A type of its own so a quantity is never added to money by mistake.
class Quantidade {
public:
    // Integer digits the item quantity column holds (decimal(14,3)).
    static constexpr int DigitosQuantidade = 11;

    constexpr Quantidade() = default;
    static constexpr Quantidade fromMilesimos(int64_t m) { return Quantidade(m); }
    static Quantidade unidades(int64_t n);
    static Quantidade fromDb(const QVariant& v);
    // What a person typed: "2", "0,5", "0.500", "1,235", "1.234,5". A single dot is the decimal
    // point ("1.5" is one and a half), as a scale shows weights. More than three places round
    // half away from zero. Nothing when it is not a number.
    static std::optional<Quantidade> parse(const QString& typed);

    int64_t milesimos() const { return v_; }
    bool isZero() const { return v_ == 0; }
    bool isNegative() const { return v_ < 0; }
    bool cabe(int digitos = DigitosQuantidade) const;

    // "1.235"
    QString toDb() const;
    // "1,235" for a screen.
    QString texto() const;

    Quantidade operator+(Quantidade o) const;
    Quantidade operator-(Quantidade o) const;
    Quantidade operator-() const;
    Quantidade& operator+=(Quantidade o) { return *this = *this + o; }
    Quantidade& operator-=(Quantidade o) { return *this = *this - o; }
    auto operator<=>(const Quantidade&) const = default;

private:
    constexpr explicit Quantidade(int64_t v) : v_(v) {}
    int64_t v_ = 0;
};
