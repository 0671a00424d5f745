#pragma once
// The delivery-area data of one Orvo database in memory: one item class per table (its published
// properties are the table's columns, named exactly as the source's columns, and the elements of
// the data file), one tracked list per table with an index by primary key, and the container of
// the five lists that saves them to, and loads them from, a data file.
//
// NewID holds the identifier the destination database gave the row: 0 until the street shifter
// has tried to insert it, -1 when the insert was not made or failed.
#include "moCustomerData.h"
#include "moKeyedList.h"

#include <QDateTime>
#include <QObject>

class TGridRef : public TmoAdvCollectionItem {
    Q_OBJECT
    Q_PROPERTY(int ID READ ID WRITE SetID)
    Q_PROPERTY(QString GridRef READ GridRef WRITE SetGridRef)
    Q_PROPERTY(bool Deliver READ Deliver WRITE SetDeliver)
    Q_PROPERTY(QDateTime TravelTime READ TravelTime WRITE SetTravelTime)
    Q_PROPERTY(double DelivChg READ DelivChg WRITE SetDelivChg)
public:
    Q_INVOKABLE explicit TGridRef(TCollectionBase* Collection = nullptr);
    int PrimaryKey() const { return FID; }
    int InsertedID() const { return NewID; }

    bool Deliver() const { return FDeliver; }
    void SetDeliver(bool AValue) { FDeliver = AValue; }
    const QString& GridRef() const { return FGridRef; }
    void SetGridRef(const QString& AValue) { FGridRef = AValue; }
    int ID() const { return FID; }
    void SetID(int AValue) { FID = AValue; }
    double DelivChg() const { return FDelivChg; }
    void SetDelivChg(double AValue) { FDelivChg = AValue; }
    const QDateTime& TravelTime() const { return FTravelTime; }
    void SetTravelTime(const QDateTime& AValue) { FTravelTime = AValue; }
    int NewID = 0;

private:
    bool FDeliver = false;
    QString FGridRef;
    int FID = 0;
    double FDelivChg = 0;
    QDateTime FTravelTime;
};

class TSuburb : public TmoAdvCollectionItem {
    Q_OBJECT
    Q_PROPERTY(int ID READ ID WRITE SetID)
    Q_PROPERTY(QString SUBURB READ SUBURB WRITE SetSUBURB)
    Q_PROPERTY(QString POSTCODE READ POSTCODE WRITE SetPOSTCODE)
public:
    Q_INVOKABLE explicit TSuburb(TCollectionBase* Collection = nullptr);
    int PrimaryKey() const { return FID; }
    int InsertedID() const { return NewID; }

    int ID() const { return FID; }
    void SetID(int AValue) { FID = AValue; }
    const QString& POSTCODE() const { return FPostCode; }
    void SetPOSTCODE(const QString& AValue) { FPostCode = AValue; }
    const QString& SUBURB() const { return FSuburb; }
    void SetSUBURB(const QString& AValue) { FSuburb = AValue; }
    int NewID = 0;

private:
    int FID = 0;
    QString FPostCode;
    QString FSuburb;
};

class TStreetNames : public TmoAdvCollectionItem {
    Q_OBJECT
    Q_PROPERTY(int ID READ ID WRITE SetID)
    Q_PROPERTY(QString STREET READ STREET WRITE SetSTREET)
public:
    Q_INVOKABLE explicit TStreetNames(TCollectionBase* Collection = nullptr);
    int PrimaryKey() const { return FID; }
    int InsertedID() const { return NewID; }

    const QString& STREET() const { return FStreet; }
    void SetSTREET(const QString& AValue) { FStreet = AValue; }
    int ID() const { return FID; }
    void SetID(int AValue) { FID = AValue; }
    int NewID = 0;

private:
    QString FStreet;
    int FID = 0;
};

class TStreet : public TmoAdvCollectionItem {
    Q_OBJECT
    Q_PROPERTY(int ID READ ID WRITE SetID)
    Q_PROPERTY(int StreetRef READ StreetRef WRITE SetStreetRef)
    Q_PROPERTY(int UPPERBOUND READ UPPERBOUND WRITE SetUPPERBOUND)
    Q_PROPERTY(int LOWERBOUND READ LOWERBOUND WRITE SetLOWERBOUND)
    Q_PROPERTY(int GridRefLink READ GridRefLink WRITE SetGridRefLink)
    Q_PROPERTY(QString GRIDREF READ GRIDREF WRITE SetGRIDREF)
    Q_PROPERTY(int SuburbRef READ SuburbRef WRITE SetSuburbRef)
    Q_PROPERTY(int Conflict READ Conflict WRITE SetConflict)
public:
    Q_INVOKABLE explicit TStreet(TCollectionBase* Collection = nullptr);
    int PrimaryKey() const { return FID; }
    int InsertedID() const { return NewID; }

    const QString& GRIDREF() const { return FGridRef; }
    void SetGRIDREF(const QString& AValue) { FGridRef = AValue; }
    int LOWERBOUND() const { return FLowerBound; }
    void SetLOWERBOUND(int AValue) { FLowerBound = AValue; }
    int Conflict() const { return FConflict; }
    void SetConflict(int AValue) { FConflict = AValue; }
    int SuburbRef() const { return FSuburbRef; }
    void SetSuburbRef(int AValue) { FSuburbRef = AValue; }
    int GridRefLink() const { return FGridRefLink; }
    void SetGridRefLink(int AValue) { FGridRefLink = AValue; }
    int UPPERBOUND() const { return FUpperBound; }
    void SetUPPERBOUND(int AValue) { FUpperBound = AValue; }
    int ID() const { return FID; }
    void SetID(int AValue) { FID = AValue; }
    int StreetRef() const { return FStreetRef; }
    void SetStreetRef(int AValue) { FStreetRef = AValue; }
    int NewID = 0;

private:
    QString FGridRef;
    int FLowerBound = 0;
    int FConflict = 0;
    int FSuburbRef = 0;
    int FGridRefLink = 0;
    int FUpperBound = 0;
    int FID = 0;
    int FStreetRef = 0;
};

class TGridRefList : public TIDKeyedList<TGridRef> {
    Q_OBJECT
public:
    explicit TGridRefList(QObject* AParent = nullptr);
};
class TSuburbList : public TIDKeyedList<TSuburb> {
    Q_OBJECT
public:
    explicit TSuburbList(QObject* AParent = nullptr);
};
class TStreetNamesList : public TIDKeyedList<TStreetNames> {
    Q_OBJECT
public:
    explicit TStreetNamesList(QObject* AParent = nullptr);
};
class TStreetList : public TIDKeyedList<TStreet> {
    Q_OBJECT
public:
    explicit TStreetList(QObject* AParent = nullptr);
};

template <>
struct AdvCollectionAttribute<TGridRefList> {
    static TmoAdvCollectionProps Props() { return AdvCollectionProps("ID", "GridRef", "ID", ""); }
};
template <>
struct DBPopulateAttribute<TGridRefList> {
    static TmoDBPopulateProps Props() { return DBPopulateProps("ID", "", ""); }
};
template <>
struct AdvCollectionAttribute<TSuburbList> {
    static TmoAdvCollectionProps Props() { return AdvCollectionProps("ID", "Suburb", "ID", ""); }
};
template <>
struct DBPopulateAttribute<TSuburbList> {
    static TmoDBPopulateProps Props() { return DBPopulateProps("ID", "", ""); }
};
template <>
struct AdvCollectionAttribute<TStreetNamesList> {
    static TmoAdvCollectionProps Props() { return AdvCollectionProps("ID", "StreetNames", "ID", ""); }
};
template <>
struct DBPopulateAttribute<TStreetNamesList> {
    static TmoDBPopulateProps Props() { return DBPopulateProps("ID", "", ""); }
};
template <>
struct AdvCollectionAttribute<TStreetList> {
    static TmoAdvCollectionProps Props() { return AdvCollectionProps("ID", "Street", "ID", ""); }
};
template <>
struct DBPopulateAttribute<TStreetList> {
    static TmoDBPopulateProps Props() { return DBPopulateProps("ID", "", ""); }
};

// The five lists; saved as the data file with the element order GridRefList, SuburbList,
// StreetNamesList, StreetsLists, CustomerList.
class TStreetsDatastore : public QObject {
    Q_OBJECT
    Q_PROPERTY(TGridRefList* GridRefList READ GridRefList)
    Q_PROPERTY(TSuburbList* SuburbList READ SuburbList)
    Q_PROPERTY(TStreetNamesList* StreetNamesList READ StreetNamesList)
    Q_PROPERTY(TStreetList* StreetsLists READ StreetsLists)
    Q_PROPERTY(TCustomerList* CustomerList READ CustomerList)
public:
    explicit TStreetsDatastore(QObject* AParent = nullptr);
    ~TStreetsDatastore() override;

    TGridRefList* GridRefList() const { return FGridRefList; }
    TSuburbList* SuburbList() const { return FSuburbList; }
    TStreetNamesList* StreetNamesList() const { return FStreetNamesList; }
    TStreetList* StreetsLists() const { return FStreetsList; }
    TCustomerList* CustomerList() const { return FCustomerList; }

    // Empties the five lists and their indexes.
    void Clear();
    // Raises orvo::Exception when the file cannot be read or is not well-formed XML; no list
    // changes then.
    void LoadFromFile(const QString& AFilename);
    // Raises orvo::Exception when the file cannot be written; an old file stays whole then.
    void SaveToFile(const QString& AFilename) const;
    void RebuildIndexes();

private:
    // Owned through Qt parenthood (children of the container).
    TStreetList* FStreetsList;
    TSuburbList* FSuburbList;
    TStreetNamesList* FStreetNamesList;
    TGridRefList* FGridRefList;
    TCustomerList* FCustomerList;
};
