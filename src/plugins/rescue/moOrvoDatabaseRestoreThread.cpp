#include "moOrvoDatabaseRestoreThread.h"

#include "database/moDatabase.h"
#include "platform/Exception.h"
#include "runtime/moCoInit.h"

#include <QDir>

namespace {
constexpr int kRestoreTimeout = 600;

QString folderWithSeparator(const QString& AFolder) {
    QString folder = QDir::cleanPath(AFolder);
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

const orvo::db::TProviderError* firstFailure(const orvo::db::TProviderErrors& AEntries) {
    for (const orvo::db::TProviderError& e : AEntries)
        if (!e.IsInformation())
            return &e;
    return nullptr;
}
} // namespace

void TOrvoDatabaseRestoreThread::Execute() {
    CallCoInit();
    try {
        PrepareConnection(false);
        AttachSourceLeftDetached();
        switch (FRunType) {
        case TDatabaseRunType::drtRestoreDatabase:
            // A failed creation must not lead to a restore over whatever database has that name.
            if (!FCreateDatabase || CreateDatabase(FDatabasePath))
                RestoreDatabase(FBackupFile);
            break;
        case TDatabaseRunType::drtCreateDatabase:
            CreateDatabase(FDatabasePath);
            break;
        case TDatabaseRunType::drtRepairWithDataloss:
            Repair(true);
            break;
        case TDatabaseRunType::drtRepairWithoutDataLoss:
            Repair(false);
            break;
        }
    } catch (const std::exception& e) {
        LogFmt(TMessageEventType::metError, QStringLiteral("Error: %s"), orvo::exceptionMessage(e));
    } catch (...) {
        Log(TMessageEventType::metError, QStringLiteral("Error: unknown failure"));
    }
    Log(TMessageEventType::metInfo, moLine(u'-', 45));
    Log(TMessageEventType::metInfo, QStringLiteral("Complete!"));
    if (Completed)
        Completed(this);
    CallCoUnInit();
}

void TOrvoDatabaseRestoreThread::LogEntries(const orvo::db::TProviderErrors& AEntries) {
    for (const orvo::db::TProviderError& e : AEntries)
        Log(TMessageEventType::metError, e.Description);
}

QList<TDatabaseFile> TOrvoDatabaseRestoreThread::NewDatabaseFiles(const QString& AName,
                                                                  const QString& AFolder) {
    const QString folder = folderWithSeparator(AFolder);
    return {{AName + QStringLiteral("_dat"), folder + AName + QStringLiteral(".mdf"), false},
            {AName + QStringLiteral("_log"), folder + AName + QStringLiteral("_log.ldf"), true}};
}

bool TOrvoDatabaseRestoreThread::CreateDatabase(const QString& APath) {
    const QString name = DatabaseName();
    LogFmt(TMessageEventType::metInfo, QStringLiteral("Creating a new database %s at location %s"), name,
           APath);
    const QList<TDatabaseFile> files = NewDatabaseFiles(name, APath);
    const QString sql =
        QStringLiteral(
            "CREATE DATABASE %1 ON (  NAME = %2,   FILENAME = %3 ) LOG ON (   NAME = %4,   FILENAME = %5 )")
            .arg(moQuotedSQLIdent(name), moQuotedSQLIdent(files[0].LogicalName),
                 moQuotedSQLText(files[0].PhysicalName), moQuotedSQLIdent(files[1].LogicalName),
                 moQuotedSQLText(files[1].PhysicalName));
    if (!Connection().ExecQuery(sql)) {
        Log(TMessageEventType::metError,
            QStringLiteral("Error creating a new database: ") + Connection().ConnectionError());
        return false;
    }
    SetCompatibilityLevel(name);
    SetDatabaseOwner(name);
    LogFmt(TMessageEventType::metInfo, QStringLiteral("Database %s successfully created"), name);
    return true;
}

void TOrvoDatabaseRestoreThread::SetCompatibilityLevel(const QString& AName) {
    const QString sql =
        QStringLiteral("ALTER DATABASE %1 SET COMPATIBILITY_LEVEL = %2").arg(moQuotedSQLIdent(AName));
    if (Connection().ExecQuery(sql.arg(80)))
        return;
    Log(TMessageEventType::metError,
        QStringLiteral("Error setting compatibility level to SQL 2000: ") + Connection().ConnectionError());
    if (!Connection().ExecQuery(sql.arg(90)))
        Log(TMessageEventType::metError, QStringLiteral("Error setting compatibility level to SQL 2005: ") +
                                             Connection().ConnectionError());
}

void TOrvoDatabaseRestoreThread::SetDatabaseOwner(const QString& AName) {
    if (!Connection().ExecQuery(
            QStringLiteral("ALTER AUTHORIZATION ON DATABASE::%1 TO [orvo]").arg(moQuotedSQLIdent(AName))))
        LogFmt(TMessageEventType::metError, QStringLiteral("Error setting database user to 'orvo': %s"),
               Connection().ConnectionError());
}

QList<TDatabaseFile> TOrvoDatabaseRestoreThread::BackupFiles(const QString& AFile) {
    QList<TDatabaseFile> files;
    TmoDBManager::TQueryPtr set;
    if (!Connection().OpenQuery_Long(
            QStringLiteral("RESTORE FILELISTONLY FROM DISK = %1").arg(moQuotedSQLText(AFile)), set,
            kRestoreTimeout) ||
        !set)
        return files;
    for (set->First(); !set->Eof(); set->Next())
        files << TDatabaseFile{set->FieldByName(QStringLiteral("LogicalName")).AsString(),
                               set->FieldByName(QStringLiteral("PhysicalName")).AsString(),
                               set->FieldByName(QStringLiteral("Type")).AsString() == QLatin1String("L")};
    return files;
}

QString TOrvoDatabaseRestoreThread::MoveClauses(const QList<TDatabaseFile>& ABackupFiles,
                                                const QList<TDatabaseFile>& ATargetFiles) {
    QStringList clauses;
    int data = 0;
    int log = 0;
    for (const TDatabaseFile& file : ABackupFiles) {
        // The n-th data (log) file of the backup goes onto the n-th data (log) file of the target.
        int& index = file.IsLog ? log : data;
        int seen = 0;
        for (const TDatabaseFile& target : ATargetFiles) {
            if (target.IsLog != file.IsLog)
                continue;
            if (seen++ == index) {
                clauses << QStringLiteral("MOVE %1 TO %2")
                               .arg(moQuotedSQLText(file.LogicalName), moQuotedSQLText(target.PhysicalName));
                break;
            }
        }
        ++index;
    }
    return clauses.join(QStringLiteral(", "));
}

bool TOrvoDatabaseRestoreThread::RestoreDatabase(const QString& AFile) {
    const QString name = DatabaseName();
    bool restored = false;
    try {
        Log(TMessageEventType::metInfo, QStringLiteral("Restoring Database"));
        Log(TMessageEventType::metInfo, QStringLiteral("Beginning Database Restore"));
        // The restored files take the place of the target's own files (a new database's are in the
        // chosen folder); without MOVE the server would write to the paths the backup remembers.
        QList<TDatabaseFile> target = DatabaseFiles(name);
        if (target.isEmpty() && FCreateDatabase)
            target = NewDatabaseFiles(name, FDatabasePath);
        const QString moves = MoveClauses(BackupFiles(AFile), target);
        const QString sql = QStringLiteral("RESTORE DATABASE %1  FROM DISK = %2  WITH REPLACE, RECOVERY %3")
                                .arg(moQuotedSQLIdent(name), moQuotedSQLText(AFile),
                                     moves.isEmpty() ? QString() : QStringLiteral(", ") + moves);
        LogFmt(TMessageEventType::metInfo, QStringLiteral("Restoring %s from %s"), name, AFile);
        const orvo::db::TProviderErrors entries = ExecuteMessages(sql, kRestoreTimeout);
        LogEntries(entries);
        if (const orvo::db::TProviderError* failure = firstFailure(entries)) {
            Log(TMessageEventType::metError,
                QStringLiteral("Database Restore failed: ") + failure->Description);
        } else if (ConnectionLost()) {
            // The driver may report a server that went away as a mere notice ("Unexpected EOF").
            Log(TMessageEventType::metError,
                QStringLiteral("Database Restore failed: the connection to the server was lost before the "
                               "restore ended (%1)")
                    .arg(entries.isEmpty() ? QStringLiteral("no answer") : entries.last().Description));
        } else {
            SetDatabaseOwner(name);
            Log(TMessageEventType::metInfo, QStringLiteral("Database Restored Successfully"));
            restored = true;
        }
    } catch (const std::exception& e) {
        Log(TMessageEventType::metError,
            QStringLiteral("Database Restore failed: ") + orvo::exceptionMessage(e));
    }
    Log(TMessageEventType::metInfo, QStringLiteral("Database Restore Process Finished"));
    return restored;
}
