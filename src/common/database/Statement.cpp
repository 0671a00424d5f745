#include "database/Statement.h"

namespace orvo::db {
namespace {

bool fatalState(const QString& state) {
    return state.startsWith(QLatin1String("08")) || state.startsWith(QLatin1String("HYT"));
}

} // namespace

StatementRun::~StatementRun() {
    Close();
}

void StatementRun::Close() {
    if (FStmt) {
        SQLFreeStmt(FStmt.get(), SQL_CLOSE);
        FStmt.reset();
    }
}

bool StatementRun::check(SQLRETURN rc) {
    if (rc == SQL_SUCCESS || rc == SQL_NEED_DATA)
        return true;
    const qsizetype before = FErrors->size();
    if (rc != SQL_INVALID_HANDLE)
        collectDiagnostics(SQL_HANDLE_STMT, FStmt.get(), *FErrors);
    if (rc == SQL_SUCCESS_WITH_INFO || rc == SQL_NO_DATA)
        return true;
    FHadError = true;
    if (rc == SQL_INVALID_HANDLE || FErrors->size() == before)
        FFatal = true; // nothing to say means nothing more to read
    for (qsizetype i = before; i < FErrors->size(); ++i)
        if (fatalState(FErrors->at(i).SQLState))
            FFatal = true;
    return false;
}

bool StatementRun::Execute(const QString& text) {
    const SQLRETURN rc = SQLExecDirectW(FStmt.get(), const_cast<SQLWCHAR*>(wide(text)), SQL_NTS);
    const bool ok = check(rc);
    return ok;
}

bool StatementRun::MoreResults() {
    if (FFatal || !FStmt)
        return false;
    const SQLRETURN rc = SQLMoreResults(FStmt.get());
    if (rc == SQL_NO_DATA) {
        check(rc); // information that arrived with the end of the batch
        return false;
    }
    check(rc);
    return !FFatal;
}

int StatementRun::ColumnCount() {
    SQLSMALLINT n = 0;
    if (!succeeded(SQLNumResultCols(FStmt.get(), &n)))
        return 0; // after a failed statement of a batch: its own diagnostics say what happened
    return n;
}

qint64 StatementRun::RowCount() {
    SQLLEN n = -1;
    if (!succeeded(SQLRowCount(FStmt.get(), &n)))
        return -1;
    return n;
}

bool StatementRun::Fetch() {
    const SQLRETURN rc = SQLFetch(FStmt.get());
    if (rc == SQL_SUCCESS)
        return true;
    if (rc == SQL_NO_DATA) {
        check(rc); // messages that arrived after the last row
        return false;
    }
    const qsizetype before = FErrors->size();
    FFetchFailed = !check(rc);
    // A block of rows comes "with information" when the server's error followed some of them:
    // the rows are read, and the error after them.
    for (qsizetype i = before; i < FErrors->size() && !FFetchFailed; ++i)
        if (!FErrors->at(i).IsInformation()) {
            FFetchFailed = true;
            FHadError = true;
            return true;
        }
    return !FFetchFailed;
}

void StatementRun::Require(SQLRETURN rc, const char* what) {
    const qsizetype before = FErrors->size();
    if (check(rc))
        return;
    if (FErrors->size() == before) {
        TProviderError e;
        e.Description =
            QStringLiteral("The ODBC driver refused %1 without saying why").arg(QLatin1String(what));
        e.SQLState = QStringLiteral("HY000");
        FErrors->push_back(e);
    }
    Raise(FFatal);
}

void StatementRun::Fail(const QString& why) {
    TProviderError e;
    e.Description = why;
    e.SQLState = QStringLiteral("HY000");
    FErrors->push_back(e);
    FHadError = true;
    Raise(FFatal);
}

void StatementRun::Raise(bool linkLost) const {
    // FreeTDS reports a server that went away mid-statement as a bare "Unknown error": the user is
    // told what happened instead.
    if (linkLost)
        for (TProviderError& entry : *FErrors)
            if (entry.Description.trimmed().endsWith(QLatin1String("Unknown error")))
                entry.Description = QStringLiteral("The connection to the server was lost (the server ended "
                                                   "the session or stopped answering)");
    EProviderError e(*FErrors);
    e.SetLinkLost(linkLost);
    throw e;
}

} // namespace orvo::db
