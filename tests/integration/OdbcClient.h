#pragma once
// A minimal ODBC client for tests of the stand-in server through unixODBC and the FreeTDS driver.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <vector>

namespace orvo::test {

struct OdbcDiagnostic {
    QString state;
    int native = 0;
    QString text;
};

struct OdbcResult {
    bool ok = false;
    QStringList columns;                     // of the first result set
    std::vector<std::vector<QVariant>> rows; // of the first result set (null as invalid QVariant)
    std::vector<std::vector<std::vector<QVariant>>> moreSets; // rows of later result sets
    long long rowCount = -1;                                  // SQLRowCount after execution
    std::vector<OdbcDiagnostic> diagnostics;                  // every record of every result
    // Everything in arrival order, one line each: "info N: text" and "error N: text" for messages,
    // "columns: a | b" and "row: 1 | x | NULL" for result sets, "rows affected: N" for counts.
    QStringList transcript;
    // The transcript with a line "types: decimal(38,2) | money | date" after each "columns:" line:
    // the server's type names as the driver reports them, decimal and numeric with precision and
    // scale.
    QStringList typedTranscript;

    bool hasMessage(int native) const;
    QString messageText(int native) const;
    // Every diagnostic as "number: text", one a line (for failure messages of tests).
    QString diagnosticText() const;
};

// A parameter bound to a "?" marker: an ODBC SQL type (SQL_DECIMAL, SQL_TYPE_DATE, SQL_GUID...)
// with its column size and decimal digits, and the value as text (SQL_C_WCHAR), or as bytes
// (SQL_C_BINARY) for the binary types.
struct OdbcParameter {
    short sqlType = 0;
    unsigned long size = 0;
    short digits = 0;
    QVariant value; // QString, QByteArray, or invalid for NULL
};

class OdbcClient {
public:
    OdbcClient();
    ~OdbcClient();
    OdbcClient(const OdbcClient&) = delete;
    OdbcClient& operator=(const OdbcClient&) = delete;

    bool connect(const QString& connectionString, int loginTimeoutSeconds = 5);
    QString connectError() const { return FConnectError; }
    std::vector<OdbcDiagnostic> connectDiagnostics() const { return FConnectDiagnostics; }
    // Executes directly; `queryTimeout` in seconds (0 = none).
    OdbcResult exec(const QString& sql, int queryTimeout = 0,
                    const std::vector<OdbcParameter>& parameters = {});
    // Runs an ODBC call on a new statement handle (SQLTables, SQLColumns...) and collects its
    // results as exec() does.
    OdbcResult catalog(const std::function<short(void* statement)>& call);
    // Autocommit on or off (off: the driver opens a transaction that endTransaction ends).
    bool setAutocommit(bool on);
    bool endTransaction(bool commit);

private:
    OdbcResult collectResults(void* statement, short executed);

    void* FEnv = nullptr;
    void* FDbc = nullptr;
    bool FConnected = false;
    QString FConnectError;
    std::vector<OdbcDiagnostic> FConnectDiagnostics;
};

} // namespace orvo::test
