/*
 * Converts variant and property values to and from text by kind. moValueTypeOf and
 * moPropertyValueType classify a type into a TmoValueType (kind, meta type and enumerator when one
 * is found); moValueText and moValueFromText switch on that kind, and moPropertyText and
 * moPropertyFromText read or store a property through them. Parsing is given the current value, so
 * a kind that cannot use the text returns that value. Floating point numbers and day counts go
 * through the regional formatting routines.
 */
#include "mapping/moValueText.h"

#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/Decimal.h"
#include "platform/Exception.h"
#include "platform/Regional.h"

#include <QDateTime>
#include <cmath>
#include <limits>

namespace {

bool isIntegerText(const QString& AText, qlonglong* AValue) {
    bool ok = false;
    *AValue = AText.trimmed().toLongLong(&ok);
    return ok;
}

// The range a 32-bit (or smaller) integer property can hold.
bool fitsType(qlonglong AValue, int ATypeId) {
    // Used only for the Integer kind; the default case is the int range. Example: 70000 fails for
    // Short, and integerFromText then stores 0.
    switch (ATypeId) {
    case QMetaType::Short:
        return AValue >= std::numeric_limits<short>::min() && AValue <= std::numeric_limits<short>::max();
    case QMetaType::UShort:
        return AValue >= 0 && AValue <= std::numeric_limits<unsigned short>::max();
    case QMetaType::SChar:
        return AValue >= std::numeric_limits<signed char>::min() &&
               AValue <= std::numeric_limits<signed char>::max();
    case QMetaType::UChar:
        return AValue >= 0 && AValue <= std::numeric_limits<unsigned char>::max();
    case QMetaType::UInt:
        return AValue >= 0 && AValue <= std::numeric_limits<unsigned int>::max();
    default:
        return AValue >= std::numeric_limits<int>::min() && AValue <= std::numeric_limits<int>::max();
    }
}

QVariant ofType(const QVariant& AValue, QMetaType AType) {
    QVariant v = AValue;
    // A failed conversion returns the original variant rather than a null one; an invalid type
    // means no conversion is made.
    if (AType.isValid() && !v.convert(AType))
        return AValue;
    return v;
}

// The key of an enumeration matched without regard to case, or nothing.
std::optional<int> keyValueIgnoreCase(const QMetaEnum& AEnum, const QString& AKey) {
    for (int i = 0; i < AEnum.keyCount(); ++i)
        if (QString::compare(QLatin1String(AEnum.key(i)), AKey, Qt::CaseInsensitive) == 0)
            return AEnum.value(i);
    return std::nullopt;
}

QString setText(const QMetaEnum& AEnum, qlonglong AValue) {
    QStringList members;
    for (int i = 0; i < AEnum.keyCount(); ++i) {
        const qlonglong bit = AEnum.value(i);
        // Members are the single-bit keys; combined keys would repeat them.
        if (bit != 0 && (bit & (bit - 1)) == 0 && (AValue & bit) == bit)
            members.append(QLatin1String(AEnum.key(i)));
    }
    return QLatin1Char('[') + members.join(QLatin1Char(',')) + QLatin1Char(']');
}

qlonglong parseSet(const QMetaEnum& AEnum, const QString& AData) {
    QString text = AData.trimmed();
    // The brackets are optional: "A, b" and "[A,b]" parse the same, and "" or "[]" gives 0.
    if (text.startsWith(QLatin1Char('[')))
        text.remove(0, 1);
    if (text.endsWith(QLatin1Char(']')))
        text.chop(1);
    qlonglong value = 0;
    const QStringList parts = text.split(QLatin1Char(','));
    for (const QString& part : parts) {
        const QString member = part.trimmed();
        if (member.isEmpty())
            continue;
        const auto bit = keyValueIgnoreCase(AEnum, member);
        if (!bit)
            throw orvo::Exception(QStringLiteral("'%1' is not a member of the set %2")
                                      .arg(member, QLatin1String(AEnum.name())));
        // Any key is accepted here, so a combined key such as AB contributes all of its bits.
        value |= *bit;
    }
    return value;
}

QVariant enumerationFromText(const QString& AData, const QVariant& ACurrent, const TmoValueType& AType) {
    if (!AType.Enum)
        return ACurrent;
    qlonglong number = 0;
    std::optional<int> value;
    // A number is accepted only when it names a key. Example: "2" against keys 0 and 1 keeps the
    // current value.
    if (isIntegerText(AData, &number)) {
        if (AType.Enum->valueToKey(static_cast<int>(number)))
            value = static_cast<int>(number);
    } else {
        value = keyValueIgnoreCase(*AType.Enum, AData.trimmed());
    }
    return value ? ofType(QVariant(*value), AType.Type) : ACurrent;
}

QVariant booleanFromText(const QString& AData, const QVariant& ACurrent) {
    const QString text = AData.trimmed();
    // Only "0", "1", "True" and "False" (any case) are recognised; "yes" keeps the current value.
    if (text == QLatin1String("0") || text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return QVariant(false);
    if (text == QLatin1String("1") || text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return QVariant(true);
    return ACurrent;
}

QVariant integerFromText(const QString& AData, const TmoValueType& AType) {
    const QString text = AData.trimmed();
    bool ok = false;
    // A negative text fails the unsigned parse and gives 0. ULong takes this path only when
    // moTypeKind classed it as Int64.
    if (AType.Type.id() == QMetaType::ULongLong ||
        (AType.Type.id() == QMetaType::ULong && AType.Kind == TmoTypeKind::Int64)) {
        const qulonglong u = text.toULongLong(&ok);
        return ofType(QVariant(ok ? u : 0ULL), AType.Type);
    }
    qlonglong n = text.toLongLong(&ok);
    // An out-of-range number for the Integer kind gives 0 rather than being clamped: "300" for
    // UChar gives 0.
    if (!ok || (AType.Kind == TmoTypeKind::Integer && !fitsType(n, AType.Type.id())))
        n = 0;
    return ofType(QVariant(n), AType.Type);
}

const char* placeholder(TmoTypeKind AKind) {
    switch (AKind) {
    case TmoTypeKind::Array:
        return "(array)";
    case TmoTypeKind::Pointer:
        return "(pointer)";
    case TmoTypeKind::Object:
        return "(object)";
    default:
        return "(record)";
    }
}

} // namespace

std::optional<QMetaEnum> moMetaEnumOf(QMetaType AType) {
    const QMetaObject* scope = AType.metaObject();
    // Only types flagged as enumerations that have a scoping meta-object can yield an enumerator.
    if (!scope || !(AType.flags() & QMetaType::IsEnumeration))
        return std::nullopt;
    // Qt names a flags type "QFlags<Scope::Enum>" and an enumeration "Scope::Enum".
    QByteArray name(AType.name());
    const bool isFlags = name.startsWith("QFlags<") && name.endsWith('>');
    // Example: "QFlags<Scope::Opt>" becomes "Scope::Opt" by dropping the 7 characters of "QFlags<"
    // and the closing '>'.
    if (isFlags)
        name = name.mid(7, name.size() - 8);
    for (int i = 0; i < scope->enumeratorCount(); ++i) {
        const QMetaEnum e = scope->enumerator(i);
        if (e.isFlag() != isFlags)
            continue;
        // A flag is compared by enumName (the enum its QFlags wraps), an enumeration by name.
        if (QByteArray(e.scope()) + "::" + (isFlags ? e.enumName() : e.name()) == name)
            return e;
    }
    return std::nullopt;
}

TmoValueType moValueTypeOf(QMetaType AType) {
    TmoValueType type;
    type.Type = AType;
    // An invalid meta type, as in a null QVariant, counts as Variant, so it is written as "NULL"
    // and read back as text.
    type.Kind = AType.isValid() ? moTypeKind(AType) : TmoTypeKind::Variant;
    if (type.Kind == TmoTypeKind::Enumeration || type.Kind == TmoTypeKind::Set)
        type.Enum = moMetaEnumOf(AType);
    return type;
}

TmoValueType moPropertyValueType(const QMetaProperty& AProperty) {
    TmoValueType type = moValueTypeOf(AProperty.metaType());
    // The property's own enumerator replaces the one found from the type and decides between
    // enumeration and set.
    if (AProperty.isEnumType()) {
        type.Enum = AProperty.enumerator();
        type.Kind = AProperty.isFlagType() ? TmoTypeKind::Set : TmoTypeKind::Enumeration;
    }
    return type;
}

QString moValueText(const QVariant& AValue, const TmoValueType& AType) {
    switch (AType.Kind) {
    case TmoTypeKind::Integer:
    case TmoTypeKind::Int64:
        // Unsigned 64-bit types are printed unsigned, so values above the signed range do not show
        // as negative.
        if (AType.Type.id() == QMetaType::ULongLong || AType.Type.id() == QMetaType::ULong)
            return QString::number(AValue.toULongLong());
        return QString::number(AValue.toLongLong());
    case TmoTypeKind::Char:
        // A null QChar gives an empty text.
        return AValue.toChar().isNull() ? QString() : QString(AValue.toChar());
    case TmoTypeKind::String:
        if (AValue.metaType().id() == QMetaType::QByteArray)
            return orvo::codepage::decode(AValue.toByteArray());
        return AValue.toString();
    case TmoTypeKind::Boolean:
        return AValue.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case TmoTypeKind::Enumeration:
        if (AType.Enum)
            if (const char* key = AType.Enum->valueToKey(AValue.toInt()))
                return QLatin1String(key);
        // A value with no key is written as its number.
        return QString::number(AValue.toLongLong());
    case TmoTypeKind::Set:
        return AType.Enum ? setText(*AType.Enum, AValue.toLongLong()) : QString::number(AValue.toLongLong());
    case TmoTypeKind::Float:
        // A Decimal is formatted by its own regional text, not through double.
        if (AType.Type == QMetaType::fromType<orvo::Decimal>())
            return AValue.value<orvo::Decimal>().regionalText();
        return moFormatFloat(AValue.toDouble());
    case TmoTypeKind::DateTime: {
        const QDateTime when = AValue.toDateTime();
        // An invalid date-time is written as 0 days.
        return moFormatFloat(when.isValid() ? orvo::clock::toDays(when) : 0.0);
    }
    case TmoTypeKind::Variant:
        return AValue.isNull() ? QStringLiteral("NULL") : AValue.toString();
    default:
        return QLatin1String(placeholder(AType.Kind));
    }
}

QString moValueText(const QVariant& AValue) {
    return moValueText(AValue, moValueTypeOf(AValue.metaType()));
}

QVariant moValueFromText(const QString& AData, const QVariant& ACurrent, const TmoValueType& AType) {
    switch (AType.Kind) {
    case TmoTypeKind::Integer:
    case TmoTypeKind::Int64:
        return integerFromText(AData, AType);
    case TmoTypeKind::Char:
        // Only the first character is used; an empty text gives a null QChar.
        return ofType(QVariant(AData.isEmpty() ? QChar() : AData.front()), AType.Type);
    case TmoTypeKind::String:
        if (AType.Type.id() == QMetaType::QByteArray)
            return QVariant(orvo::codepage::encode(AData));
        return QVariant(AData);
    case TmoTypeKind::Boolean:
        return booleanFromText(AData, ACurrent);
    case TmoTypeKind::Enumeration:
        return enumerationFromText(AData, ACurrent, AType);
    case TmoTypeKind::Set:
        return AType.Enum ? ofType(QVariant(parseSet(*AType.Enum, AData)), AType.Type) : ACurrent;
    case TmoTypeKind::Float: {
        if (AType.Type == QMetaType::fromType<orvo::Decimal>())
            return orvo::Decimal::fromRegionalText(AData.trimmed()).value_or(orvo::Decimal()).toVariant();
        double value = 0;
        if (!moParseFloat(AData, &value))
            value = 0;
        return ofType(QVariant(value), AType.Type);
    }
    case TmoTypeKind::DateTime: {
        double days = 0;
        if (!moParseFloat(AData, &days))
            days = 0;
        // Text that does not parse gives 0 days, not the current value.
        return QVariant(orvo::clock::fromDays(days));
    }
    case TmoTypeKind::Variant:
        // The Variant kind keeps the text as a string, so a "NULL" written for a null value reads
        // back as the string "NULL".
        return QVariant(AData);
    default:
        return ACurrent;
    }
}

void moValueFromText(const QString& AData, QVariant& AValue) {
    // The kind comes from the value's own type; a null QVariant is treated as Variant and becomes
    // a string.
    AValue = moValueFromText(AData, AValue, moValueTypeOf(AValue.metaType()));
}

QString moPropertyText(const QObject* AObject, const QMetaProperty& AProperty) {
    return moValueText(AProperty.read(AObject), moPropertyValueType(AProperty));
}

bool moPropertyFromText(QObject* AObject, const QMetaProperty& AProperty, const QString& AData) {
    const QVariant current = AProperty.read(AObject);
    // The parsed value is stored even when it equals the current one; the result is
    // moStoreProperty's.
    return moStoreProperty(AObject, AProperty,
                           moValueFromText(AData, current, moPropertyValueType(AProperty)));
}

QString moFormatFloat(double AValue) {
    return orvo::regional::floatToStr(AValue);
}

bool moParseFloat(const QString& AText, double* AValue) {
    const std::optional<double> value = orvo::regional::strToFloat(AText);
    // On failure *AValue is not written, which is why the callers reset their value to 0
    // themselves.
    if (!value || !std::isfinite(*value)) // "NAN" and "INF" are written, never read back as numbers
        return false;
    *AValue = *value;
    return true;
}
