#include "ReadOnlyQuery.h"

#include "platform/Exception.h"
#include "runtime/moLogging.h"

namespace {

constexpr int kSetupTimeout = 30;

// Opens the query's result set; false when the script ran and returned none.
bool openResultSet(orvo::db::TQuery& AQuery) {
    try {
        AQuery.Open();
        return true;
    } catch (const orvo::db::EProviderError&) {
        throw; // the server's own error
    } catch (const orvo::Exception& e) {
        if (e.Message() == QLatin1String("CommandText does not return a result set"))
            return false;
        throw;
    }
}

} // namespace

void TQueryCanceller::Cancel() {
    std::lock_guard lock(FLock);
    FCancelled = true;
    if (FConnection)
        FConnection->Cancel();
}

bool TQueryCanceller::Cancelled() const {
    std::lock_guard lock(FLock);
    return FCancelled;
}

void TQueryCanceller::Attach(orvo::db::TConnection* AConnection) {
    std::lock_guard lock(FLock);
    FConnection = AConnection;
}

TReadOnlyQuery::~TReadOnlyQuery() {
    Finish();
}

std::unique_ptr<TReadOnlyQuery> TReadOnlyQuery::Open(const QString& AConnectionString, const QString& AScript,
                                                     int ATimeout, QString* AError,
                                                     TQueryCanceller* ACanceller, bool* ANoResultSet) {
    std::unique_ptr<TReadOnlyQuery> result(new TReadOnlyQuery);
    result->FConnection = std::make_unique<orvo::db::TConnection>();
    result->FConnection->SetConnectionString(AConnectionString);
    // The canceller reaches the connection only while Open runs, never after it is let go.
    auto attach = [ACanceller](orvo::db::TConnection* AConnection) {
        if (ACanceller)
            ACanceller->Attach(AConnection);
    };
    attach(result->FConnection.get());
    try {
        // Whatever the script does happens inside this transaction; a failing statement aborts it.
        result->FConnection->Execute(
            QStringLiteral("SET XACT_ABORT ON SET IMPLICIT_TRANSACTIONS ON BEGIN TRANSACTION"),
            kSetupTimeout);
        auto query = std::make_unique<orvo::db::TQuery>(result->FConnection.get());
        query->CursorType = orvo::db::TQuery::TCursorType::ctOpenForwardOnly;
        query->ParamCheck = false; // the text goes to the server as typed
        query->CommandTimeout = ATimeout;
        query->SetSQL(AScript);
        if (ACanceller && ACanceller->Cancelled())
            throw orvo::Exception(QStringLiteral("The query was cancelled"));
        if (!openResultSet(*query)) {
            attach(nullptr);
            query.reset(); // the statement goes before the connection Finish closes
            if (ANoResultSet)
                *ANoResultSet = true;
            AError->clear();
            result->Finish();
            return nullptr;
        }
        result->FFields.clear();
        for (int i = 0; i < query->FieldCount(); ++i)
            result->FFields.push_back(query->FieldDef(i));
        result->FQuery = std::move(query);
        result->FCanceller.Attach(result->FConnection.get());
    } catch (const std::exception& e) {
        attach(nullptr);
        *AError = orvo::exceptionMessage(e);
        result->Finish();
        return nullptr;
    }
    attach(nullptr);
    return result;
}

int TReadOnlyQuery::Fetch(int AMaxRows, std::vector<QVariant>& ACells, const std::atomic<bool>* AStop) {
    if (!FQuery)
        return 0;
    int rows = 0;
    const int columns = FQuery->FieldCount();
    try {
        while (rows < AMaxRows && !FQuery->Eof() && !(AStop && AStop->load())) {
            for (int c = 0; c < columns; ++c)
                ACells.push_back(FQuery->Cell(c));
            ++rows; // kept when reading the next one fails: the error follows it
            FQuery->Next();
        }
    } catch (const std::exception& e) {
        // The failure a cancel causes is what the user asked for.
        if (!Cancelled()) {
            FFetchError = orvo::exceptionMessage(e);
            GlobalDebugOutput(QStringLiteral("[TReadOnlyQuery.Fetch] Error: %s"), FFetchError);
        }
        ACells.resize(ACells.size() - static_cast<size_t>(ACells.size() % static_cast<size_t>(columns)));
        Finish();
        return rows;
    }
    // A cancel that came between two driver calls ends the query all the same.
    if (FQuery->Eof() || Cancelled())
        Finish();
    return rows;
}

void TReadOnlyQuery::Finish() {
    if (!FConnection)
        return;
    FCanceller.Attach(nullptr);
    // Closing the cursor drops rows not read yet, so the rollback need not wait for them.
    FQuery.reset();
    try {
        if (FConnection->Connected())
            FConnection->Execute(QStringLiteral("IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION"), kSetupTimeout);
    } catch (const std::exception& e) {
        // A connection that cannot roll back is closed: the server rolls back what it held.
        GlobalDebugOutput(QStringLiteral("[TReadOnlyQuery.Finish] Error: %s"), orvo::exceptionMessage(e));
    }
    FConnection->Close();
    FConnection.reset();
}

QStringList TReadOnlyQuery::CatalogWords(const QString& AConnectionString) {
    QStringList words;
    orvo::db::TConnection connection;
    connection.SetConnectionString(AConnectionString);
    orvo::db::TQuery query(&connection);
    query.SetSQL(QStringLiteral("SELECT DISTINCT TABLE_NAME AS n FROM INFORMATION_SCHEMA.TABLES "
                                "UNION SELECT DISTINCT COLUMN_NAME FROM INFORMATION_SCHEMA.COLUMNS"));
    try {
        query.Open();
        for (; !query.Eof(); query.Next())
            words << query.Fields(0).AsString();
    } catch (const std::exception& e) {
        GlobalDebugOutput(QStringLiteral("[TReadOnlyQuery.CatalogWords] Error: %s"),
                          orvo::exceptionMessage(e));
    }
    return words;
}
