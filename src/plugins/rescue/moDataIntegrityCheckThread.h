#pragma once
// The base of every rescue operation thread (its own database manager on the product's connection,
// typed messages towards the window, the database state and the consistency check) and the first
// operation built on it, the integrity check of one database.
#include "moDataRecoveryCommonDelegates.h"

#include "database/OdbcCore.h"
#include "database/moDatabaseManager.h"
#include "platform/Thread.h"
#include "runtime/moFormat.h"

#include <QList>
#include <QString>
#include <memory>
#include <optional>

// One file of a backup set (RESTORE FILELISTONLY) or of a database (sysaltfiles).
struct TDatabaseFile {
    QString LogicalName;
    QString PhysicalName;
    bool IsLog = false;
};

// What a consistency check found.
enum class TCheckOutcome {
    Clean,       // the check ran and reported no allocation or consistency error
    Errors,      // the check ran and reported errors
    NotCompleted // the check did not run to its end (refused, timed out, database unavailable)
};

class TmoBaseDatabaseThread : public orvo::TThread {
public:
    TmoBaseDatabaseThread();
    ~TmoBaseDatabaseThread() override;

    const QString& DatabaseName() const { return FDatabaseName; }
    void SetDatabaseName(const QString& AValue) { FDatabaseName = AValue; }

    TMessageEvent LogMessage;

    // The state that names a missing database (or a failed query).
    static constexpr const char* MissingState = "ERROR";

protected:
    void Log(TMessageEventType AType, const QString& AMessage);
    template <typename... Args>
    void LogFmt(TMessageEventType AType, const QString& AFormat, const Args&... AValues) {
        Log(AType, orvo::Format(AFormat, AValues...));
    }

    // Creates the manager on first use with the product's connection string. With the report flag,
    // informational messages of statements run through ExecuteMessages are logged as they come.
    void PrepareConnection(bool AReport);
    TmoDBManager& Connection();
    // The last statement found the session gone (the server closed it or died).
    bool ConnectionLost() const;
    // ExecuteAndReturnMessage in its collection form (failures are entries of the collection).
    orvo::db::TProviderErrors ExecuteMessages(const QString& AQueryText, int ATimeout);
    void ConnectionInfoMessage(const orvo::db::TProviderErrors& AErrors);

    // state_desc of the database, or nothing when it has no row or the query failed.
    std::optional<QString> FindDatabaseState(const QString& AName);
    // state_desc of DatabaseName, or "ERROR".
    QString GetDatabaseState();
    // The files of an attached database (empty when it has none or the query failed).
    QList<TDatabaseFile> DatabaseFiles(const QString& AName);
    // DBCC CHECKDB of DatabaseName, logging the summary and the entries that name a repair.
    TCheckOutcome CheckDatabase();
    // When a run that put a copy in the place of its source stopped after the detach (see
    // moInterruptedSwitch.h): attaches the source again and says so. False when it stays missing.
    bool AttachSourceLeftDetached();
    // Attaches the files under the name again (and drops the note); logs either way.
    bool AttachAgain(const QString& ASource, const QStringList& AFiles);

private:
    QString FDatabaseName;
    std::unique_ptr<TmoDBManager> FConnection;
    bool FReportInfo = false;
};

// The integrity check of DatabaseName (the window sets "kxSQL").
class TDataIntegrityCheckThread : public TmoBaseDatabaseThread {
public:
    TThreadNotifyEvent Completed;

protected:
    void Execute() override;

private:
    void CheckIntegrity();
};

// Separator lines of the operations' logs.
QString moLine(QChar AChar, int ACount);
