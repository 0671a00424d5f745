#include "backupcourier/moDatabaseBackupThread.h"

#include "backupcourier/moWorkingSpace.h"

#include "compression/moCompressZIP.h"
#include "database/moDatabase.h"
#include "database/moOrvoDBManager.h"
#include "platform/Clock.h"
#include "platform/Exception.h"
#include "runtime/moCoInit.h"
#include "runtime/moFileSystem.h"
#include "runtime/moFormat.h"
#include "runtime/moLogging.h"
#include "sysdata/moStoreIdentity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <memory>

namespace orvo {

namespace {

const QString kDatabase = QStringLiteral("kxSQL");
const QString kTempDatabase = QStringLiteral("kxSQL_Temp");
const QString kLogicalData = QStringLiteral("kxSQL_dat");
const QString kLogicalLog = QStringLiteral("kxSQL_log");
const QString kEqualsLine = QString(35, u'=');
const QString kDashLine = QString(35, u'-');

struct PurgeStep {
    const char* Message;
    const char* Table;
    const char* DateColumn;
};

// In execution order: the trigger is dropped before INVOICES, ProcessedStock goes before the
// ManufacturedStock rows it refers to.
const PurgeStep kPurgeSteps[] = {
    {"Cleaning Activity Logs", "ACTIVITY", "[DATE]"},
    {"Cleaning Line Items", "LINEITEM", "[DATE]"},
    {"Cleaning Invoices", "INVOICES", "[DATE]"},
    {"Cleaning Attendance Records", "ATTEND", "[InDateTime]"},
    {"Cleaning Cashposts", "CASHPOST", "[DATE]"},
    {"Cleaning Cashup", "CASHUP", "[DATE]"},
    {"Cleaning GRV Items", "STOCKPCH", "[DATE]"},
    {"Cleaning GRVs", "GRV", "[DATE]"},
    {"Cleaning Processed Stock", "ProcessedStock", nullptr},
    {"Cleaning Manufactured Stock", "ManufacturedStock", "[DATE]"},
    {"Cleaning Stock Takes", "STOCK1", "[Date]"},
    {"Cleaning Stock Transfers", "StockTransfers", "[Date]"},
    {"Cleaning Till Posts", "TILLPOST", "[DATE]"},
};

void deleteIfExists(const QString& AFile) {
    if (QFileInfo(AFile).isFile())
        QFile::remove(AFile);
}

} // namespace

TDatabaseBackup::TDatabaseBackup() : FPurgeDate(clock::now().date().addDays(-180).startOfDay()) {}

TDatabaseBackup::~TDatabaseBackup() {
    DoLogError(QStringLiteral("Terminating Thread"));
    StopAndWait();
}

void TDatabaseBackup::DoLogMessage(const QString& AMessage) {
    if (OnLogMessage)
        OnLogMessage(AMessage);
}

void TDatabaseBackup::DoLogError(const QString& AMessage) {
    if (OnLogError)
        OnLogError(AMessage);
}

void TDatabaseBackup::DoLogBackupError(const QString& AMessage, TmoDBManager* ADBManager) {
    DoLogError(AMessage);
    // The statement has just failed, so the manager's error is its reason: whoever reads the run
    // log (also the e-mailed one) sees why, not only that.
    if (ADBManager && !ADBManager->ConnectionError().isEmpty())
        DoLogError(Format(QStringLiteral("Database error: %s"), ADBManager->ConnectionError()));
}

void TDatabaseBackup::EqualsLine() {
    DoLogMessage(kEqualsLine);
}

void TDatabaseBackup::Execute() {
    // Reported once the run is over, whatever its end, before the owner's end notification.
    struct EndReport {
        TDatabaseBackup* Self;
        ~EndReport() {
            try {
                Self->DoLogMessage(QStringLiteral("Waiting for Database Backup Process to terminate"));
            } catch (...) {
            }
        }
    } endReport{this};

    CallCoInit();
    auto manager = std::make_unique<TmoOrvoDBManager>();
    const auto cleanup = [&] {
        EqualsLine();
        DoLogMessage(QStringLiteral("Initiating Cleanup Process "));
        DoLogMessage(kDashLine);
        DatabaseCleanup(manager.get(), kTempDatabase);
        manager.reset();
        CallCoUnInit();
    };
    try {
        Run(manager.get());
    } catch (...) {
        cleanup();
        throw;
    }
    cleanup();
}

void TDatabaseBackup::Run(TmoOrvoDBManager* ADBManager) {
    FCompressedFileName.clear();
    QString error;
    ADBManager->Initialise();
    ADBManager->CheckConnection(); // a dead connection shows as failures of the steps
    if (!HasWorkingSpace(ADBManager))
        return;

    if (FDoCreateNewBackup) {
        DoLogMessage(Format(QStringLiteral("Backing up database '%s', this may take some time"), kDatabase));
        if (!Terminated() && !BackupDatabase(ADBManager, kDatabase, FBackupFileName, kBackupCommandTimeout,
                                             error, FDoBackupChecksum)) {
            DoLogBackupError(error, ADBManager);
            return;
        }
        EqualsLine();
        if (Terminated()) {
            DoLogMessage(QStringLiteral("Terminating initial Backup Process"));
            EqualsLine();
            return;
        }
    }

    bool purged = false;
    if (FDoPurgeBackup) {
        DoLogMessage(QStringLiteral("Purge Backup Requested"));
        if (!Terminated())
            DatabaseCleanup(ADBManager, kTempDatabase); // a copy left by an earlier run
        if (Terminated()) {
            DoLogMessage(QStringLiteral("Terminating initial Cleanup Process"));
            EqualsLine();
            return;
        }
        DoLogMessage(
            Format(QStringLiteral("Restoring the backup to temporary database '%s'"), kTempDatabase));
        if (!Terminated()) {
            if (!RestoreDatabaseToNewLocation(ADBManager, kTempDatabase, FBackupFileName,
                                              kBackupCommandTimeout, error, FPurgedBackupLDFFileName,
                                              FPurgedBackupMDFFileName, kLogicalLog, kLogicalData,
                                              FPurgedBackupPath)) {
                DoLogBackupError(error, ADBManager);
            } else {
                if (Terminated()) {
                    DoLogMessage(QStringLiteral("Terminating Restore to new location"));
                    EqualsLine();
                    return;
                }
                DoLogMessage(QStringLiteral("Purge Database Restore was successfull"));
                if (PurgeDatabase(ADBManager, kTempDatabase, FPurgeDate)) {
                    DoLogMessage(QStringLiteral("Database Purge Complete"));
                    if (Terminated()) {
                        DoLogMessage(QStringLiteral("Terminating Data Purge"));
                        EqualsLine();
                        return;
                    }
                }
                EqualsLine();
                DoLogMessage(Format(QStringLiteral("Shrink Database %s"), kTempDatabase));
                if (ShrinkDatabase(ADBManager, kTempDatabase, error, kBackupCommandTimeout))
                    DoLogMessage(QStringLiteral("Database Shrink Complete"));
                else
                    DoLogBackupError(error, ADBManager);
                EqualsLine();
                purged = true;
            }
        }
        if (Terminated())
            return;
    }

    if (purged) {
        const QString target = moPathAddSeperator(FPurgedBackupPath) + FPurgedBackupFileName;
        DoLogMessage(QStringLiteral("Backup Database to ") + target);
        if (!Terminated()) {
            QString source = target;
            bool madeByThisRun = true;
            if (!BackupDatabase(ADBManager, kTempDatabase, target, kBackupCommandTimeout, error,
                                FDoBackupChecksum)) {
                DoLogBackupError(error, ADBManager);
                source = FBackupFileName;
                madeByThisRun = FDoCreateNewBackup;
            }
            if (!VerifyForUpload(ADBManager, source, madeByThisRun))
                return;
            DoLogMessage(Format(QStringLiteral("Compressing %s"), source));
            const QFileInfo info(source);
            FCompressedFileName =
                moPathAddSeperator(info.absolutePath()) + info.fileName() + QStringLiteral(".zip");
            CompressBackup(source, FCompressedFileName);
            RenameForUpload(ADBManager, FCompressedFileName);
            if (Terminated())
                return; // the backups stay for a look at what happened
        }
    } else {
        if (FDoPurgeBackup)
            DoLogMessage(QStringLiteral("Purge Failed"));
        const QString source = FBackupFileName;
        if (!VerifyForUpload(ADBManager, source, FDoCreateNewBackup))
            return;
        DoLogMessage(Format(QStringLiteral("Compressing %s"), source));
        FCompressedFileName =
            moPathAddSeperator(FPurgedBackupPath) + QFileInfo(source).fileName() + QStringLiteral(".zip");
        CompressBackup(source, FCompressedFileName);
        RenameForUpload(ADBManager, FCompressedFileName);
    }

    // Tidy: the backups go, the archive stays.
    if (FDoCreateNewBackup)
        deleteIfExists(FBackupFileName);
    if (FDoPurgeBackup && !FPurgedBackupFileName.isEmpty())
        deleteIfExists(moPathAddSeperator(FPurgedBackupPath) + FPurgedBackupFileName);
}

void TDatabaseBackup::DatabaseCleanup(TmoOrvoDBManager* ADBManager, const QString& ADatabaseName) {
    DoLogMessage(
        QStringLiteral("*** Unless there was a problem last time this was run, the database will fail to "
                       "detach"));
    DoLogMessage(
        QStringLiteral("*** and it will not find the files. This is not a problem if you are running this "
                       "for the first time"));
    DoLogMessage(QStringLiteral("Cleaning any already attached temporary database"));
    DoLogMessage(Format(QStringLiteral("Detaching Database %s"), ADatabaseName));
    QString error;
    if (DetachDatabase(ADBManager, ADatabaseName, error))
        DoLogMessage(Format(QStringLiteral("%s Detached successfully"), ADatabaseName));
    else
        DoLogError(error);
    // The same paths the restore gave the files, whether or not the folder ends in a separator.
    const QString folder = moPathAddSeperator(FPurgedBackupPath);
    for (const QString& file : {folder + FPurgedBackupMDFFileName, folder + FPurgedBackupLDFFileName}) {
        DoLogMessage(Format(QStringLiteral("Checking for file %s"), file));
        if (QFileInfo(file).isFile()) {
            DoLogMessage(Format(QStringLiteral("Deleting %s"), file));
            QFile::remove(file);
        } else {
            DoLogMessage(Format(QStringLiteral("File not found: %s"), file));
        }
    }
    EqualsLine();
}

bool TDatabaseBackup::PurgeDatabase(TmoOrvoDBManager* ADBManager, const QString& ADatabaseName,
                                    const QDateTime& APurgeDate) {
    if (!ADBManager) {
        DoLogError(QStringLiteral("[TDatabaseBackup.PurgeDatabase] ADBManager is not instantiated"));
        return false;
    }
    if (!ADBManager->CheckConnection()) {
        DoLogError(
            QStringLiteral("[TDatabaseBackup.PurgeDatabase] Could not check the connection of ADBManager"));
        return false;
    }
    const QString db = moQuotedSQLIdent(ADatabaseName);
    const QString date = APurgeDate.toString(QStringLiteral("yyyyMMdd"));
    QString error;
    bool purgedAll = true; // a failed step is not reported as a complete purge
    for (const PurgeStep& step : kPurgeSteps) {
        const QString table = QString::fromLatin1(step.Table);
        DoLogMessage(QString::fromLatin1(step.Message));
        if (table == u"INVOICES") {
            // The copy's audit trigger must not fire on the delete; the live database keeps its own.
            ADBManager->ExecQuery(Format(QStringLiteral("USE %s"), db));
            ADBManager->ExecQuery(
                Format(QStringLiteral("DROP TRIGGER [%s]"), QStringLiteral("TR_InvoicesAudit")));
        }
        if (!step.DateColumn) {
            const QString statement =
                Format(QStringLiteral("DELETE FROM %s.[dbo].[ProcessedStock] WHERE "
                                      "%s.[dbo].[ProcessedStock].[fkManufacturedStockID] IN  ( SELECT "
                                      "%s.[dbo].[ManufacturedStock].[ManufacturedStockID] FROM "
                                      "%s.[dbo].[ManufacturedStock] WHERE [DATE] < '%s' ) "),
                       db, db, db, db, date);
            if (!ADBManager->ExecQuery_Long(statement, kBackupCommandTimeout)) {
                DoLogError(QStringLiteral("Failed to Purge Table 'ProcessedStock'"));
                purgedAll = false;
            }
            continue;
        }
        const QString qualified = db + QStringLiteral(".[dbo].") + moQuotedSQLIdent(table);
        if (!PurgeTable(ADBManager, qualified, QString::fromLatin1(step.DateColumn), kBackupCommandTimeout,
                        error, APurgeDate)) {
            DoLogError(error);
            purgedAll = false;
        }
    }
    DoLogMessage(QStringLiteral("Data Purge Complete"));
    return purgedAll;
}

bool TDatabaseBackup::HasWorkingSpace(TmoOrvoDBManager* ADBManager) {
    qint64 databaseBytes = -1;
    QString error;
    if (!DatabaseSize(ADBManager, kDatabase, databaseBytes, error)) {
        // The run goes on: a full disk then shows as the failure of the step it stops.
        DoLogMessage(
            Format(QStringLiteral("The free space of the working folder was not checked: %s"), error));
        return true;
    }
    const qint64 existingBytes = FDoCreateNewBackup ? 0 : QFileInfo(FBackupFileName).size();
    const QString problem = WorkingSpaceProblem(
        FPurgedBackupPath,
        RequiredWorkingSpace(databaseBytes, FDoCreateNewBackup, existingBytes, FDoPurgeBackup),
        FreeWorkingSpace(FPurgedBackupPath));
    if (problem.isEmpty())
        return true;
    DoLogError(problem);
    return false;
}

// A backup the server cannot read back would be a useless upload: the run ends as a failed backup.
bool TDatabaseBackup::VerifyForUpload(TmoOrvoDBManager* ADBManager, const QString& ABackupFile,
                                      bool AMadeByThisRun) {
    if (!FDoVerifyBackup)
        return true;
    DoLogMessage(Format(QStringLiteral("Verifying the backup %s"), ABackupFile));
    QString error;
    if (VerifyBackup(ADBManager, ABackupFile, kBackupCommandTimeout, error,
                     AMadeByThisRun && FDoBackupChecksum)) {
        DoLogMessage(Format(QStringLiteral("The backup %s is valid"), ABackupFile));
        return true;
    }
    DoLogBackupError(error, ADBManager);
    return false;
}

void TDatabaseBackup::CompressBackup(const QString& ASourceFile, const QString& AArchiveFile) {
    TZIPOptions options;
    options.Password = FArchivePassword;
    // A cancel stops a long compression within a block instead of after the whole file.
    options.Cancelled = [this] { return Terminated(); };
    if (!options.Password.isEmpty())
        DoLogMessage(QStringLiteral("The archive is encrypted with AES-256"));
    const QString archive = AArchiveFile; // may be FCompressedFileName itself
    try {
        CompressFilesZIP(archive, {ASourceFile}, options);
    } catch (...) {
        // No archive was made: an older file of the same name (the writer leaves it in place) must
        // not be taken for this run's and uploaded.
        FCompressedFileName.clear();
        throw;
    }
}

bool TDatabaseBackup::RenameForUpload(TmoOrvoDBManager* ADBManager, QString& AArchiveFile) {
    TStoreIdentity store;
    try {
        store = ReadStoreIdentity(ADBManager);
    } catch (const std::exception& e) {
        // The server went away after the backup: the archive is whole and keeps its working name,
        // as it does when the store's name cannot be part of a file name.
        DoLogBackupError(Format(QStringLiteral("[RenameForUpload] The store's details could not be read, the "
                                               "archive keeps its name %s: %s"),
                                QFileInfo(AArchiveFile).fileName(), exceptionMessage(e)),
                         ADBManager);
        return false;
    }
    const QString& businessName = store.BusinessName;
    const QString& businessBranch = store.BusinessBranch;
    const int storeId = store.StoreId;
    const qint64 size = moLocalFileSize(AArchiveFile);
    // A name that could reach another folder (or that the upload's far side cannot hold) leaves the
    // archive under its own name, as a failed move does.
    if (!moIsValidFileNamePart(businessName) || !moIsValidFileNamePart(businessBranch)) {
        GlobalDebugOutput(
            QStringLiteral("[TDatabaseBackup.RenameForUpload] Business name or branch is not a valid "
                           "file name: '%s', '%s'"),
            businessName, businessBranch);
        return false;
    }
    const QString newName = Format(QStringLiteral("%s%s_%s_%d_%d.zip"),
                                   moPathAddSeperator(QFileInfo(AArchiveFile).absolutePath()), businessName,
                                   businessBranch, storeId, size);
    // An archive of an earlier run may hold the same name (same store, same size); it is replaced,
    // so that this run's archive is not uploaded under the working name instead.
    if (std::rename(QFile::encodeName(AArchiveFile).constData(), QFile::encodeName(newName).constData()) != 0)
        return false;
    AArchiveFile = newName;
    return true;
}

} // namespace orvo
