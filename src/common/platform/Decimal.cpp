/*
 * Keeps each Decimal as its canonical text and does all rounding on digit strings rather than
 * doubles. Parsing goes through canonicalOf, building from integers goes through canonical, and
 * fixed does the rounding that units, toLongLong and toInt reuse. The QVariant conversions are
 * registered once, on the first toVariant or nullVariant call.
 */
#include "platform/Decimal.h"

#include "platform/Regional.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvo {
namespace {

// Digits (integer part then fraction) plus one in the last place, as text; "999" gives "1000".
QString incremented(QString digits) {
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        if (digits[i] != u'9') {
            digits[i] = QChar(digits[i].unicode() + 1);
            return digits;
        }
        digits[i] = u'0';
    }
    return u'1' + digits;
}

// Leading zeros of the whole part and trailing zeros of the fraction go, an empty whole part
// becomes "0", and a zero never keeps its minus sign.
QString canonical(bool negative, QString whole, QString fraction) {
    while (whole.size() > 1 && whole.startsWith(u'0'))
        whole.remove(0, 1);
    if (whole.isEmpty())
        whole = QStringLiteral("0");
    while (fraction.endsWith(u'0'))
        fraction.chop(1);
    QString text = fraction.isEmpty() ? whole : whole + u'.' + fraction;
    if (negative && text != u"0")
        text.prepend(u'-');
    return text;
}

void registerConversions() {
    // A function-local static runs the registrations once, even when several threads call this
    // first.
    static const bool done = [] {
        qRegisterMetaType<Decimal>();
        QMetaType::registerConverter<Decimal, QString>(&Decimal::toString);
        QMetaType::registerConverter<Decimal, double>([](const Decimal& d) { return d.toDouble(); });
        QMetaType::registerConverter<Decimal, qlonglong>(&Decimal::toLongLong);
        QMetaType::registerConverter<Decimal, int>(&Decimal::toInt);
        return true;
    }();
    (void)done;
}

// One pass over the text, building the canonical form in one allocation: the database's numbers
// come by the million.
template <typename View>
std::optional<QString> canonicalOf(View text) {
    const auto at = [&text](qsizetype i) { return static_cast<char16_t>(text.at(i).unicode()); };
    // For example, " -007.50 " loses its blanks and sign, its digits pass the check, and the
    // result is "-7.5".
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && QChar(at(begin)).isSpace())
        ++begin;
    while (end > begin && QChar(at(end - 1)).isSpace())
        --end;
    bool negative = false;
    if (begin < end && (at(begin) == u'-' || at(begin) == u'+')) {
        negative = at(begin) == u'-';
        ++begin;
    }
    qsizetype point = -1;
    for (qsizetype i = begin; i < end; ++i) {
        const char16_t c = at(i);
        // Only the first '.' is the point; a second one, like any other non-digit, fails the range
        // check and the text is refused.
        if (c == u'.' && point < 0)
            point = i;
        else if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    qsizetype wholeBegin = begin;
    const qsizetype wholeEnd = point < 0 ? end : point;
    const qsizetype fractionBegin = point < 0 ? end : point + 1;
    qsizetype fractionEnd = end;
    // Text with no digits at all, such as "", "-" or ".", is refused.
    if (wholeBegin == wholeEnd && fractionBegin == fractionEnd)
        return std::nullopt;
    while (wholeBegin < wholeEnd && at(wholeBegin) == u'0')
        ++wholeBegin;
    while (fractionEnd > fractionBegin && at(fractionEnd - 1) == u'0')
        --fractionEnd;
    const qsizetype wholeDigits = wholeEnd - wholeBegin;
    const qsizetype fractionDigits = fractionEnd - fractionBegin;
    QString out;
    // At most three characters are needed beyond the digits: the sign, a "0" whole part and the
    // point.
    out.reserve(wholeDigits + fractionDigits + 3);
    // A value whose digits are all zeros, such as "-0.00", gives "0" without a sign.
    if (negative && (wholeDigits > 0 || fractionDigits > 0))
        out += u'-';
    if (wholeDigits == 0)
        out += u'0';
    else
        out += text.sliced(wholeBegin, wholeDigits);
    if (fractionDigits > 0) {
        out += u'.';
        out += text.sliced(fractionBegin, fractionDigits);
    }
    return out;
}

} // namespace

std::optional<Decimal> Decimal::fromText(QStringView text) {
    auto canonical = canonicalOf(text);
    return canonical ? std::optional<Decimal>(Decimal(std::move(*canonical))) : std::nullopt;
}

std::optional<Decimal> Decimal::fromText(QLatin1StringView text) {
    auto canonical = canonicalOf(text);
    return canonical ? std::optional<Decimal>(Decimal(std::move(*canonical))) : std::nullopt;
}

std::optional<Decimal> Decimal::fromRegionalText(QStringView text) {
    QString invariant = text.toString();
    const QChar point = regional::decimalSeparator();
    // Where the region's separator is not '.', a '.' in the text is refused rather than read as a
    // point.
    if (point != u'.') {
        if (invariant.contains(u'.'))
            return std::nullopt;
        invariant.replace(point, u'.');
    }
    return fromText(invariant);
}

Decimal Decimal::fromUnits(qint64 units, int scale) {
    const bool negative = units < 0;
    // Through the unsigned magnitude, so that the smallest 64-bit value is exact too.
    const quint64 magnitude = negative ? 0 - static_cast<quint64>(units) : static_cast<quint64>(units);
    QString digits = QString::number(magnitude);
    // A scale of zero or below appends zeros: units 7 at scale -2 give "700".
    if (scale <= 0)
        return Decimal(canonical(negative, digits + QString(-scale, u'0'), {}));
    // Padding keeps at least one whole digit: units 5 at scale 3 become "0005" and then "0.005",
    // and units -12345 at scale 4 give "-1.2345".
    if (digits.size() <= scale)
        digits = QString(scale - digits.size() + 1, u'0') + digits;
    return Decimal(canonical(negative, digits.left(digits.size() - scale), digits.right(scale)));
}

std::optional<Decimal> Decimal::fromDouble(double value, int decimals) {
    if (!std::isfinite(value))
        return std::nullopt;
    // The fixed-point text is parsed again, so the trailing zeros of the rounding disappear: 2.5
    // with 3 decimals gives "2.500" and then "2.5".
    return fromText(QString::number(value, 'f', decimals));
}

QString Decimal::regionalText() const {
    QString text = FText;
    const QChar point = regional::decimalSeparator();
    if (point != u'.')
        text.replace(u'.', point);
    return text;
}

QString Decimal::fixed(int decimals) const {
    decimals = std::max(decimals, 0);
    const bool negative = isNegative();
    const QString magnitude = negative ? FText.mid(1) : FText;
    const qsizetype point = magnitude.indexOf(u'.');
    const QString whole = point < 0 ? magnitude : magnitude.left(point);
    QString fraction = point < 0 ? QString() : magnitude.mid(point + 1);
    bool roundUp = false;
    // Rounding looks only at the first dropped digit. For "12.345" to 2 places it keeps "34" and
    // sees '5', so "1234" becomes "1235" and the result is "12.35".
    if (fraction.size() > decimals) {
        roundUp = fraction[decimals] >= u'5';
        fraction.truncate(decimals);
    } else {
        fraction += QString(decimals - fraction.size(), u'0');
    }
    QString digits = whole + fraction;
    // A carry may add a digit: "9.96" to 1 place gives "99", then "100", whole part "10", so the
    // result is "10.0".
    if (roundUp)
        digits = incremented(digits);
    const QString newWhole = digits.left(digits.size() - decimals);
    QString text = decimals > 0 ? newWhole + u'.' + digits.right(decimals) : newWhole;
    // The sign is dropped when the rounded digits are all zero, so "-0.004" to 2 places gives
    // "0.00".
    const bool zero = std::all_of(digits.cbegin(), digits.cend(), [](QChar c) { return c == u'0'; });
    if (negative && !zero)
        text.prepend(u'-');
    return text;
}

std::optional<qint64> Decimal::units(int scale) const {
    // Reuses fixed for the rounding and drops the point. toLongLong fails on text beyond the
    // 64-bit range, and the result is then empty.
    const QString text = fixed(scale).remove(u'.');
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

double Decimal::toDouble(bool* ok) const {
    return FText.toDouble(ok);
}

qlonglong Decimal::toLongLong(bool* ok) const {
    const auto value = units(0);
    if (ok)
        *ok = value.has_value();
    return value.value_or(0);
}

int Decimal::toInt(bool* ok) const {
    const auto value = units(0);
    // Takes the 64-bit result and checks the int range, so 3000000000 reports failure and returns
    // 0.
    const bool fits =
        value && *value >= std::numeric_limits<int>::min() && *value <= std::numeric_limits<int>::max();
    if (ok)
        *ok = fits;
    return fits ? static_cast<int>(*value) : 0;
}

QVariant Decimal::toVariant() const {
    registerConversions();
    return QVariant::fromValue(*this);
}

QVariant Decimal::nullVariant() {
    registerConversions();
    return QVariant(QMetaType::fromType<Decimal>());
}

QDataStream& operator<<(QDataStream& out, const Decimal& value) {
    return out << value.text();
}

QDataStream& operator>>(QDataStream& in, Decimal& value) {
    QString text;
    in >> text;
    // Text that cannot be read leaves the target unchanged and marks the stream as corrupt.
    if (const auto parsed = Decimal::fromText(text))
        value = *parsed;
    else
        in.setStatus(QDataStream::ReadCorruptData);
    return in;
}

} // namespace orvo
