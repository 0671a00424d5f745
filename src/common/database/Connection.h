#pragma once
// A connection to SQL Server over ODBC, shaped like the ADO connection the tools were written
// against: the product's OLE DB string, no login prompt ever, a connection (login) time-out and a
// command time-out, the provider error collection of the last statement, and opening on demand
// when a statement runs on a closed connection. A connection belongs to one thread.
#include "database/OdbcCore.h"

#include <QString>
#include <mutex>
#include <optional>

namespace orvo::db {

class TQuery;
class StatementRun;

class TConnection {
public:
    TConnection() = default;
    ~TConnection();
    TConnection(const TConnection&) = delete;
    TConnection& operator=(const TConnection&) = delete;

    // The OLE DB connection string. Changing it does not touch an open connection.
    const QString& ConnectionString() const { return FConnectionString; }
    void SetConnectionString(const QString& value) { FConnectionString = value; }
    // The string as it may appear in a log (password masked).
    QString DisplayConnectionString() const;

    // Never shows a dialog: the driver is always called without prompting.
    bool LoginPrompt() const { return false; }

    // Seconds; 0 means no limit. The login time-out of an explicitly set ConnectionTimeout wins over
    // the "Connect Timeout" of the string; otherwise the string's, otherwise 15 seconds.
    int ConnectionTimeout() const;
    void SetConnectionTimeout(int seconds) { FConnectionTimeout = seconds; }
    int CommandTimeout() const { return FCommandTimeout; }
    void SetCommandTimeout(int seconds) { FCommandTimeout = seconds; }

    // Opens the connection (closing an open one first); raises EProviderError on failure.
    void Open();
    void Close();
    bool Connected() const { return static_cast<bool>(FDbc); }
    // Whether the driver has found the open connection's link to the server gone.
    bool LinkLost() const;

    // The provider messages of the last statement (or of the last Open): errors and information.
    TProviderErrors& Errors() { return FErrors; }
    const TProviderErrors& Errors() const { return FErrors; }

    // Executes a statement without opening a result set (every result of the batch is consumed);
    // returns the rows affected (-1 when the provider reports none). timeout: seconds, 0 = none.
    qint64 Execute(const QString& text, int timeoutSeconds);

    // Asks the server to stop the statement that is executing now (the same attention the command
    // time-out sends); the statement then fails with the driver's "cancelled" error. Safe to call
    // from another thread while this connection's thread waits for the statement; does nothing
    // when no statement is executing.
    void Cancel();
    // Used by queries and commands around the execution of a statement (for Cancel).
    void SetExecuting(SQLHSTMT statement);

    // Used by queries and commands: a statement handle on the open connection (opening on
    // demand), after any forward-only cursor still reading has been read to the end.
    OdbcHandle NewStatement(int timeoutSeconds);
    void SetStreamingQuery(TQuery* query) { FStreaming = query; }
    TQuery* StreamingQuery() const { return FStreaming; }

private:
    QString FConnectionString;
    std::optional<int> FConnectionTimeout;
    int FCommandTimeout = 30;
    OdbcHandle FDbc;
    TProviderErrors FErrors;
    TQuery* FStreaming = nullptr;
    std::mutex FExecutingLock; // a cancel never reaches a statement handle after it was let go
    SQLHSTMT FExecuting = nullptr;
};

// A command that runs without records on a connection (the ADO command object).
class TCommand {
public:
    explicit TCommand(TConnection* connection) : FConnection(connection) {}
    QString CommandText;
    int CommandTimeout = 30;
    // Returns the rows affected; raises EProviderError on failure.
    qint64 Execute();

private:
    TConnection* FConnection;
};

} // namespace orvo::db
