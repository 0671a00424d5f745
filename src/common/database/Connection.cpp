#include "database/Connection.h"

#include "database/ConnectionString.h"
#include "database/Dataset.h"
#include "database/Statement.h"

namespace orvo::db {

TConnection::~TConnection() {
    if (FStreaming)
        FStreaming->ReleaseConnectionLine();
    Close();
}

QString TConnection::DisplayConnectionString() const {
    return maskConnectionString(FConnectionString);
}

int TConnection::ConnectionTimeout() const {
    if (FConnectionTimeout)
        return *FConnectionTimeout;
    QString ignored;
    if (const auto t = translateConnectionString(FConnectionString, &ignored); t && t->ConnectTimeout)
        return *t->ConnectTimeout;
    return 15;
}

void TConnection::Open() {
    Close();
    FErrors.clear();
    QString why;
    const std::optional<TOdbcConnectionString> odbc = translateConnectionString(FConnectionString, &why);
    if (!odbc)
        throw EProviderError(why, QStringLiteral("08001"));
    OdbcHandle dbc = allocateHandle(SQL_HANDLE_DBC, environment());
    const int timeout = FConnectionTimeout ? *FConnectionTimeout : odbc->ConnectTimeout.value_or(15);
    SQLSetConnectAttrW(dbc.get(), SQL_ATTR_LOGIN_TIMEOUT,
                       reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(timeout)), 0);
    SQLSetConnectAttrW(dbc.get(), SQL_ATTR_CONNECTION_TIMEOUT,
                       reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(timeout)), 0);
    SQLSMALLINT outLength = 0;
    const SQLRETURN rc = SQLDriverConnectW(dbc.get(), nullptr, const_cast<SQLWCHAR*>(wide(odbc->Text)),
                                           SQL_NTS, nullptr, 0, &outLength, SQL_DRIVER_NOPROMPT);
    collectDiagnostics(SQL_HANDLE_DBC, dbc.get(), FErrors);
    if (!succeeded(rc)) {
        TProviderErrors errors = FErrors;
        if (errors.isEmpty())
            errors.append({QStringLiteral("Unable to connect to data source"), 0, QStringLiteral("08001")});
        throw EProviderError(errors);
    }
    FDbc = std::move(dbc);
}

bool TConnection::LinkLost() const {
    if (!FDbc)
        return false;
    SQLUINTEGER dead = SQL_CD_FALSE;
    const SQLRETURN rc = SQLGetConnectAttrW(FDbc.get(), SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr);
    return succeeded(rc) && dead == SQL_CD_TRUE;
}

void TConnection::Close() {
    if (FStreaming)
        FStreaming->ReleaseConnectionLine();
    FDbc.reset();
}

OdbcHandle TConnection::NewStatement(int timeoutSeconds) {
    if (FStreaming)
        FStreaming->ReleaseConnectionLine();
    if (!Connected())
        Open();
    FErrors.clear();
    OdbcHandle stmt = allocateHandle(SQL_HANDLE_STMT, FDbc.get());
    SQLSetStmtAttrW(stmt.get(), SQL_ATTR_QUERY_TIMEOUT,
                    reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(std::max(0, timeoutSeconds))), 0);
    return stmt;
}

void TConnection::Cancel() {
    std::lock_guard lock(FExecutingLock);
    if (FExecuting)
        SQLCancel(FExecuting);
}

void TConnection::SetExecuting(SQLHSTMT statement) {
    std::lock_guard lock(FExecutingLock);
    FExecuting = statement;
}

qint64 TConnection::Execute(const QString& text, int timeoutSeconds) {
    StatementRun run(NewStatement(timeoutSeconds), &FErrors);
    SetExecuting(run.handle());
    run.Execute(text);
    SetExecuting(nullptr);
    qint64 affected = -1;
    for (bool more = true; more; more = run.MoreResults()) {
        if (run.Fatal())
            break;
        if (run.ColumnCount() == 0) {
            const qint64 n = run.RowCount();
            if (n >= 0)
                affected = affected < 0 ? n : affected + n;
        }
    }
    if (run.HadError())
        run.Raise(LinkLost());
    return affected;
}

qint64 TCommand::Execute() {
    if (!FConnection)
        throw Exception(QStringLiteral("The command has no connection"));
    return FConnection->Execute(CommandText, CommandTimeout);
}

} // namespace orvo::db
