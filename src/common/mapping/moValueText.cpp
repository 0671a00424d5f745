#include "mapping/moValueText.h"

#include "platform/Clock.h"
#include "platform/CodePage.h"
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
        value |= *bit;
    }
    return value;
}

QVariant enumerationFromText(const QString& AData, const QVariant& ACurrent, const TmoValueType& AType) {
    if (!AType.Enum)
        return ACurrent;
    qlonglong number = 0;
    std::optional<int> value;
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
    if (text == QLatin1String("0") || text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return QVariant(false);
    if (text == QLatin1String("1") || text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return QVariant(true);
    return ACurrent;
}

QVariant integerFromText(const QString& AData, const TmoValueType& AType) {
    const QString text = AData.trimmed();
    bool ok = false;
    if (AType.Type.id() == QMetaType::ULongLong ||
        (AType.Type.id() == QMetaType::ULong && AType.Kind == TmoTypeKind::Int64)) {
        const qulonglong u = text.toULongLong(&ok);
        return ofType(QVariant(ok ? u : 0ULL), AType.Type);
    }
    qlonglong n = text.toLongLong(&ok);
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
    if (!scope || !(AType.flags() & QMetaType::IsEnumeration))
        return std::nullopt;
    // Qt names a flags type "QFlags<Scope::Enum>" and an enumeration "Scope::Enum".
    QByteArray name(AType.name());
    const bool isFlags = name.startsWith("QFlags<") && name.endsWith('>');
    if (isFlags)
        name = name.mid(7, name.size() - 8);
    for (int i = 0; i < scope->enumeratorCount(); ++i) {
        const QMetaEnum e = scope->enumerator(i);
        if (e.isFlag() != isFlags)
            continue;
        if (QByteArray(e.scope()) + "::" + (isFlags ? e.enumName() : e.name()) == name)
            return e;
    }
    return std::nullopt;
}

TmoValueType moValueTypeOf(QMetaType AType) {
    TmoValueType type;
    type.Type = AType;
    type.Kind = AType.isValid() ? moTypeKind(AType) : TmoTypeKind::Variant;
    if (type.Kind == TmoTypeKind::Enumeration || type.Kind == TmoTypeKind::Set)
        type.Enum = moMetaEnumOf(AType);
    return type;
}

TmoValueType moPropertyValueType(const QMetaProperty& AProperty) {
    TmoValueType type = moValueTypeOf(AProperty.metaType());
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
        if (AType.Type.id() == QMetaType::ULongLong || AType.Type.id() == QMetaType::ULong)
            return QString::number(AValue.toULongLong());
        return QString::number(AValue.toLongLong());
    case TmoTypeKind::Char:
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
        return QString::number(AValue.toLongLong());
    case TmoTypeKind::Set:
        return AType.Enum ? setText(*AType.Enum, AValue.toLongLong()) : QString::number(AValue.toLongLong());
    case TmoTypeKind::Float:
        return moFormatFloat(AValue.toDouble());
    case TmoTypeKind::DateTime: {
        const QDateTime when = AValue.toDateTime();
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
        double value = 0;
        if (!moParseFloat(AData, &value))
            value = 0;
        return ofType(QVariant(value), AType.Type);
    }
    case TmoTypeKind::DateTime: {
        double days = 0;
        if (!moParseFloat(AData, &days))
            days = 0;
        return QVariant(orvo::clock::fromDays(days));
    }
    case TmoTypeKind::Variant:
        return QVariant(AData);
    default:
        return ACurrent;
    }
}

void moValueFromText(const QString& AData, QVariant& AValue) {
    AValue = moValueFromText(AData, AValue, moValueTypeOf(AValue.metaType()));
}

QString moPropertyText(const QObject* AObject, const QMetaProperty& AProperty) {
    return moValueText(AProperty.read(AObject), moPropertyValueType(AProperty));
}

bool moPropertyFromText(QObject* AObject, const QMetaProperty& AProperty, const QString& AData) {
    const QVariant current = AProperty.read(AObject);
    return moStoreProperty(AObject, AProperty,
                           moValueFromText(AData, current, moPropertyValueType(AProperty)));
}

QString moFormatFloat(double AValue) {
    if (std::isnan(AValue))
        return QStringLiteral("NAN");
    if (std::isinf(AValue))
        return AValue > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    if (AValue == 0)
        return QStringLiteral("0");
    QString text = QString::number(AValue, 'g', 15);
    // Qt writes "1e+20" and "1.5e-07"; the general format of the Windows product reads "1E20", "1.5E-7".
    const qsizetype e = text.indexOf(QLatin1Char('e'));
    if (e >= 0) {
        QString exponent = text.mid(e + 1);
        const bool negative = exponent.startsWith(QLatin1Char('-'));
        if (exponent.startsWith(QLatin1Char('-')) || exponent.startsWith(QLatin1Char('+')))
            exponent.remove(0, 1);
        while (exponent.size() > 1 && exponent.startsWith(QLatin1Char('0')))
            exponent.remove(0, 1);
        text = text.left(e) + QLatin1Char('E') + (negative ? QStringLiteral("-") : QString()) + exponent;
    }
    text.replace(QLatin1Char('.'), orvo::regional::decimalSeparator());
    return text;
}

bool moParseFloat(const QString& AText, double* AValue) {
    const QString text = AText.trimmed();
    const QChar separator = orvo::regional::decimalSeparator();
    QByteArray plain;
    plain.reserve(text.size());
    qsizetype i = 0;
    const qsizetype n = text.size();
    auto digits = [&]() {
        const qsizetype start = i;
        while (i < n && text[i].isDigit() && text[i].unicode() < 128)
            plain.append(static_cast<char>(text[i++].unicode()));
        return i - start;
    };
    if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
        plain.append(static_cast<char>(text[i++].unicode()));
    qsizetype mantissa = digits();
    if (i < n && text[i] == separator) {
        ++i;
        plain.append('.');
        mantissa += digits();
    }
    if (mantissa == 0)
        return false;
    if (i < n && (text[i] == QLatin1Char('e') || text[i] == QLatin1Char('E'))) {
        plain.append('e');
        ++i;
        if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
            plain.append(static_cast<char>(text[i++].unicode()));
        if (digits() == 0)
            return false;
    }
    if (i != n)
        return false;
    bool ok = false;
    const double value = plain.toDouble(&ok);
    if (!ok)
        return false;
    *AValue = value;
    return true;
}
