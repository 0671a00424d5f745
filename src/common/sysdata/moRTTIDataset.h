#pragma once
// Filling objects from the current row of a result set: each published property takes the
// column of its (cleaned) name, matched without regard to case.
#include "database/Dataset.h"
#include "sysdata/moCollection.h"

#include <QObject>
#include <QString>
#include <QVariant>

// Converts the text to a value of the kind the value already has. An integer value with a text
// that is not a number raises; a kind that cannot take text is left unchanged. For an enumeration
// pass its QMetaEnum (Booleans need none).
void RTTI_Set_Value_DB(const QString& AData, QVariant& AValue, const QMetaEnum* AEnum = nullptr);

// The field's text by its type ("0" for a null number or date; dates as day counts), handed to
// RTTI_Set_Value_DB.
QString moFieldText(const orvo::db::TField& AField);
void SetValueFromField(const orvo::db::TField& AField, QVariant& AValue, const QMetaEnum* AEnum = nullptr);

// Fills the item from the current row; errors reach the caller.
void DatasetToObject(QObject* AItem, orvo::db::TQuery* ADataSet);
// One new item per row from the first, each filled by DatasetToObject.
void DatasetToCollection(TCollectionBase* ACollection, orvo::db::TQuery* ADataSet);
