#pragma once
// Settings objects over the product's [SysData] table: each settings property is a TGenericValue
// that carries a SysData item name and a default. A class lists its attributes in a table
// (SysDataAttributes) in declaration order; construction maps item names to property names,
// Initialise applies the defaults and Populate overwrites them with the rows of one class.
#include "sysdata/moCollection.h"
#include "sysdata/moGenericValue.h"

#include <QHash>
#include <QList>
#include <QMetaProperty>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

class TmoDBManager;

// The kind of a setting; recorded, not used by any conversion.
enum class TSysDataKind { tkUString, tkEnumeration };

struct SysDataAttribute {
    QString Item;
    QString DefaultValue;
    TSysDataKind ItemType = TSysDataKind::tkUString;
};

// One entry of a class's attribute table.
struct SysDataProperty {
    const char* Property;
    SysDataAttribute Attribute;
};

// SysData item name -> property name, compared exactly (case-sensitive).
using TSysDataDictionary = QHash<QString, QString>;

// One row of [SysData].
class TmoSysDataCollectionItem : public TmoCollectionItem {
    Q_OBJECT
    Q_PROPERTY(QString _Class READ _Class WRITE Set_Class)
    Q_PROPERTY(QString Item READ Item WRITE SetItem)
    Q_PROPERTY(QString Value READ Value WRITE SetValue)
    Q_PROPERTY(QString Value2 READ Value2 WRITE SetValue2)
public:
    Q_INVOKABLE explicit TmoSysDataCollectionItem(TCollectionBase* Collection = nullptr)
        : TmoCollectionItem(Collection) {}
    QString _Class() const { return F_Class; }
    void Set_Class(const QString& v) { F_Class = v; }
    QString Item() const { return FItem; }
    void SetItem(const QString& v) { FItem = v; }
    QString Value() const { return FValue; }
    void SetValue(const QString& v) { FValue = v; }
    QString Value2() const { return FValue2; }
    void SetValue2(const QString& v) { FValue2 = v; }

private:
    QString F_Class, FItem, FValue, FValue2;
};

using TmoSysDataCollection = TCollection<TmoSysDataCollectionItem>;

class TSysDataObject : public QObject {
    Q_OBJECT
public:
    explicit TSysDataObject(QObject* parent = nullptr);
    ~TSysDataObject() override;

    TmoDBManager* DBManager() const { return FDBManager; }
    void SetDBManager(TmoDBManager* value) { FDBManager = value; }
    TmoSysDataCollection* SysDataCollection() const { return FSysDataCollection.get(); }
    const TSysDataDictionary& Dictionary() const { return FDictionary; }

    // Every attributed property takes its default.
    void Initialise();
    // Reads the rows of the class; raises "Dataset is not active" when the query fails.
    void Populate(const QString& AClass);
    // Sets the property that holds the item (exact name); unknown items and errors are ignored.
    void SetProp(const QString& ADBItem, const QString& ADBValue);
    std::optional<SysDataAttribute> GetSysDatAttr(const QMetaProperty& AProperty) const;

protected:
    // The class's attribute table, in declaration order.
    virtual QList<SysDataProperty> SysDataAttributes() const { return {}; }
    // Called by the most-derived constructor once its value fields exist: fills the dictionary
    // (an item declared twice is an error of the class and makes construction fail).
    void BuildDictionary();
    TGenericValue* ValueOf(const QString& APropertyName) const;

private:
    TmoDBManager* FDBManager = nullptr;
    std::unique_ptr<TmoSysDataCollection> FSysDataCollection;
    TSysDataDictionary FDictionary;
};
