#pragma once
// An exact decimal number: what the database's decimal, numeric and money columns hold. A double
// cannot carry them (money's 922337203685477.5807 has 19 significant digits), so the value travels
// as its canonical text: an optional '-', the integer digits without leading zeros and a fraction
// without trailing zeros ("-12.5", "0", "922337203685477.5807").
//
// In a QVariant it converts to QString (the canonical text), double and the integer types (rounded
// half away from zero; a conversion that does not fit reports failure), and it streams through
// QDataStream. Create such variants with toVariant(), which registers the conversions first.
#include <QDataStream>
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <optional>

namespace orvo {

class Decimal {
public:
    Decimal() = default; // zero

    // Text with '.' as the decimal point: [+|-]digits[.digits], [+|-].digits or [+|-]digits.
    // Blanks around it are allowed; anything else (exponents, separators) is refused.
    static std::optional<Decimal> fromText(QStringView text);
    static std::optional<Decimal> fromText(QLatin1StringView text);
    // The same with the region's decimal separator (what regionalText writes).
    static std::optional<Decimal> fromRegionalText(QStringView text);
    // units / 10^scale, exactly (money holds ten-thousandths: scale 4).
    static Decimal fromUnits(qint64 units, int scale);
    // The double rounded to `decimals` places in its shortest exact-looking form; none for NaN or
    // infinity.
    static std::optional<Decimal> fromDouble(double value, int decimals);

    const QString& text() const { return FText; }
    // The canonical text with the region's decimal separator, no grouping: what people read.
    QString regionalText() const;
    // Exactly `decimals` places, rounded half away from zero, '.' as the point ("12.35" for 12.345).
    QString fixed(int decimals) const;
    // The value scaled by 10^scale, rounded half away from zero; none when it does not fit 64 bits.
    std::optional<qint64> units(int scale) const;

    double toDouble(bool* ok = nullptr) const;
    qlonglong toLongLong(bool* ok = nullptr) const;
    int toInt(bool* ok = nullptr) const;
    QString toString() const { return FText; }

    QVariant toVariant() const;
    // A null variant of this type (a NULL column).
    static QVariant nullVariant();

    bool isNegative() const { return FText.startsWith(u'-'); }
    friend bool operator==(const Decimal&, const Decimal&) = default;

private:
    explicit Decimal(QString canonical) : FText(std::move(canonical)) {}
    QString FText = QStringLiteral("0");
};

QDataStream& operator<<(QDataStream& out, const Decimal& value);
QDataStream& operator>>(QDataStream& in, Decimal& value);

} // namespace orvo

Q_DECLARE_METATYPE(orvo::Decimal)
