#include "moStreetShifter.h"

#include "database/moReconnect.h"
#include "sysdata/moRTTIDataset.h"

namespace {

// Text literal with inner quotes doubled (a national literal where the text leaves ASCII).
QString sqlText(const QString& AText) {
    return TmoRTTIDataset::ValueAsSQL(QVariant(AText));
}

QString sqlBool(bool AValue) {
    return AValue ? QStringLiteral("1") : QStringLiteral("0");
}

const QString kCrLf = QStringLiteral("\r\n");

} // namespace

TStreetShifter::TStreetShifter()
    : FDataStore(std::make_unique<TStreetsDatastore>()), FSourceDBManager(std::make_unique<TmoDBManager>()),
      FDestDBManager(std::make_unique<TmoDBManager>()) {}

TStreetShifter::~TStreetShifter() = default;

void TStreetShifter::Initialise(const QString& ASourceConnectionString,
                                const QString& ADestinationConnectionString) {
    if (!ASourceConnectionString.isEmpty()) {
        FSourceDBManager->SetConnectionString(ASourceConnectionString);
        FSourceDBManager->Initialise();
        FSourceDBManager->Connect(true);
    }
    if (!ADestinationConnectionString.isEmpty()) {
        FDestDBManager->SetConnectionString(ADestinationConnectionString);
        FDestDBManager->Initialise();
        FDestDBManager->Connect(true);
        FDestCompatibility = GetDestCompatibility();
    }
}

int TStreetShifter::GetDestCompatibility() {
    const QVariant name =
        FDestDBManager->GetValue(QStringLiteral("SELECT DB_NAME() AS [Name]"), QStringLiteral("Name"));
    if (!name.isValid() || name.isNull())
        return 80;
    TmoDBManager::TQueryPtr set;
    if (!FDestDBManager->OpenQuery(
            QStringLiteral("select cmptlevel from master.dbo.sysdatabases where name = %1")
                .arg(sqlText(name.toString())),
            set, true))
        return 80;
    return set->IsEmpty() ? 0 : set->Fields(0).AsInteger();
}

void TStreetShifter::Clear() {
    FDataStore->Clear();
}

bool TStreetShifter::LoadData(QString* AError) {
    FDataStore->Clear();
    // Half a load would be saved or inserted as if it were the source's data: all or nothing.
    const std::pair<TmoAdvCollectionBase*, const char*> lists[] = {
        {FDataStore->SuburbList(), "Suburb"},
        {FDataStore->GridRefList(), "GridRef"},
        {FDataStore->StreetNamesList(), "StreetNames"},
        {FDataStore->StreetsLists(), "Street"},
        {FUseCustomers ? FDataStore->CustomerList() : nullptr, "Customer"},
    };
    for (const auto& [list, table] : lists) {
        if (!list || list->SimplePopulate(FSourceDBManager.get()))
            continue;
        if (AError)
            *AError = QStringLiteral("The table %1 could not be read from the source database: %2")
                          .arg(QLatin1String(table), FSourceDBManager->ConnectionError());
        FDataStore->Clear();
        return false;
    }
    return true;
}

QString TStreetShifter::OutputClause(const char* AIdentityColumn) const {
    if (FDestCompatibility <= 80)
        return {};
    return QStringLiteral("OUTPUT [Inserted].[%1] ").arg(QLatin1String(AIdentityColumn));
}

namespace {
// The destination's session ended during the insert: nothing more is sent.
struct EDestinationLost {
    QString Reason;
};
} // namespace

int TStreetShifter::ExecuteInsert(const QString& AStatement, QStringList& ADebug) {
    const int id = InsertRow(AStatement, ADebug);
    if (id == -1 && moSessionLost(*FDestDBManager))
        throw EDestinationLost{FDestDBManager->ConnectionError()};
    if (id != -1 && OnRowInserted)
        OnRowInserted(++FRowsInserted);
    return id;
}

int TStreetShifter::InsertRow(const QString& AStatement, QStringList& ADebug) {
    try {
        // Older servers have no OUTPUT clause: the identity of the row just inserted comes from the
        // select in the same batch (the batch fails as a whole when the insert does).
        const QString batch = FDestCompatibility > 80
                                  ? AStatement
                                  : AStatement + kCrLf + QStringLiteral("SELECT SCOPE_IDENTITY()");
        TmoDBManager::TQueryPtr set;
        if (!FDestDBManager->OpenQuery(batch, set, false)) {
            ADebug << QStringLiteral("Error: ") + FDestDBManager->ConnectionError();
            return -1;
        }
        if (set->IsEmpty() || set->FieldCount() == 0 || set->Fields(0).IsNull()) {
            ADebug << QStringLiteral("Error: the insert returned no identity");
            return -1;
        }
        return set->Fields(0).AsInteger();
    } catch (const std::exception& e) {
        ADebug << QStringLiteral("Except Error: ") + QString::fromUtf8(e.what());
        return -1;
    }
}

QString TStreetShifter::GridRefInsertSQL(const TGridRef& AItem) const {
    return QStringLiteral(
               "INSERT INTO [GridRef] ( [GridRef], [Deliver], [TravelTime], [DelivChg] ) %1 %2 VALUES ( "
               "%3, %4, %5, %6 ) ")
        .arg(OutputClause("ID"), kCrLf, sqlText(AItem.GridRef()), sqlBool(AItem.Deliver()),
             TmoRTTIDataset::ValueAsSQL(AItem.TravelTime()), QString::number(AItem.DelivChg(), 'f', 2));
}

QString TStreetShifter::SuburbInsertSQL(const TSuburb& AItem) const {
    return QStringLiteral("INSERT INTO [Suburb] ( [Suburb], [PostCode] ) %1 %2 VALUES ( %3, %4 ) ")
        .arg(OutputClause("ID"), kCrLf, sqlText(AItem.SUBURB()), sqlText(AItem.POSTCODE()));
}

QString TStreetShifter::StreetNameInsertSQL(const TStreetNames& AItem) const {
    return QStringLiteral("INSERT INTO [StreetNames] ( [Street] ) %1 %2 VALUES ( %3 ) ")
        .arg(OutputClause("ID"), kCrLf, sqlText(AItem.STREET()));
}

QString TStreetShifter::StreetInsertSQL(int AStreetNameID, const TStreet& AItem, int AGridRefID,
                                        int ASuburbID) const {
    return QStringLiteral("INSERT INTO [Street] ( [StreetRef], [UpperBound], [LowerBound],\r\n"
                          "[GridRefLink], [SuburbRef], [Conflict] ) %1\r\n"
                          "VALUES ( %2, %3, %4, %5, %6, %7 )")
        .arg(OutputClause("ID"), QString::number(AStreetNameID), QString::number(AItem.UPPERBOUND()),
             QString::number(AItem.LOWERBOUND()), QString::number(AGridRefID), QString::number(ASuburbID),
             QString::number(AItem.Conflict()));
}

QString TStreetShifter::CustomerInsertSQL(const TCustomer& AItem, int AStreetID) const {
    // The customer table's identity column is InvLink, so that is what the insert outputs.
    return QStringLiteral("INSERT INTO [Customer] ( [Telephone], [Fax], [EmailAddress], [LastName],\r\n"
                          "[FirstName], [Flat], [Address2], [StreetNo],\r\n"
                          "[StreetLink], [Descriptn], [Hoax], [Notes],\r\n"
                          "[Active], [Cell], [ReceiveEmail], [ReceiveSMS] )\r\n"
                          "%1\r\n"
                          "VALUES ( %2, %3, %4, %5,\r\n"
                          "%6, %7, %8, %9,\r\n")
               .arg(OutputClause("InvLink"), sqlText(AItem.TELEPHONE()), sqlText(AItem.FAX()),
                    sqlText(AItem.emailAddress()), sqlText(AItem.LASTNAME()), sqlText(AItem.FIRSTNAME()),
                    sqlText(AItem.FLAT()), sqlText(AItem.ADDRESS2()), sqlText(AItem.STREETNO())) +
           QStringLiteral("%1, %2, %3, %4,\r\n"
                          "%5, %6, %7, %8 )")
               .arg(AStreetID > 0 ? QString::number(AStreetID) : QStringLiteral("NULL"),
                    sqlText(AItem.DESCRIPTN()), sqlBool(AItem.HOAX()), sqlText(AItem.NOTES()),
                    sqlBool(AItem.ACTIVE()), sqlText(AItem.Cell()), sqlBool(AItem.ReceiveEmail()),
                    sqlBool(AItem.ReceiveSMS()));
}

bool TStreetShifter::InsertData(QStringList& ADebug) {
    // One transaction for the whole insert: an insert that stops part-way (the server dies, the
    // connection drops) leaves the destination as it was, and running it again adds every row once
    // instead of adding the rows that arrived the first time a second time.
    // A session that the server ended since (it restarted, say) is opened again.
    moReconnectIfLost(*FDestDBManager);
    if (!FDestDBManager->ExecQuery(QStringLiteral("BEGIN TRANSACTION"))) {
        ADebug << QStringLiteral("Error: the insert could not start: ") + FDestDBManager->ConnectionError();
        return false;
    }
    FRowsInserted = 0;
    try {
        InsertRows(ADebug);
    } catch (const EDestinationLost& e) {
        ForgetInserted();
        ADebug << QStringLiteral("Error: the connection to the destination database was lost during the "
                                 "insert: %1. Nothing of this insert was kept (the server rolls back an "
                                 "unfinished insert); please run the insert again")
                      .arg(e.Reason);
        return false;
    }
    if (!FDestDBManager->ExecQuery(QStringLiteral("COMMIT TRANSACTION"))) {
        ForgetInserted();
        ADebug << QStringLiteral("Error: the insert could not be committed, nothing of it was kept: ") +
                      FDestDBManager->ConnectionError();
        FDestDBManager->ExecQuery(QStringLiteral("IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION"));
        return false;
    }
    return true;
}

void TStreetShifter::InsertRows(QStringList& ADebug) {
    for (TGridRef* item : *FDataStore->GridRefList())
        item->NewID = ExecuteInsert(GridRefInsertSQL(*item), ADebug);
    for (TSuburb* item : *FDataStore->SuburbList())
        item->NewID = ExecuteInsert(SuburbInsertSQL(*item), ADebug);
    // The street name trigger refuses an insert with an output clause.
    FDestDBManager->ExecQuery(QStringLiteral("ALTER TABLE [StreetNames] DISABLE TRIGGER [AddStreetName]"));
    for (TStreetNames* item : *FDataStore->StreetNamesList())
        item->NewID = ExecuteInsert(StreetNameInsertSQL(*item), ADebug);
    FDestDBManager->ExecQuery(QStringLiteral("ALTER TABLE [StreetNames] ENABLE TRIGGER [AddStreetName]"));
    InsertStreets(ADebug);
    if (FUseCustomers)
        InsertCustomers(ADebug);
}

void TStreetShifter::ForgetInserted() {
    const auto forget = [](auto* AList) {
        for (auto* item : *AList)
            item->NewID = -1;
    };
    forget(FDataStore->GridRefList());
    forget(FDataStore->SuburbList());
    forget(FDataStore->StreetNamesList());
    forget(FDataStore->StreetsLists());
    for (TCustomer* customer : *FDataStore->CustomerList())
        customer->NewInvLink = -1;
}

void TStreetShifter::InsertStreets(QStringList& ADebug) {
    for (TStreet* street : *FDataStore->StreetsLists()) {
        street->NewID = -1;
        const TGridRef* grid = FDataStore->GridRefList()->Find(street->GridRefLink());
        const TSuburb* suburb = FDataStore->SuburbList()->Find(street->SuburbRef());
        const TStreetNames* name = FDataStore->StreetNamesList()->Find(street->StreetRef());
        // A street whose links did not all arrive is skipped: it would point at the wrong rows.
        if (!grid || !suburb || !name || grid->NewID == -1 || suburb->NewID == -1 || name->NewID == -1)
            continue;
        street->NewID =
            ExecuteInsert(StreetInsertSQL(name->NewID, *street, grid->NewID, suburb->NewID), ADebug);
    }
}

void TStreetShifter::InsertCustomers(QStringList& ADebug) {
    for (TCustomer* customer : *FDataStore->CustomerList()) {
        customer->NewInvLink = -1;
        int streetID = 0;
        if (customer->StreetLink() > 0) {
            const TStreet* street = FDataStore->StreetsLists()->Find(customer->StreetLink());
            if (!street) {
                ADebug << QStringLiteral("Could not find Street: %1").arg(customer->StreetLink());
                continue;
            }
            if (street->NewID == -1) {
                ADebug << QStringLiteral("Street was not added: %1").arg(customer->StreetLink());
                continue;
            }
            streetID = street->NewID;
        }
        customer->NewInvLink = ExecuteInsert(CustomerInsertSQL(*customer, streetID), ADebug);
    }
}
