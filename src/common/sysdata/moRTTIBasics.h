#pragma once
// The few reflection steps the collection and row-to-object routines need, over Qt's meta-object
// system: published properties are the Q_PROPERTYs of the class and its ancestors (QObject's own
// objectName excluded), the class's own first. Names are matched without regard to case.
#include <QList>
#include <QMetaProperty>
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <optional>

namespace orvo::rtti {

// Own properties first, then those of each ancestor; a name met again further up is skipped.
QList<QMetaProperty> publishedProperties(const QMetaObject* meta);
std::optional<QMetaProperty> findProperty(const QMetaObject* meta, const QString& name);

// The property element/column name: "_Class" -> "Class"; "__A_B" -> "A.B"; spaces -> ".".
QString cleanNodeName(const QString& name);

bool isObjectProperty(const QMetaProperty& property);
bool isEnumProperty(const QMetaProperty& property);

// The generic text of a property value: digits, the text, "True"/"False", an enumeration's
// identifier, numbers in the regional general format, a date-time as its day count.
QString valueToString(const QMetaProperty& property, const QVariant& value);
QString propertyValueAsString(const QObject* object, const QString& name);

// Sets several properties at once (nothing happens when the lists differ in length). Values of
// integer, Boolean, floating-point and text kinds are taken over; others leave the property.
void updateObject(QObject* object, const QStringList& names, const QVariantList& values);

} // namespace orvo::rtti
