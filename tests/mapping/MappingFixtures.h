/*
 * Defines QObject classes whose Qt properties cover enums, flags, variants, characters, dates,
 * string lists, read-only object references and collections, so code that walks the meta-object
 * system has one case of each kind. TSample carries most kinds, with an owned string list and a
 * child that exists only once requested. TDerivedConfig re-declares a base property with a
 * converting setter. TTestCollection implements ImoMappableCollection over a vector of owned
 * items, and TCollectionOwner publishes such a collection through a read-only property.
 */
#pragma once
// Classes that exercise every property kind the mapper knows.
#include "mapping/moMappableCollection.h"
#include "mapping/moStringList.h"

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <vector>

class TSample : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Title MEMBER FTitle)
    Q_PROPERTY(TFailCases FailCase MEMBER FFailCase)
    Q_PROPERTY(QString Category MEMBER FCategory)
    Q_PROPERTY(int Count MEMBER FCount)
    Q_PROPERTY(qlonglong Big MEMBER FBig)
    Q_PROPERTY(bool Enabled MEMBER FEnabled)
    Q_PROPERTY(double Ratio MEMBER FRatio)
    Q_PROPERTY(QDateTime When MEMBER FWhen)
    Q_PROPERTY(TOptions Options READ Options WRITE SetOptions)
    Q_PROPERTY(QVariant Extra MEMBER FExtra)
    Q_PROPERTY(QChar Letter MEMBER FLetter)
    Q_PROPERTY(QString _Class MEMBER FClass)
    Q_PROPERTY(TStringList* SqlQuery READ SqlQuery)
    Q_PROPERTY(TSample* Child READ Child)
    Q_PROPERTY(QStringList Tags MEMBER FTags)
    Q_PROPERTY(bool Hidden MEMBER FHidden STORED false)

public:
    enum TFailCases { fcNone, fcWarning, fcError };
    Q_ENUM(TFailCases)
    enum TOption { optA = 1, optB = 2, optC = 4 };
    // TOptions is a QFlags over TOption; 1, 2 and 4 are distinct bits, so optA | optC holds 5.
    Q_DECLARE_FLAGS(TOptions, TOption)
    Q_FLAG(TOptions)

    explicit TSample(QObject* AParent = nullptr) : QObject(AParent), FSqlQuery(new TStringList(this)) {}

    TOptions Options() const { return FOptions; }
    void SetOptions(TOptions AValue) { FOptions = AValue; }
    // SqlQuery has only a READ accessor; the list is made in the constructor with this object as
    // Qt parent, so it is never null and is deleted with it.
    TStringList* SqlQuery() const { return FSqlQuery; }
    // Returns nullptr until MakeChild has been called.
    TSample* Child() const { return FChild; }
    // The referenced child is created on demand, so "not set" can be tested too.
    TSample* MakeChild() {
        if (!FChild)
            FChild = new TSample(this);
        return FChild;
    }

    QString FTitle;
    TFailCases FFailCase = fcNone;
    QString FCategory;
    int FCount = 0;
    qlonglong FBig = 0;
    bool FEnabled = false;
    double FRatio = 0;
    QDateTime FWhen;
    TOptions FOptions;
    QVariant FExtra;
    QChar FLetter;
    QString FClass;
    QStringList FTags;
    // Backs Hidden, the only property in this class declared STORED false.
    bool FHidden = false;

private:
    TStringList* FSqlQuery;
    TSample* FChild = nullptr;
};
Q_DECLARE_OPERATORS_FOR_FLAGS(TSample::TOptions)

// Root element naming and the property order of a derived class.
class TAnalysisConfig : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Title MEMBER FTitle)
    Q_PROPERTY(QString Category MEMBER FCategory)
public:
    using QObject::QObject;
    QString FTitle;
    QString FCategory;
};

class TDerivedConfig : public TAnalysisConfig {
    Q_OBJECT
    Q_PROPERTY(int Zeta MEMBER FZeta)
    Q_PROPERTY(QString Title READ Title WRITE SetTitle) // re-declared: the descendant's wins
public:
    using TAnalysisConfig::TAnalysisConfig;
    QString Title() const { return FTitle; }
    // Upper-cases on write, so setting "abc" through the property stores "ABC" in the inherited
    // FTitle.
    void SetTitle(const QString& AValue) { FTitle = AValue.toUpper(); }
    int FZeta = 0;
};

class TmoTestItem : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Item MEMBER FItem)
    Q_PROPERTY(int Value MEMBER FValue)
public:
    using QObject::QObject;
    QString FItem;
    int FValue = 0;
};

class TTestCollection : public QObject, public ImoMappableCollection {
    Q_OBJECT
    Q_PROPERTY(QString Caption MEMBER FCaption)
public:
    using QObject::QObject;
    const QMetaObject* ItemClass() const override { return &TmoTestItem::staticMetaObject; }
    int ItemCount() const override { return static_cast<int>(FItems.size()); }
    // at() throws std::out_of_range for an index outside 0 to ItemCount() - 1.
    QObject* ItemAt(int AIndex) const override { return FItems.at(static_cast<size_t>(AIndex)).get(); }
    void ClearItems() override { FItems.clear(); }
    QObject* AppendItem() override {
        // Items are owned by the vector rather than a Qt parent, so ClearItems deletes them.
        FItems.push_back(std::make_unique<TmoTestItem>());
        return FItems.back().get();
    }
    TmoTestItem* Add(const QString& AItem, int AValue) {
        // The cast holds because AppendItem always creates a TmoTestItem.
        auto* item = static_cast<TmoTestItem*>(AppendItem());
        item->FItem = AItem;
        item->FValue = AValue;
        return item;
    }
    TmoTestItem* At(int AIndex) const { return FItems.at(static_cast<size_t>(AIndex)).get(); }

    QString FCaption;

private:
    std::vector<std::unique_ptr<TmoTestItem>> FItems;
};

// A collection published by an owner, as settings objects publish theirs.
class TCollectionOwner : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Name MEMBER FName)
    Q_PROPERTY(TTestCollection* Items READ Items)
public:
    explicit TCollectionOwner(QObject* AParent = nullptr)
        : QObject(AParent), FItems(new TTestCollection(this)) {}
    // Made in the constructor with this object as parent, so never null; the property has no
    // setter, so callers fill the collection in place.
    TTestCollection* Items() const { return FItems; }
    QString FName;

private:
    TTestCollection* FItems;
};
