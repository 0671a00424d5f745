#pragma once
// Copies the delivery-area data of one Orvo database (or of a data file) into another. Every row
// is inserted as a new row; the identity the destination gives it is kept in the item (NewID,
// NewInvLink) and used by every later row that refers to it, so the links between streets, street
// names, suburbs, grid references and customers survive the copy.
#include "database/moDatabaseManager.h"
#include "moStreetsData.h"

#include <QStringList>
#include <functional>
#include <memory>

class TStreetShifter {
public:
    TStreetShifter();
    ~TStreetShifter();
    TStreetShifter(const TStreetShifter&) = delete;
    TStreetShifter& operator=(const TStreetShifter&) = delete;

    TStreetsDatastore* Datastore() const { return FDataStore.get(); }
    bool UseCustomers() const { return FUseCustomers; }
    void SetUseCustomers(bool AValue) { FUseCustomers = AValue; }
    int DestCompatibility() const { return FDestCompatibility; }

    // Sets up the connections whose string is not empty (and reads the destination's level).
    void Initialise(const QString& ASourceConnectionString, const QString& ADestinationConnectionString);
    // Replaces the lists by the source's rows (customers only when UseCustomers). A query that
    // fails empties every list and answers false with the table and the server's reason in AError.
    bool LoadData(QString* AError = nullptr);
    // Inserts every list into the destination in one transaction; messages go to ADebug. False when
    // it stopped or was not committed: then nothing of it was kept, and no item holds a new identity.
    bool InsertData(QStringList& ADebug);
    void Clear();

    // The statements as they are sent (OUTPUT clause on destinations above level 80).
    QString GridRefInsertSQL(const TGridRef& AItem) const;
    QString SuburbInsertSQL(const TSuburb& AItem) const;
    QString StreetNameInsertSQL(const TStreetNames& AItem) const;
    QString StreetInsertSQL(int AStreetNameID, const TStreet& AItem, int AGridRefID, int ASuburbID) const;
    // AStreetID: the street's new identity, or 0 or less for none (NULL).
    QString CustomerInsertSQL(const TCustomer& AItem, int AStreetID) const;
    // For tests: the level to build statements for.
    void SetDestCompatibility(int AValue) { FDestCompatibility = AValue; }
    // Called after each row the insert added, with the number of rows added so far: where tests
    // stop the server part-way.
    std::function<void(int ARows)> OnRowInserted;

private:
    int GetDestCompatibility();
    // The new identity, or -1 with the reason added to ADebug.
    int ExecuteInsert(const QString& AStatement, QStringList& ADebug);
    int InsertRow(const QString& AStatement, QStringList& ADebug);
    void InsertRows(QStringList& ADebug);
    void ForgetInserted();
    QString OutputClause(const char* AIdentityColumn) const;
    void InsertStreets(QStringList& ADebug);
    void InsertCustomers(QStringList& ADebug);

    std::unique_ptr<TStreetsDatastore> FDataStore;
    std::unique_ptr<TmoDBManager> FSourceDBManager;
    std::unique_ptr<TmoDBManager> FDestDBManager;
    bool FUseCustomers = false;
    int FDestCompatibility = 0;
    int FRowsInserted = 0;
};
