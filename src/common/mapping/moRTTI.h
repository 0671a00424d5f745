#pragma once
// Reflection over published properties (Qt's meta-object system) and the text form of values.
//
// A published property is a Q_PROPERTY whose STORED attribute is true (the default); one declared
// with STORED false is public: the update routines and moGetObjectPropertyValueAsString reach it,
// the XML mapper and the property caches do not. Properties are taken in declaration order, the
// class's own first, then those of its ancestors; QObject's own "objectName" never takes part.
//
// Kinds by property type: integers (int, uint, short, long, qlonglong, ...), text (QString, QChar,
// QByteArray in the code page), Boolean (bool), enumeration (a Q_ENUM), floating point (double,
// float), date-time (QDateTime, held as a day count since 30 December 1899), set (a Q_FLAG),
// variant (QVariant), object reference (a pointer to a QObject class) and any other type.
#include <QList>
#include <QMetaProperty>
#include <QObject>
#include <QString>
#include <QVariant>

enum class TmoTypeKind {
    Integer,
    Int64,
    Char,
    String,
    Boolean,
    Enumeration,
    Float,
    DateTime,
    Set,
    Variant,
    Object,
    Record,
    Array,
    Pointer
};

TmoTypeKind moTypeKind(QMetaType AType);

// The class name without namespace qualifiers ("orvo::TFoo" gives "TFoo").
QString moClassName(const QMetaObject* AClass);

// The properties of a class in declaration order, own class first, a re-declared name once (the
// descendant's). With APublishedOnly false the public (STORED false) properties are included too.
QList<QMetaProperty> moClassProperties(const QMetaObject* AClass, bool APublishedOnly = true);

// A property of the object found by name without regard to case (published or public).
bool moFindPropertyIgnoreCase(const QObject* AObject, const QString& AName, QMetaProperty* AProperty);
// The same by class, for a lookup made once before reading many instances.
bool moFindPropertyIgnoreCase(const QMetaObject* AClass, const QString& AName, QMetaProperty* AProperty);

// Stores a value through the property's setter; a day count is accepted for a date-time property.
bool moStoreProperty(QObject* AObject, const QMetaProperty& AProperty, const QVariant& AValue);

// The object a property references, or nullptr (also for properties of other kinds).
QObject* moReferencedObject(const QObject* AObject, const QMetaProperty& AProperty);

class TmoRTTI {
public:
    // The text of a value by its kind: integers as decimal digits, text as is, Booleans and
    // enumerations by identifier, floating point and date-times in the general format with up to
    // 15 significant digits and the regional decimal separator, sets as "[A,B]", a null variant as
    // "NULL", other kinds as a placeholder such as "(record)".
    static QString ValueToString(const QVariant& AValue);

    // Replaces the value by the one the text gives, parsed according to the value's current kind.
    // Numbers that do not parse give 0; an unknown Boolean or enumeration identifier leaves the
    // value as it was; an unknown set member raises orvo::Exception; other kinds are left as they are.
    static void ValueFromString(const QString& AData, QVariant& AValue);
};

// Element names.
QString RTTI_Clean_ClassName(const QString& AName);
QString RTTI_Clean_NodeName(const QString& AName);
QString moGetItemNodeName(const QObject* ACollection, const QString& ADefaultName);
QString moGetObjectNodeName(const QObject* AObject, const QString& ADefaultName);

// Reads one property (published or public, name without regard to case) as text: the value text
// above, "(variant)" for a variant, "(object)" for an object reference; empty when there is no
// property of that name.
QString moGetObjectPropertyValueAsString(const QObject* AObject, const QString& APropertyName);
// The same for a property already found (one of the object's class).
QString moGetObjectPropertyValueAsString(const QObject* AObject, const QMetaProperty& AProperty);
