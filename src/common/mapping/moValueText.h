#pragma once
// The value-text table behind TmoRTTI: a value's kind decides how it is written as text and how
// text is parsed back into it. Shared by the XML mapper, the update routines and later by the
// row-to-object routines.
#include "mapping/moRTTI.h"

#include <QMetaEnum>
#include <optional>

// The Q_ENUM or Q_FLAG behind an enumeration or flags type, when it has one.
std::optional<QMetaEnum> moMetaEnumOf(QMetaType AType);

// What a conversion needs to know about a value: its kind, its type and its enumeration.
struct TmoValueType {
    TmoTypeKind Kind = TmoTypeKind::Record;
    QMetaType Type;
    std::optional<QMetaEnum> Enum;
};

TmoValueType moValueTypeOf(QMetaType AType);
TmoValueType moPropertyValueType(const QMetaProperty& AProperty);

QString moValueText(const QVariant& AValue, const TmoValueType& AType);
QString moValueText(const QVariant& AValue);

// The value that the text gives for a value of that type; ACurrent is returned when the text
// cannot be taken (unknown identifier, kinds that are not parsed). Raises orvo::Exception for a set
// member the enumeration does not know.
QVariant moValueFromText(const QString& AData, const QVariant& ACurrent, const TmoValueType& AType);
void moValueFromText(const QString& AData, QVariant& AValue);

// Property-level forms: the property's declared type decides (a variant property holds text).
QString moPropertyText(const QObject* AObject, const QMetaProperty& AProperty);
// Returns false when the property could not be stored.
bool moPropertyFromText(QObject* AObject, const QMetaProperty& AProperty, const QString& AData);

// Floating point in the general format with up to 15 significant digits and the regional decimal
// separator ("41324.7003533681", "1E20"), and its parser (false when the text is not a finite
// number): regional::floatToStr and regional::strToFloat under the names of this table.
QString moFormatFloat(double AValue);
bool moParseFloat(const QString& AText, double* AValue);
