// The copy itself: the blank database emptied and prepared, every table's rows inserted from the
// source, constraints and triggers back on, and the row counts compared table by table.
#include "database/moDatabase.h"
#include "moCopyStatements.h"
#include "moOrvoDatabaseDataCopyThread.h"
#include "platform/Exception.h"

namespace {
constexpr int kCopyTimeout = 1200;
const QString kEquals = QString(54, u'=');
const QString kDashes = QString(54, u'-');

// The batch's own USE answers "Changed database context" (5701): no message of the copy itself.
orvo::db::TProviderErrors WithoutContextChange(const orvo::db::TProviderErrors& AEntries) {
    orvo::db::TProviderErrors kept;
    for (const orvo::db::TProviderError& e : AEntries)
        if (e.NativeError != 5701)
            kept.push_back(e);
    return kept;
}
} // namespace

QString TOrvoDatabaseCopyThread::InBlank(const QString& ABlank, const QString& ABatch) {
    // The batch names the blank database itself and runs only there: the manager reconnects after
    // repeated errors, and a new session starts in the login's database, never the blank one.
    return QStringLiteral("USE %1; IF DB_NAME() = %2 BEGIN %3 END ")
        .arg(moQuotedSQLIdent(ABlank), moQuotedSQLText(ABlank), ABatch);
}

void TOrvoDatabaseCopyThread::ExecInBlank(const QString& ABlank, const QString& ABatch) {
    Exec(InBlank(ABlank, ABatch));
    if (OnBatchDone)
        OnBatchDone(++FBatchesDone);
}

bool TOrvoDatabaseCopyThread::BlankIsCurrent(const QString& ABlank) {
    const QVariant current =
        Connection().GetValue(QStringLiteral("SELECT DB_NAME() AS [name]"), QStringLiteral("name"));
    return !current.isNull() && current.toString().compare(ABlank, Qt::CaseInsensitive) == 0;
}

std::optional<bool> TOrvoDatabaseCopyThread::CopyData(const QString& ASource, const QString& ABlank) {
    bool complete = true;
    try {
        Log(TMessageEventType::metInfo, kEquals);
        LogFmt(TMessageEventType::metInfo, QStringLiteral("[ Copying data accross from %s to %s ]"), ASource,
               ABlank);
        Log(TMessageEventType::metInfo, kDashes);
        Log(TMessageEventType::metInfo, QStringLiteral("Please note this may take some time"));
        Log(TMessageEventType::metInfo, kEquals);

        Log(TMessageEventType::metInfo, QStringLiteral("Setting active database to the source database"));
        Exec(QStringLiteral("USE %1").arg(moQuotedSQLIdent(ABlank)));
        // Every table of the current database is emptied next: that must be the blank database,
        // never the store's live database the connection started in.
        if (ABlank.compare(ASource, Qt::CaseInsensitive) == 0 || !BlankIsCurrent(ABlank)) {
            LogFmt(
                TMessageEventType::metError,
                QStringLiteral("[ERROR] The blank database %s could not be made the active database: %s. The "
                               "copy was stopped before anything was changed"),
                ABlank, Connection().ConnectionError());
            Log(TMessageEventType::metInfo, QStringLiteral("Database Copy Finalized"));
            return std::nullopt;
        }
        ExecInBlank(ABlank, QStringLiteral("SET NOCOUNT ON"));
        Log(TMessageEventType::metInfo, QStringLiteral("Disable Contraints"));
        ExecInBlank(ABlank, QStringLiteral("EXEC sp_MSForEachTable 'ALTER TABLE ? NoCheck Constraint All' "));
        Log(TMessageEventType::metInfo, QStringLiteral("Disable All Triggers"));
        ExecInBlank(ABlank, QStringLiteral("EXEC sp_MSForEachTable 'ALTER TABLE ? DISABLE TRIGGER ALL' "));
        Log(TMessageEventType::metInfo, QStringLiteral("DELETE or TRUNCATE tables"));
        ExecInBlank(
            ABlank,
            QStringLiteral(
                "EXEC sp_MSForEachTable ' IF (OBJECTPROPERTY( OBJECT_ID( ''?''), ''TableHasForeignRef'') "
                "= 1 ) BEGIN  DELETE FROM ? END ELSE BEGIN  TRUNCATE TABLE ? END '"));
        Log(TMessageEventType::metInfo, QStringLiteral("RESEED the Identity Columns"));
        ExecInBlank(
            ABlank,
            QStringLiteral(
                "EXEC sp_MSForEachTable ' DECLARE @lastIdentVal sql_variant SELECT @lastIdentVal = "
                "LAST_VALUE FROM SYS.IDENTITY_COLUMNS WHERE OBJECT_ID = Object_ID(''?'') IF "
                "(OBJECTPROPERTY(OBJECT_ID(''?''), ''TableHasIdentity'') = 1) AND @lastIdentVal IS NOT NULL "
                "BEGIN  DBCC CHECKIDENT(''?'', reseed, 0)  DBCC CHECKIDENT(''?'', reseed) END '"));
        Log(TMessageEventType::metInfo, QStringLiteral("Update Stats, Cleanup, Shrink"));
        ExecInBlank(ABlank, QStringLiteral("EXEC sp_MSForEachTable 'UPDATE statistics ? WITH ALL' "));
        ExecInBlank(ABlank,
                    QStringLiteral("EXEC sp_MSForEachTable 'DBCC CLEANTABLE(0, ''?'') WITH NO_INFOMSGS '"));
        ExecInBlank(
            ABlank,
            QStringLiteral("DBCC SHRINKDATABASE( %1 ) WITH NO_INFOMSGS ").arg(moQuotedSQLText(ABlank)));
        ShrinkLogFiles(ABlank);
        ExecInBlank(ABlank, QStringLiteral("SET NOCOUNT OFF"));

        Log(TMessageEventType::metInfo, QStringLiteral("Insert data from the original database"));
        try {
            for (const orvo::db::TProviderError& e : WithoutContextChange(ExecuteMessages(
                     InBlank(ABlank, copysql::InsertStatement(ASource, ABlank)), kCopyTimeout))) {
                Log(TMessageEventType::metError, e.Description);
                complete &= e.IsInformation();
            }
        } catch (const std::exception& e) {
            Log(TMessageEventType::metError, QStringLiteral("[ERROR] ") + orvo::exceptionMessage(e));
            complete = false;
        }
        Log(TMessageEventType::metInfo, QStringLiteral("Enable Constraints"));
        ExecInBlank(ABlank, QStringLiteral("EXEC sp_MSForEachTable 'ALTER TABLE ? CHECK CONSTRAINT ALL'; "));
        Log(TMessageEventType::metInfo, QStringLiteral("Enable Triggers"));
        ExecInBlank(ABlank, QStringLiteral("EXEC sp_MSForEachTable 'ALTER TABLE ? ENABLE TRIGGER ALL' "));
        Log(TMessageEventType::metInfo, QStringLiteral("Update Stats, Cleanup, Shrink"));
        ExecInBlank(ABlank, QStringLiteral("EXEC sp_MSForEachTable 'UPDATE statistics ? WITH ALL'; "));
        ExecInBlank(ABlank,
                    QStringLiteral("EXEC sp_MSForEachTable 'DBCC CLEANTABLE(0, ''?'') WITH NO_INFOMSGS'; "));
        ExecInBlank(
            ABlank,
            QStringLiteral("DBCC SHRINKDATABASE( %1 ) WITH NO_INFOMSGS; ").arg(moQuotedSQLText(ABlank)));
        ShrinkLogFiles(ABlank);

        Log(TMessageEventType::metInfo, QStringLiteral("Database Copy Complete!"));
        Log(TMessageEventType::metInfo, kDashes);
        Log(TMessageEventType::metInfo, QStringLiteral(" Checking For Missing Data"));
        Log(TMessageEventType::metInfo, kDashes);
        const orvo::db::TProviderErrors mismatches = WithoutContextChange(
            ExecuteMessages(InBlank(ABlank, copysql::CheckStatement(ASource, ABlank)), kCopyTimeout));
        if (mismatches.isEmpty()) {
            Log(TMessageEventType::metInfo,
                QStringLiteral("No missmatches found, all data transfered successfully"));
        } else {
            for (const orvo::db::TProviderError& e : mismatches)
                Log(TMessageEventType::metError, QStringLiteral("Data Mismatch: ") + e.Description);
            Log(TMessageEventType::metError, kDashes);
            Log(TMessageEventType::metError,
                QStringLiteral("Data Mismatch Found: Please review the table row counts shown above"));
            complete = false;
        }
        Log(TMessageEventType::metInfo, kDashes);
    } catch (const ECopyConnectionLost& e) {
        // Not offered as the primary database: the blank one is half prepared; the copy can simply
        // run again.
        LogFmt(TMessageEventType::metError,
               QStringLiteral("[ERROR] The connection to the server was lost during the copy: %s. The copy "
                              "was stopped; the source database %s was not changed. Please run the copy "
                              "again"),
               e.Message(), ASource);
        Log(TMessageEventType::metInfo, QStringLiteral("Database Copy Finalized"));
        return std::nullopt;
    } catch (const std::exception& e) {
        Log(TMessageEventType::metError, QStringLiteral("[ERROR] ") + orvo::exceptionMessage(e));
        complete = false;
    }
    Log(TMessageEventType::metInfo, QStringLiteral("Database Copy Finalized"));
    return complete;
}

void TOrvoDatabaseCopyThread::ShrinkLogFiles(const QString& ADatabase) {
    // Each log file is shrunk by its logical name inside its own database (DBCC SHRINKFILE);
    // handing the logical name to SHRINKDATABASE would shrink some other database of that name.
    for (const TDatabaseFile& file : DatabaseFiles(ADatabase))
        if (file.IsLog)
            Exec(QStringLiteral("USE %1; DBCC SHRINKFILE( %2 ) WITH NO_INFOMSGS;")
                     .arg(moQuotedSQLIdent(ADatabase), moQuotedSQLText(file.LogicalName)),
                 600);
}
