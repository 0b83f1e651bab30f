#pragma once

#include <QString>
#include <QVariant>
#include <cstdint>
#include <optional>

// An amount of money as a whole count of ten-thousandths (four places), exact. Read from the
// database's DECIMAL text and written back as text; never through floating point.
class Money {
public:
    constexpr Money() = default;
    static constexpr Money fromUnits(int64_t tenThousandths) { return Money(tenThousandths); }
    static Money fromReais(int64_t reais) { return Money(reais * 10000); }

    // "1234.5", "-0.01" (the database's text); NULL or empty reads as zero. Throws BalcoraError on
    // anything else.
    static Money fromDb(const QVariant& v);
    // What a person typed: "50", "50,5", "1.234,56", "R$ 1.234,56", "1234.56". Nothing when it is
    // not a number.
    static std::optional<Money> parse(const QString& typed);

    int64_t units() const { return v_; }
    bool isZero() const { return v_ == 0; }
    bool isNegative() const { return v_ < 0; }

    // "1234.5600": four places, for binding to a DECIMAL column.
    QString toDb() const;
    // Rounded half away from zero to two places ("80.00"), for comparisons and display.
    Money roundedCents() const;
    // This amount times `fator` (also four places: a quantity, a percentage), divided by
    // `divisor`, rounded half away from zero to four places.
    Money vezes(Money fator, int64_t divisor = 1) const;

    Money operator+(Money o) const { return Money(v_ + o.v_); }
    Money operator-(Money o) const { return Money(v_ - o.v_); }
    Money operator-() const { return Money(-v_); }
    Money& operator+=(Money o) { v_ += o.v_; return *this; }
    Money& operator-=(Money o) { v_ -= o.v_; return *this; }
    auto operator<=>(const Money&) const = default;

private:
    constexpr explicit Money(int64_t v) : v_(v) {}
    int64_t v_ = 0;
};
