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
} // namespace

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
        Exec(QStringLiteral("SET NOCOUNT ON"));
        Log(TMessageEventType::metInfo, QStringLiteral("Disable Contraints"));
        Exec(QStringLiteral("EXEC sp_MSForEachTable 'ALTER TABLE ? NoCheck Constraint All' "));
        Log(TMessageEventType::metInfo, QStringLiteral("Disable All Triggers"));
        Exec(QStringLiteral("EXEC sp_MSForEachTable 'ALTER TABLE ? DISABLE TRIGGER ALL' "));
        Log(TMessageEventType::metInfo, QStringLiteral("DELETE or TRUNCATE tables"));
        Exec(QStringLiteral(
            "EXEC sp_MSForEachTable ' IF (OBJECTPROPERTY( OBJECT_ID( ''?''), ''TableHasForeignRef'') "
            "= 1 ) BEGIN  DELETE FROM ? END ELSE BEGIN  TRUNCATE TABLE ? END '"));
        Log(TMessageEventType::metInfo, QStringLiteral("RESEED the Identity Columns"));
        Exec(QStringLiteral(
            "EXEC sp_MSForEachTable ' DECLARE @lastIdentVal sql_variant SELECT @lastIdentVal = "
            "LAST_VALUE FROM SYS.IDENTITY_COLUMNS WHERE OBJECT_ID = Object_ID(''?'') IF "
            "(OBJECTPROPERTY(OBJECT_ID(''?''), ''TableHasIdentity'') = 1) AND @lastIdentVal IS NOT NULL "
            "BEGIN  DBCC CHECKIDENT(''?'', reseed, 0)  DBCC CHECKIDENT(''?'', reseed) END '"));
        Log(TMessageEventType::metInfo, QStringLiteral("Update Stats, Cleanup, Shrink"));
        Exec(QStringLiteral("EXEC sp_MSForEachTable 'UPDATE statistics ? WITH ALL' "));
        Exec(QStringLiteral("EXEC sp_MSForEachTable 'DBCC CLEANTABLE(0, ''?'') WITH NO_INFOMSGS '"));
        Exec(QStringLiteral("DBCC SHRINKDATABASE( %1 ) WITH NO_INFOMSGS ").arg(moQuotedSQLText(ABlank)));
        ShrinkLogFiles(ABlank);
        Exec(QStringLiteral("SET NOCOUNT OFF"));

        Log(TMessageEventType::metInfo, QStringLiteral("Insert data from the original database"));
        try {
            for (const orvo::db::TProviderError& e :
                 ExecuteMessages(copysql::InsertStatement(ASource, ABlank), kCopyTimeout)) {
                Log(TMessageEventType::metError, e.Description);
                complete &= e.IsInformation();
            }
        } catch (const std::exception& e) {
            Log(TMessageEventType::metError, QStringLiteral("[ERROR] ") + orvo::exceptionMessage(e));
            complete = false;
        }
        Log(TMessageEventType::metInfo, QStringLiteral("Enable Constraints"));
        Exec(QStringLiteral("EXEC sp_MSForEachTable 'ALTER TABLE ? CHECK CONSTRAINT ALL'; "));
        Log(TMessageEventType::metInfo, QStringLiteral("Enable Triggers"));
        Exec(QStringLiteral("EXEC sp_MSForEachTable 'ALTER TABLE ? ENABLE TRIGGER ALL' "));
        Log(TMessageEventType::metInfo, QStringLiteral("Update Stats, Cleanup, Shrink"));
        Exec(QStringLiteral("EXEC sp_MSForEachTable 'UPDATE statistics ? WITH ALL'; "));
        Exec(QStringLiteral("EXEC sp_MSForEachTable 'DBCC CLEANTABLE(0, ''?'') WITH NO_INFOMSGS'; "));
        Exec(QStringLiteral("DBCC SHRINKDATABASE( %1 ) WITH NO_INFOMSGS; ").arg(moQuotedSQLText(ABlank)));
        ShrinkLogFiles(ABlank);

        Log(TMessageEventType::metInfo, QStringLiteral("Database Copy Complete!"));
        Log(TMessageEventType::metInfo, kDashes);
        Log(TMessageEventType::metInfo, QStringLiteral(" Checking For Missing Data"));
        Log(TMessageEventType::metInfo, kDashes);
        Exec(QStringLiteral("USE %1").arg(moQuotedSQLIdent(ABlank)));
        const orvo::db::TProviderErrors mismatches =
            ExecuteMessages(copysql::CheckStatement(ASource, ABlank), kCopyTimeout);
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
