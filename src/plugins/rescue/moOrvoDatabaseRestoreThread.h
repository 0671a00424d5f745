#pragma once
// Restore of a backup file over the Orvo database, over another database or into a new database
// created in a chosen folder, and the repair of a database by DBCC CHECKDB in a repair mode; one
// thread class for the four run types.
#include "moDataIntegrityCheckThread.h"

#include <QList>

enum class TDatabaseRunType {
    drtRestoreDatabase,
    drtCreateDatabase,
    drtRepairWithDataloss,
    drtRepairWithoutDataLoss
};

class TOrvoDatabaseRestoreThread : public TmoBaseDatabaseThread {
public:
    TOrvoDatabaseRestoreThread() = default;

    const QString& BackupFile() const { return FBackupFile; }
    void SetBackupFile(const QString& AValue) { FBackupFile = AValue; }
    const QString& DatabasePath() const { return FDatabasePath; }
    void SetDatabasePath(const QString& AValue) { FDatabasePath = AValue; }
    TDatabaseRunType RunType() const { return FRunType; }
    void SetRunType(TDatabaseRunType AValue) { FRunType = AValue; }
    bool OverNewDatabase() const { return FCreateDatabase; }
    void SetOverNewDatabase(bool AValue) { FCreateDatabase = AValue; }

    TThreadNotifyEvent Completed;

    // The MOVE clauses that put each file of the backup onto the target's files.
    static QString MoveClauses(const QList<TDatabaseFile>& ABackupFiles,
                               const QList<TDatabaseFile>& ATargetFiles);
    // The files a new database of that name gets in the folder: name.mdf and name_log.ldf.
    static QList<TDatabaseFile> NewDatabaseFiles(const QString& AName, const QString& AFolder);

protected:
    void Execute() override;

    bool CreateDatabase(const QString& APath);
    void SetCompatibilityLevel(const QString& AName);
    void SetDatabaseOwner(const QString& AName);
    bool RestoreDatabase(const QString& AFile);

    void Repair(bool AAllowDataLoss);
    bool SetEmergencyMode(const QString& AName);
    bool SetUserMode(const QString& AName, const QString& AMode);

private:
    QList<TDatabaseFile> BackupFiles(const QString& AFile);
    void LogEntries(const orvo::db::TProviderErrors& AEntries);

    QString FBackupFile;
    QString FDatabasePath;
    TDatabaseRunType FRunType = TDatabaseRunType::drtRepairWithoutDataLoss;
    bool FCreateDatabase = false;
};
