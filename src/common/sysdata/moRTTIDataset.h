#pragma once
// Filling objects from the current row of a result set: each published property takes the
// column of its (cleaned) name, matched without regard to case (DatasetToObject) or exactly
// (moDatasetToObjectFast, with caches built once per result set). Also objects to SQL statements
// and result sets to comma-separated lines.
#include "database/Dataset.h"
#include "mapping/moRTTICache.h"
#include "mapping/moSortedStringList.h"
#include "sysdata/moCollection.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>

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

// The fields of a result set sorted by name (ordinal, case-sensitive), found by exact name.
class TmoDatasetFieldCache {
public:
    TmoDatasetFieldCache() = default;
    explicit TmoDatasetFieldCache(orvo::db::TQuery* ADataset) { SetDataset(ADataset); }

    orvo::db::TQuery* Dataset() const { return FDataset; }
    // Stores the set and replaces the entries by its fields.
    void SetDataset(orvo::db::TQuery* ADataset);
    int Count() const { return FFields.Count(); }
    const QString& Names(int AIndex) const { return FFields.Strings(AIndex); }
    // The field at a position of the sorted order, in the set's current row.
    orvo::db::TField Fields(int AIndex) const;
    // The field of exactly that name, case included.
    std::optional<orvo::db::TField> FindField(const QString& AFieldName) const;

private:
    orvo::db::TQuery* FDataset = nullptr;
    TmoSortedStringList<int> FFields; // name -> column index
};

// Fills the item from the current row with ready caches: each property takes the column whose
// name equals its cleaned name exactly, case included. A value that does not convert is logged and
// skipped.
void moDatasetToObjectFast(orvo::db::TQuery* ADataset, QObject* AItem,
                           const TmoDatasetFieldCache& AFieldCache,
                           const TmoObjectPropertyCache& APropertyCache);

// Called with each item just filled.
using TmoRTTIDatasetAfterItemAdded = std::function<void(QObject* ANewItem)>;

class TmoRTTIDataset {
public:
    // One new item per row of an open set, filled by moDatasetToObjectFast.
    static void CollectionPopulate(TCollectionBase* ACollection, orvo::db::TQuery* ADataset,
                                   const TmoRTTIDatasetAfterItemAdded& AAFterItemAdded = {});

    // "INSERT INTO [table] ( [a],[b] )  VALUES ( .. )", the properties in the cache's order, the
    // excluded names (and with AReturnIDValue the identity) left out; with AReturnIDValue the
    // batch ends with a select of the new identity under the identity column's name.
    static QString ObjectSQLInsert(const QObject* AObject, const QString& ATable, const QString& AExclude,
                                   bool AReturnIDValue, const QString& AIDField,
                                   const TmoRTTIObjectCache* FObjectCache = nullptr);
    static QString ObjectSQLUpdate(const QObject* AObject, const QString& ATable, const QString& AIDField,
                                   const QStringList& AFields);
    static QString ObjectSQLUpdate(const QObject* AObject, const QString& ATable, const QString& AIDField,
                                   const QStringList& AFields, const TmoRTTIObjectCache& AObjectCache);
    static QString ObjectSQLDelete(const QObject* AObject, const QString& ATable, const QString& AIDField,
                                   const TmoRTTIObjectCache* AObjectCache = nullptr);

    // The SQL literal of a value. Numbers always use '.', whatever the regional settings; text
    // holding letters outside ASCII is a national (N'') literal so that no code page narrows it.
    static QString ValueAsSQL(const QVariant& AValue);

    // Comma-separated lines, the fields sorted by name: a header and one line per row / one line
    // of name=value entries per row.
    static void DatasetToCSV(orvo::db::TQuery* ADataset, QStringList& AResult,
                             const TmoDatasetFieldCache* AFieldCache = nullptr);
    static void DatasetToCSNV(orvo::db::TQuery* ADataset, QStringList& AResult,
                              const TmoDatasetFieldCache* AFieldCache = nullptr);
};
