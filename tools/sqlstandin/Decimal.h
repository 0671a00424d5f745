#pragma once
// Exact decimal numbers for decimal/numeric, money and smallmoney: a magnitude of units, a sign
// and a scale (the number is units / 10^scale). Values of the engine carry up to 38 digits; the
// magnitude has room for the intermediate products and dividends of two such values.
//
// Arithmetic follows SQL Server: + - * round half away from zero to the result's scale, / cuts
// the quotient at the result's scale (1.67574 / 10000 at scale 6 is 0.000167), % keeps the sign
// of the dividend.
#include <QString>
#include <QVariant>
#include <array>
#include <cstdint>
#include <optional>

namespace sqlstandin {

// The significant digits of decimal text ("-0.0120" has 3). A double keeps up to 15 exactly.
int significantDigits(QStringView text);
constexpr int DoubleDigits = 15;
// SQLite keeps a value of more than DoubleDigits digits as its decimal text followed by this mark:
// not a number to a column's numeric affinity, so the text stays as it is (SQLite's own
// arithmetic still reads the digits before the mark).
constexpr char16_t WideMark = u'#';

class Decimal {
public:
    Decimal() = default;

    // [blanks][sign]digits[.digits][blanks], no exponent; nullopt when not a number or longer
    // than 76 significant digits.
    static std::optional<Decimal> parse(QStringView text);
    static Decimal fromInteger(qint64 v);
    // units / 10^scale (money on the wire: scale 4).
    static Decimal fromUnits(qint64 units, int scale);
    // A little-endian magnitude of up to 16 bytes (decimal on the wire).
    static Decimal fromMagnitude(QByteArrayView bytes, int scale, bool negative);
    // The shortest decimal form of a finite double; nullopt for infinities and NaN.
    static std::optional<Decimal> fromDouble(double v);
    // A value as the engine or SQLite holds it: decimal text (also with WideMark), double or integer.
    static std::optional<Decimal> fromVariant(const QVariant& v);

    int scale() const { return FScale; }
    bool isNegative() const { return FNegative; }
    bool isZero() const;
    // Digits left of the decimal point (0 for 0.5).
    int integerDigits() const;

    // At `scale` decimals: rounded half away from zero, or cut towards zero.
    Decimal rescaled(int scale, bool round = true) const;
    // Whether the value has at most `precision` digits, `scale` of them decimals (call after
    // rescaled(scale)).
    bool fits(int precision) const;
    // Money's range (-922337203685477.5808 .. 922337203685477.5807) or smallmoney's.
    bool fitsMoney(bool small) const;

    // "-12.340": exactly scale() decimals, no sign on zero.
    QString toString() const;
    double toDouble() const;
    // The units of a scale-4 value as a 64-bit integer (money on the wire).
    qint64 units() const;
    // The magnitude as little-endian bytes (decimal on the wire), `count` of them.
    QByteArray magnitudeBytes(int count) const;
    // Towards zero (round: half away from zero); nullopt beyond bigint.
    std::optional<qint64> toInteger(bool round = false) const;
    // Whether a double holds this value exactly as its shortest form (at most 15 digits).
    bool survivesDouble() const;

    Decimal negated() const;
    int compare(const Decimal& o) const;

    // nullopt: the result has more digits than the engine holds (the caller's 8115).
    static std::optional<Decimal> add(const Decimal& a, const Decimal& b, int resultScale);
    static std::optional<Decimal> multiply(const Decimal& a, const Decimal& b, int resultScale);
    static std::optional<Decimal> divide(const Decimal& a, const Decimal& b, int resultScale);
    static std::optional<Decimal> remainder(const Decimal& a, const Decimal& b, int resultScale);

    // A fixed-width unsigned integer of 512 bits (77 decimal digits times two, with room).
    struct Magnitude {
        std::array<std::uint64_t, 8> w{};
    };

private:
    Magnitude FUnits;
    bool FNegative = false;
    int FScale = 0;
};

} // namespace sqlstandin
