#include "mapping/moRTTI.h"

#include "mapping/moValueText.h"
#include "platform/Clock.h"
#include "platform/Decimal.h"

#include <QDateTime>
#include <QMetaEnum>
#include <QSet>
#include <optional>

TmoTypeKind moTypeKind(QMetaType AType) {
    const QMetaType::TypeFlags flags = AType.flags();
    if (flags & QMetaType::PointerToQObject)
        return TmoTypeKind::Object;
    if (flags & QMetaType::IsEnumeration) {
        if (const auto e = moMetaEnumOf(AType))
            return e->isFlag() ? TmoTypeKind::Set : TmoTypeKind::Enumeration;
        return AType.sizeOf() > 4 ? TmoTypeKind::Int64 : TmoTypeKind::Integer;
    }
    switch (AType.id()) {
    case QMetaType::Bool:
        return TmoTypeKind::Boolean;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return TmoTypeKind::Integer;
    case QMetaType::Long:
    case QMetaType::ULong:
        return AType.sizeOf() > 4 ? TmoTypeKind::Int64 : TmoTypeKind::Integer;
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return TmoTypeKind::Int64;
    case QMetaType::QChar:
    case QMetaType::Char:
    case QMetaType::Char16:
        return TmoTypeKind::Char;
    case QMetaType::QString:
    case QMetaType::QByteArray:
        return TmoTypeKind::String;
    case QMetaType::Double:
    case QMetaType::Float:
        return TmoTypeKind::Float;
    case QMetaType::QDateTime:
        return TmoTypeKind::DateTime;
    case QMetaType::QVariant:
        return TmoTypeKind::Variant;
    default:
        break;
    }
    if (AType == QMetaType::fromType<orvo::Decimal>())
        return TmoTypeKind::Float;
    if (flags & QMetaType::IsPointer)
        return TmoTypeKind::Pointer;
    if (QMetaType::canConvert(AType, QMetaType::fromType<QVariantList>()))
        return TmoTypeKind::Array;
    return TmoTypeKind::Record;
}

QString moClassName(const QMetaObject* AClass) {
    if (!AClass)
        return {};
    const QString name = QString::fromLatin1(AClass->className());
    const qsizetype colons = name.lastIndexOf(QLatin1String("::"));
    return colons < 0 ? name : name.mid(colons + 2);
}

QList<QMetaProperty> moClassProperties(const QMetaObject* AClass, bool APublishedOnly) {
    QList<QMetaProperty> result;
    QSet<QByteArray> seen;
    // Own class first, then each ancestor; QObject contributes nothing.
    for (const QMetaObject* cls = AClass; cls && cls != &QObject::staticMetaObject; cls = cls->superClass()) {
        for (int i = cls->propertyOffset(); i < cls->propertyCount(); ++i) {
            const QMetaProperty property = cls->property(i);
            if (APublishedOnly && !property.isStored())
                continue;
            const QByteArray name(property.name());
            if (seen.contains(name))
                continue;
            seen.insert(name);
            result.append(property);
        }
    }
    return result;
}

bool moFindPropertyIgnoreCase(const QObject* AObject, const QString& AName, QMetaProperty* AProperty) {
    return AObject && moFindPropertyIgnoreCase(AObject->metaObject(), AName, AProperty);
}

bool moFindPropertyIgnoreCase(const QMetaObject* AClass, const QString& AName, QMetaProperty* AProperty) {
    if (!AClass)
        return false;
    const QList<QMetaProperty> properties = moClassProperties(AClass, false);
    for (const QMetaProperty& property : properties) {
        if (QString::compare(QLatin1String(property.name()), AName, Qt::CaseInsensitive) == 0) {
            *AProperty = property;
            return true;
        }
    }
    return false;
}

bool moStoreProperty(QObject* AObject, const QMetaProperty& AProperty, const QVariant& AValue) {
    if (!AObject || !AProperty.isWritable())
        return false;
    if (moTypeKind(AProperty.metaType()) == TmoTypeKind::DateTime &&
        AValue.metaType().id() != QMetaType::QDateTime) {
        // Date-times travel as day counts in tagged values and text.
        bool ok = false;
        const double days = AValue.toDouble(&ok);
        return ok && AProperty.write(AObject, orvo::clock::fromDays(days));
    }
    return AProperty.write(AObject, AValue);
}

QObject* moReferencedObject(const QObject* AObject, const QMetaProperty& AProperty) {
    if (!AObject || moTypeKind(AProperty.metaType()) != TmoTypeKind::Object)
        return nullptr;
    return AProperty.read(AObject).value<QObject*>();
}

QString TmoRTTI::ValueToString(const QVariant& AValue) {
    return moValueText(AValue);
}

void TmoRTTI::ValueFromString(const QString& AData, QVariant& AValue) {
    moValueFromText(AData, AValue);
}

QString RTTI_Clean_ClassName(const QString& AName) {
    if (AName.startsWith(QLatin1Char('T'), Qt::CaseInsensitive))
        return AName.mid(1);
    return AName;
}

QString RTTI_Clean_NodeName(const QString& AName) {
    QString name = AName;
    if (name.startsWith(QLatin1String("__"))) {
        name = name.mid(2);
        name.replace(QLatin1Char('_'), QLatin1Char(' '));
    } else if (name.startsWith(QLatin1Char('_'))) {
        name = name.mid(1);
    }
    name.replace(QLatin1Char(' '), QLatin1Char('.'));
    return name;
}

QString moGetItemNodeName(const QObject* /*ACollection*/, const QString& ADefaultName) {
    return ADefaultName;
}

QString moGetObjectNodeName(const QObject* /*AObject*/, const QString& ADefaultName) {
    return ADefaultName;
}

QString moGetObjectPropertyValueAsString(const QObject* AObject, const QString& APropertyName) {
    QMetaProperty property;
    if (!moFindPropertyIgnoreCase(AObject, APropertyName, &property))
        return {};
    return moGetObjectPropertyValueAsString(AObject, property);
}

QString moGetObjectPropertyValueAsString(const QObject* AObject, const QMetaProperty& AProperty) {
    switch (moTypeKind(AProperty.metaType())) {
    case TmoTypeKind::Variant:
        return QStringLiteral("(variant)");
    case TmoTypeKind::Object:
        return QStringLiteral("(object)");
    default:
        return moValueText(AProperty.read(AObject));
    }
}
