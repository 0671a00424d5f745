#pragma once
// The one door to the Orvo database: a manager owns one connection, runs statements on it and
// turns every database failure into a logged line, a stored error text and a False (or null)
// result. A manager belongs to the thread that created it.
#include "database/Connection.h"
#include "database/Dataset.h"
#include "database/moDatabase.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <exception>
#include <memory>

struct TmoMSSQLInformation {
    QString ServerName;
    QString ProductVersion;
    QString ProductLevel;
    QString Edition;
};

class TmoDBManager {
public:
    using TQuery = orvo::db::TQuery;
    using TQueryPtr = std::unique_ptr<orvo::db::TQuery>;

    TmoDBManager();
    virtual ~TmoDBManager();
    TmoDBManager(const TmoDBManager&) = delete;
    TmoDBManager& operator=(const TmoDBManager&) = delete;

    const QString& ConnectionString() const { return FConnectionString; }
    void SetConnectionString(const QString& Value);
    const QString& ConnectionError() const { return FConnectionError; }
    bool IsConnected() const { return FIsConnected; }
    orvo::db::TConnection* Connection() const { return FADOConnection.get(); }
    int ConnectionErrorCount() const { return FConnectionErrorCount; }

    void Initialise();
    // Virtual so that a test can stand in for the server's answers.
    virtual bool CheckConnection();
    bool Connect(bool ACheckConnection);
    void Disconnect();
    bool WaitForConnection(int ATimeout);

    bool ExecQuery(const QString& AQueryText, int& AAffectedRows);
    bool ExecQuery(const QString& AQueryText);
    bool ExecQuery(const QString& AFormat, const QVariantList& AValues);
    bool ExecQuery_Ansi(const QByteArray& AQueryText);
    bool ExecQuery_Long(const QString& AQueryText, int ATimeOut, int& AAffectedRows);
    bool ExecQuery_Long(const QString& AQueryText, int ATimeOut);
    bool ExecQuery_Long(const QString& AFormat, const QVariantList& AValues, int ATimeOut);

    bool OpenQuery(const QString& AQueryText, TQueryPtr& ADestination, bool AParamCheck = true);
    bool OpenQuery(const QString& AFormat, const QVariantList& AValues, TQueryPtr& ADestination,
                   bool AParamCheck = true);
    bool OpenQueryFwd(const QString& AQueryText, TQueryPtr& ADestination);
    bool OpenQuery_Ansi(const QByteArray& AQueryText, TQueryPtr& ADestination);
    bool OpenQuery_Long(const QString& AQueryText, TQueryPtr& ADestination, int ATimeOut);
    bool OpenQuery_Long(const QString& AFormat, const QVariantList& AValues, TQueryPtr& ADestination,
                        int ATimeOut);

    // The field's value in the first row, or a null variant.
    QVariant GetValue(const QString& AQueryText, const QString& AFieldToReturn);
    QVariant GetValue(const QString& AFormat, const QVariantList& AValues, const QString& AFieldToReturn);
    QVariant GetValue_Ansi(const QByteArray& AQueryText, const QString& AFieldToReturn);

    bool ExecStoredProcedure(const QString& AProcedureName, const QVariantList& AValues);
    bool ExecStoredProcedure_Long(const QString& AProcedureName, const QVariantList& AValues, int ATimeOut);

    // The provider's messages, one a line (CR LF after each); failures reach the caller.
    QString ExecuteAndReturnMessage(const QString& AQueryText);
    // The connection's live provider error collection after running the text; database
    // failures are swallowed (they are in the collection).
    const orvo::db::TProviderErrors& ExecuteAndReturnMessage(const QString& AQueryText, int ATimeout);

    // True when the failure counted as a connection error (and may have forced a reconnect).
    bool OnException(const std::exception& AException);

protected:
    TmoMSSQLInformation GetMSSQLInformation();
    int GetMSSQLMajorVersion();

    int FConnectionErrorCount = 0;
    QString FConnectionString;
    QString FConnectionError;
    bool FIsConnected = false;
    std::unique_ptr<orvo::db::TConnection> FADOConnection;

private:
    enum class ExecForm { Plain, Ansi, Long };
    enum class OpenForm { Plain, Fwd, Ansi, Long };
    bool runExec(const QString& text, std::optional<int> timeout, int* affected, ExecForm form);
    bool runOpen(const QString& text, TQueryPtr& destination, std::optional<int> timeout, bool paramCheck,
                 OpenForm form);
    // Counts, stores and logs a failure as "[TmoDBManager.<routine>] Error: %s" (+ " | Query: %s").
    void fail(const std::exception& e, const char* routine, const QString* query);
    QString procedureText(const QString& AProcedureName, const QVariantList& AValues);
    QString formatOrFail(const QString& AFormat, const QVariantList& AValues);
};

// The channel that database-error reports go to.
inline const QString kDBErrorSlackChannel = QStringLiteral("#dev-failedonline");

// Where the manager reports repeated connection errors beyond the debug log: the programs and
// plug-ins post them to the team's Slack channel (SendSlack). Nothing is reported until a reporter is
// set, so that users of the database layer need not carry the web-service clients. Process-wide (a
// plug-in library sets its own); called from any thread.
using TmoDBErrorReporter = void (*)(const QString& AMessage, const QString& AChannel);
void moSetDBErrorReporter(TmoDBErrorReporter AReporter);
