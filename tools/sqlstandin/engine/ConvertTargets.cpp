#include "engine/ConvertTargets.h"
#include "engine/DateTimeText.h"
#include "engine/NumberText.h"
#include "engine/ValueErrors.h"

#include "Decimal.h"
#include "SqlError.h"

#include <QRegularExpression>
#include <cmath>
#include <limits>

namespace sqlstandin::convert {

namespace {

struct IntRange {
    qint64 min;
    qint64 max;
    int bytes;
};

IntRange rangeOf(TypeId t) {
    switch (t) {
    case TypeId::Bit:
        return {0, 1, 1};
    case TypeId::TinyInt:
        return {0, 255, 1};
    case TypeId::SmallInt:
        return {-32768, 32767, 2};
    case TypeId::Int:
        return {std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max(), 4};
    default:
        return {std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(), 8};
    }
}

bool isOldDateTime(TypeId t) {
    return t == TypeId::DateTime || t == TypeId::SmallDateTime;
}

SqlError integerOverflow(const TypeSpec& target, const QString& fromName, double value) {
    if ((target.id == TypeId::TinyInt || target.id == TypeId::SmallInt) && std::fabs(value) < 9e18)
        return valerr::overflowValue(target, qint64(value));
    return valerr::overflow(fromName, target);
}

SqlValue checkedInteger(qint64 n, const TypeSpec& target, const QString& fromName) {
    const IntRange r = rangeOf(target.id);
    if (n < r.min || n > r.max)
        throw integerOverflow(target, fromName, double(n));
    return SqlValue(target, QVariant(n));
}

// Big-endian bytes of an integer, the width of its type.
QByteArray integerBytes(qint64 n, int bytes) {
    QByteArray out(bytes, '\0');
    for (int i = bytes - 1; i >= 0; --i) {
        out[i] = char(n & 0xff);
        n >>= 8;
    }
    return out;
}

qint64 bytesToInteger(const QByteArray& b, int width) {
    const QByteArray tail = b.right(width);
    quint64 v = 0;
    for (char c : tail)
        v = (v << 8) | quint8(c);
    const int bits = int(tail.size()) * 8;
    if (bits > 0 && bits < 64 && tail.size() == width && (v >> (bits - 1)) & 1)
        v |= ~quint64(0) << bits; // sign of the target's width
    return qint64(v);
}

// uniqueidentifier bytes are stored with the first three groups little-endian.
constexpr int GuidByteOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};

QByteArray guidToBytes(const QString& guid) {
    const QByteArray display = QByteArray::fromHex(QString(guid).remove(u'-').toLatin1());
    QByteArray out(16, '\0');
    for (int i = 0; i < 16 && i < display.size(); ++i)
        out[i] = display[GuidByteOrder[i]];
    return out;
}

QString bytesToGuid(const QByteArray& bytes) {
    QByteArray display(16, '\0');
    for (int i = 0; i < 16; ++i)
        display[GuidByteOrder[i]] = bytes[i];
    const QString hex = QString::fromLatin1(display.toHex()).toUpper();
    return QStringLiteral("%1-%2-%3-%4-%5")
        .arg(hex.left(8), hex.mid(8, 4), hex.mid(12, 4), hex.mid(16, 4), hex.mid(20, 12));
}

std::optional<QByteArray> hexToBytes(QString text, bool prefixed) {
    if (prefixed) {
        if (!text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
            return std::nullopt;
        text = text.mid(2);
    }
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]*$"));
    if (!hex.match(text).hasMatch())
        return std::nullopt;
    if (text.size() % 2)
        text.prepend(u'0');
    return QByteArray::fromHex(text.toLatin1());
}

QString hexText(const QByteArray& b, bool prefixed) {
    return (prefixed ? QStringLiteral("0x") : QString()) + QString::fromLatin1(b.toHex()).toUpper();
}

bool fitsLength(const QString& s, const TypeSpec& target) {
    return target.length <= 0 || s.size() <= target.length;
}

} // namespace

double numberOf(const SqlValue& v) {
    if (isOldDateTime(v.type().id))
        return double(datetext::baseDate().msecsTo(v.value().toDateTime())) / 86400000.0;
    return v.value().toDouble();
}

QString fitText(const QString& s, const TypeSpec& target) {
    if (target.length <= 0)
        return s;
    if (s.size() > target.length)
        return s.left(target.length);
    if (target.id == TypeId::Char || target.id == TypeId::NChar)
        return s.leftJustified(target.length, u' ');
    return s;
}

SqlValue toInteger(const SqlValue& v, const TypeSpec& target) {
    const TypeSpec& src = v.type();
    if (src.isString()) {
        const QString text = v.value().toString();
        if (target.id == TypeId::Bit) {
            const QString t = text.trimmed();
            if (t.compare(u"true", Qt::CaseInsensitive) == 0 || t.compare(u"false", Qt::CaseInsensitive) == 0)
                return SqlValue(target, QVariant(qint64(t.size() == 4)));
        }
        const numtext::IntResult r = numtext::parseInteger(text);
        if (r.status == numtext::Parse::Invalid)
            throw valerr::conversionFailed(src, text, target);
        if (target.id == TypeId::Bit)
            return SqlValue(target, QVariant(qint64(r.value != 0 || r.status == numtext::Parse::Overflow)));
        const IntRange range = rangeOf(target.id);
        if (r.status == numtext::Parse::Overflow || r.value < range.min || r.value > range.max) {
            if (target.id == TypeId::BigInt)
                throw valerr::convertToNumeric(src, target);
            throw valerr::stringOverflowed(src, text, target);
        }
        return SqlValue(target, QVariant(r.value));
    }
    if (src.isBinary()) {
        const QByteArray b = v.value().toByteArray();
        if (target.id == TypeId::Bit)
            return SqlValue(target, QVariant(qint64(b.count('\0') != b.size())));
        return SqlValue(target, QVariant(bytesToInteger(b, rangeOf(target.id).bytes)));
    }
    if (src.isInteger()) {
        const qint64 n = v.value().toLongLong();
        if (target.id == TypeId::Bit)
            return SqlValue(target, QVariant(qint64(n != 0)));
        return checkedInteger(n, target, QStringLiteral("expression"));
    }
    if (src.id == TypeId::Decimal || src.id == TypeId::Money || src.id == TypeId::SmallMoney) {
        // Exactly: a decimal(38) beyond a double's digits still converts to the right bigint.
        const Decimal exact = exactOf(v);
        if (target.id == TypeId::Bit)
            return SqlValue(target, QVariant(qint64(!exact.isZero())));
        const auto n = exact.toInteger(src.id != TypeId::Decimal); // money rounds, decimal cuts
        if (!n)
            throw valerr::overflow(valerr::typeName(src), target);
        return checkedInteger(*n, target, valerr::typeName(src));
    }
    double d = numberOf(v);
    if (target.id == TypeId::Bit)
        return SqlValue(target, QVariant(qint64(d != 0)));
    if (isOldDateTime(src.id))
        d = std::floor(d + 0.5); // noon and after count as the next day
    else
        d = std::trunc(d);
    const IntRange range = rangeOf(target.id);
    const bool outside = d < double(range.min) ||
                         (target.id == TypeId::BigInt ? d >= 9223372036854775808.0 : d > double(range.max));
    if (outside)
        throw integerOverflow(target, valerr::typeName(src), d);
    return SqlValue(target, QVariant(qint64(d)));
}

SqlValue toExact(const SqlValue& v, const TypeSpec& target) {
    const TypeSpec& src = v.type();
    const bool isDecimal = target.id == TypeId::Decimal;
    std::optional<Decimal> d;
    if (src.isString()) {
        const QString text = v.value().toString();
        if (isDecimal)
            d = Decimal::parse(text);
        else if (const auto digits = numtext::moneyDigits(text))
            d = Decimal::parse(*digits);
        if (!d)
            throw isDecimal ? valerr::convertToNumeric(src, target) : valerr::moneyFromString(src);
    } else if (src.isExactNumeric()) {
        d = exactOf(v);
    } else {
        d = Decimal::fromDouble(numberOf(v));
        if (!d)
            throw valerr::overflow(valerr::typeName(src), target);
    }
    const Decimal r = d->rescaled(isDecimal ? target.scale : 4);
    const bool fits = isDecimal ? r.fits(target.precision) : r.fitsMoney(target.id == TypeId::SmallMoney);
    if (!fits)
        throw valerr::overflow(valerr::typeName(src), target);
    return SqlValue(target, QVariant(r.toString()));
}

Decimal exactOf(const SqlValue& v) {
    if (v.type().isInteger())
        return Decimal::fromInteger(v.value().toLongLong());
    if (const auto d = Decimal::fromVariant(v.value()))
        return *d;
    throw valerr::convertToNumeric(v.type(), TypeSpec(TypeId::Decimal, 0, 38, 0));
}

SqlValue toApproximate(const SqlValue& v, const TypeSpec& target) {
    const TypeSpec& src = v.type();
    double d = 0;
    if (src.isString()) {
        const auto parsed = numtext::parseFloat(v.value().toString());
        if (!parsed)
            throw valerr::convertToNumeric(src, target);
        d = *parsed;
    } else {
        d = numberOf(v);
    }
    if (target.id == TypeId::Real) {
        if (std::fabs(d) > double(std::numeric_limits<float>::max()))
            throw valerr::overflow(valerr::typeName(src), target);
        d = double(float(d));
    }
    return SqlValue(target, QVariant(d));
}

namespace {

// The engine keeps milliseconds: a time or datetime2 of more digits whose text has a digit other
// than 0 beyond the third is refused rather than rounded.
void refuseFinerThanMilliseconds(const QString& text, const TypeSpec& target) {
    if ((target.id != TypeId::Time && target.id != TypeId::DateTime2) || target.precision <= 3)
        return;
    static const QRegularExpression seconds(QStringLiteral(R"(:\d{1,2}\.\d{3}(\d+))"));
    static const QRegularExpression nonZero(QStringLiteral("[1-9]"));
    const QRegularExpressionMatch m = seconds.match(text);
    if (m.hasMatch() && m.captured(1).contains(nonZero))
        throw err::notSupported(QStringLiteral("%1 values finer than a millisecond ('%2')")
                                    .arg(target.toString(), text.trimmed()));
}

} // namespace

SqlValue toDateTime(const SqlValue& v, const TypeSpec& target, int style) {
    const TypeSpec& src = v.type();
    QDateTime d;
    if (src.isString()) {
        const bool newType =
            target.id == TypeId::Date || target.id == TypeId::DateTime2 || target.id == TypeId::Time;
        const auto parsed = datetext::parse(v.value().toString(), style, newType);
        if (!parsed) {
            if (target.id == TypeId::SmallDateTime)
                throw valerr::smallDateFromString();
            // A numeric date in the right form whose day or month is out of range (13/02/2024
            // under mdy): datetime's 242, where the newer types give 241.
            static const QRegularExpression numeric(QStringLiteral(
                R"(^\s*\d{1,4}([-/.])\d{1,2}\1\d{1,4}(\s+\d{1,2}:\d{1,2}(:\d{1,2}(\.\d{1,7})?)?)?\s*$)"));
            if (target.id == TypeId::DateTime && numeric.match(v.value().toString()).hasMatch())
                throw valerr::dateOutOfRange(src, target);
            throw valerr::dateFromString();
        }
        refuseFinerThanMilliseconds(v.value().toString(), target);
        d = *parsed;
    } else if (src.isDateTime()) {
        d = v.value().toDateTime();
        if (src.id == TypeId::Time)
            d = datetext::makeDateTime(QDate(1900, 1, 1), d.time());
    } else {
        const double days = numberOf(v);
        if (std::fabs(days) > 3e6)
            throw valerr::overflow(QStringLiteral("expression"), target);
        d = datetext::baseDate().addMSecs(std::llround(days * 86400000.0));
    }
    const auto fitted = datetext::fitToType(d, target);
    if (!fitted) {
        if (src.isNumeric())
            throw valerr::overflow(QStringLiteral("expression"), target);
        throw valerr::dateOutOfRange(src, target);
    }
    return SqlValue(target, QVariant(*fitted));
}

SqlValue toText(const SqlValue& v, const TypeSpec& target, int style) {
    const TypeSpec& src = v.type();
    const bool unicode = target.isUnicode();
    QString s;
    // A number too long for the target: '*' for char/varchar of an integer, an error otherwise.
    const auto tooLong = [&](const QString& fromName) {
        if (src.isInteger() && !unicode)
            return QString(QStringLiteral("*"));
        throw valerr::overflow(fromName, target);
    };
    if (src.isString()) {
        s = v.value().toString();
    } else if (src.isInteger()) {
        s = QString::number(v.value().toLongLong());
        if (!fitsLength(s, target))
            s = tooLong(QStringLiteral("expression"));
    } else if (src.id == TypeId::Decimal || src.id == TypeId::Money || src.id == TypeId::SmallMoney ||
               src.id == TypeId::Float || src.id == TypeId::Real) {
        const int st = style < 0 ? 0 : style;
        const bool money = src.id == TypeId::Money || src.id == TypeId::SmallMoney;
        const bool approximate = src.id == TypeId::Float || src.id == TypeId::Real;
        if ((money && st > 2) || (approximate && st > 3 && st != 126 && st != 128 && st != 129))
            throw valerr::invalidStyle(style, src);
        if (approximate)
            s = numtext::formatFloat(v.value().toDouble(), st > 3 ? 2 : st);
        else if (money)
            s = numtext::formatMoney(exactOf(v).rescaled(st == 2 ? 4 : 2).toString(), st);
        else
            s = exactOf(v).rescaled(src.scale).toString();
        if (!fitsLength(s, target))
            s = tooLong(valerr::typeName(src));
    } else if (src.isDateTime()) {
        s = datetext::format(v.value().toDateTime(), src, style);
    } else if (src.id == TypeId::UniqueIdentifier) {
        s = v.value().toString();
        if (!fitsLength(s, target))
            throw valerr::guidTooLong(target);
    } else if (src.isBinary()) {
        const QByteArray b = v.value().toByteArray();
        if (style == 1 || style == 2)
            s = hexText(b, style == 1);
        else if (unicode)
            s = QString(reinterpret_cast<const QChar*>(b.constData()), b.size() / 2);
        else
            s = QString::fromLatin1(b);
    }
    return SqlValue(target, QVariant(fitText(s, target)));
}

SqlValue toBinary(const SqlValue& v, const TypeSpec& target, int style) {
    const TypeSpec& src = v.type();
    QByteArray b;
    bool fromNumber = false;
    if (src.isString()) {
        const QString text = v.value().toString();
        if (style == 1 || style == 2) {
            const auto parsed = hexToBytes(text, style == 1);
            if (!parsed)
                throw valerr::convertToNumeric(src, target);
            b = *parsed;
        } else if (src.isUnicode()) {
            b = QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
        } else {
            b = text.toLatin1();
        }
    } else if (src.isInteger()) {
        b = integerBytes(v.value().toLongLong(), rangeOf(src.id).bytes);
        fromNumber = true;
    } else if (src.id == TypeId::UniqueIdentifier) {
        b = guidToBytes(v.value().toString());
    } else if (src.isBinary()) {
        b = v.value().toByteArray();
    } else {
        throw valerr::explicitNotAllowed(src, target);
    }
    if (target.length > 0 && b.size() > target.length)
        b = fromNumber ? b.right(target.length) : b.left(target.length);
    if (target.id == TypeId::Binary && b.size() < target.length)
        b = fromNumber ? QByteArray(target.length - b.size(), '\0') + b
                       : b + QByteArray(target.length - b.size(), '\0');
    return SqlValue(target, QVariant(b));
}

SqlValue toGuid(const SqlValue& v, const TypeSpec& target) {
    const TypeSpec& src = v.type();
    if (src.isBinary()) {
        QByteArray b = v.value().toByteArray();
        if (b.size() < 16)
            b += QByteArray(16 - b.size(), '\0');
        return SqlValue(target, QVariant(bytesToGuid(b)));
    }
    QString text = v.value().toString().trimmed();
    if (text.startsWith(u'{') && text.endsWith(u'}'))
        text = text.mid(1, text.size() - 2);
    else if (text.size() > 36)
        text = text.left(36); // SQL Server reads the first 36 characters
    static const QRegularExpression guid(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    if (!guid.match(text).hasMatch())
        throw valerr::guidFromString();
    return SqlValue(target, QVariant(text.toUpper()));
}

} // namespace sqlstandin::convert
