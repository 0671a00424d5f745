#include "sysdata/moRTTIBasics.h"

#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/Regional.h"

#include <QDateTime>
#include <QMetaEnum>

namespace orvo::rtti {

QList<QMetaProperty> publishedProperties(const QMetaObject* meta) {
    QList<QMetaProperty> out;
    QStringList seen;
    for (const QMetaObject* m = meta; m && m != &QObject::staticMetaObject; m = m->superClass()) {
        for (int i = m->propertyOffset(); i < m->propertyCount(); ++i) {
            const QMetaProperty p = m->property(i);
            const QString name = QString::fromLatin1(p.name());
            if (seen.contains(name, Qt::CaseInsensitive))
                continue;
            seen << name;
            out << p;
        }
    }
    return out;
}

std::optional<QMetaProperty> findProperty(const QMetaObject* meta, const QString& name) {
    for (const QMetaProperty& p : publishedProperties(meta))
        if (QString::fromLatin1(p.name()).compare(name, Qt::CaseInsensitive) == 0)
            return p;
    return std::nullopt;
}

QString cleanNodeName(const QString& name) {
    QString out = name;
    if (out.startsWith(QLatin1String("__"))) {
        out = out.mid(2);
        out.replace(u'_', u' ');
    } else if (out.startsWith(u'_')) {
        out = out.mid(1);
    }
    out.replace(u' ', u'.');
    return out;
}

bool isObjectProperty(const QMetaProperty& property) {
    return property.metaType().flags().testFlag(QMetaType::PointerToQObject);
}

bool isEnumProperty(const QMetaProperty& property) {
    return property.isEnumType();
}

QString valueToString(const QMetaProperty& property, const QVariant& value) {
    if (property.isEnumType()) {
        const QMetaEnum e = property.enumerator();
        const char* key = e.valueToKey(value.toInt());
        return key ? QString::fromLatin1(key) : QString::number(value.toInt());
    }
    switch (property.metaType().id()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::Double:
    case QMetaType::Float:
        return regional::floatToStr(value.toDouble());
    case QMetaType::QDateTime:
        return regional::floatToStr(clock::toDays(value.toDateTime()));
    default:
        return value.toString();
    }
}

QString propertyValueAsString(const QObject* object, const QString& name) {
    if (!object)
        return {};
    const auto p = findProperty(object->metaObject(), name);
    return p ? valueToString(*p, p->read(object)) : QString();
}

void updateObject(QObject* object, const QStringList& names, const QVariantList& values) {
    if (!object || names.size() != values.size())
        return;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const auto p = findProperty(object->metaObject(), names[i]);
        if (!p)
            continue;
        QVariant v = values[i];
        switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::Bool:
        case QMetaType::Double:
        case QMetaType::QString:
            break;
        case QMetaType::QByteArray:
            v = codepage::decode(v.toByteArray());
            break;
        default:
            continue;
        }
        if (v.convert(p->metaType()))
            p->write(object, v);
    }
}

} // namespace orvo::rtti
