#include "moOrvoDatabaseDataCopyThread.h"

#include "database/moDatabase.h"
#include "database/moOrvoRegistry.h"
#include "dialogs/moAPIMessageBox.h"
#include "moFTP.h"
#include "moInterruptedSwitch.h"
#include "moPEVersion.h"
#include "moSevenZip.h"
#include "platform/Exception.h"
#include "runtime/moCoInit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
constexpr int kAttachTimeout = 600;
const QString kEquals = QString(54, u'=');
const QString kDashes = QString(54, u'-');
} // namespace

QString TOrvoDatabaseCopyThread::BlankArchiveName() {
    QString version;
    const QString program = QDir(OrvoReg_OrvoPath()).filePath(QStringLiteral("Quarvane.exe"));
    if (!OrvoReg_OrvoPath().isEmpty() && QFileInfo(program).isFile())
        if (const auto v = moReadFileVersion(program))
            version = QStringLiteral("%1.%2.%3.%4").arg(v->Major).arg(v->Minor).arg(v->Release).arg(v->Build);
    return QStringLiteral("BlankDB_") + version + QStringLiteral(".7z");
}

void TOrvoDatabaseCopyThread::Execute() {
    CallCoInit();
    try {
        PrepareConnection(false);
        if (AttachSourceLeftDetached())
            RunCopy();
        else
            Log(TMessageEventType::metError, QStringLiteral("Copy Process Aborted"));
    } catch (const std::exception& e) {
        Log(TMessageEventType::metError, QStringLiteral("[ERROR] ") + orvo::exceptionMessage(e));
    } catch (...) {
        Log(TMessageEventType::metError, QStringLiteral("[ERROR] unknown failure"));
    }
    // The closing lines come before the completion event, so that the window has them all when it
    // announces the end.
    Log(TMessageEventType::metInfo, kEquals);
    Log(TMessageEventType::metInfo, QStringLiteral("    Please Review the log to check for any errors     "));
    Log(TMessageEventType::metInfo, kEquals);
    Log(TMessageEventType::metInfo, QStringLiteral("----                 COMPLETE                     ----"));
    if (OnWorkComplete)
        OnWorkComplete(this);
    CallCoUnInit();
}

void TOrvoDatabaseCopyThread::RunCopy() {
    if (FBlankDatabaseMode == TBlankDatabaseMode::bdmDownload && !DownloadBlankDatabase(FDownloadLocation)) {
        Log(TMessageEventType::metError, QStringLiteral("Database Download Failed, Copy Process Aborted"));
        return;
    }
    if (FBlankDatabaseMode != TBlankDatabaseMode::bdmAttached) {
        if (!UncompressDatabase(FCompressedFile, FDatabaseLocation)) {
            Log(TMessageEventType::metError,
                QStringLiteral("Blank Database Uncompress Failed, Copy Process Aborted"));
            return;
        }
        if (!AttachDatabase(FBlankDatabaseName, FDatabaseFile, FLogFile)) {
            Log(TMessageEventType::metError,
                QStringLiteral("Database Attachment Failed, Copy Process Aborted"));
            return;
        }
    }
    const std::optional<bool> complete = CopyData(FSourceDatabaseName, FBlankDatabaseName);
    if (complete)
        AskSetAsPrimary(FSourceDatabaseName, FBlankDatabaseName, *complete);
}

bool TOrvoDatabaseCopyThread::DownloadBlankDatabase(const QString& AFolder) {
    Log(TMessageEventType::metInfo, kEquals);
    Log(TMessageEventType::metInfo, QStringLiteral("[ Downloading Blank Database from Server ]"));
    Log(TMessageEventType::metInfo, kDashes);
    Log(TMessageEventType::metInfo, QStringLiteral("Please note, this may take some time"));
    Log(TMessageEventType::metInfo, kEquals);
    const QString name = BlankArchiveName();
    const QString local = QDir(AFolder).filePath(name);
    QString result;
    const std::optional<TmoFtpAccount> account = TmoFTP::AccountFromSettings(result);
    if (account) {
        QFile::remove(local);
        if (TmoFTP::DownloadFile(*account, name, local, result)) {
            FCompressedFile = local;
            Log(TMessageEventType::metInfo, result);
            return true;
        }
    }
    Log(TMessageEventType::metError, result);
    Log(TMessageEventType::metError, QStringLiteral("Download Terminated"));
    return false;
}

bool TOrvoDatabaseCopyThread::UncompressDatabase(const QString& AArchive, const QString& AFolder) {
    Log(TMessageEventType::metInfo, kEquals);
    LogFmt(TMessageEventType::metInfo, QStringLiteral("[ Uncompressing File: %s to %s ]"), AArchive, AFolder);
    Log(TMessageEventType::metInfo, kEquals);
    try {
        for (const QString& path : moExtractArchive(AArchive, AFolder, OnFileExtracted)) {
            // The paths as extracted, so that files stored in a subfolder attach too.
            const QString name = QFileInfo(path).fileName().toLower();
            if (name.contains(QLatin1String("mdf")))
                FDatabaseFile = path;
            else if (name.contains(QLatin1String("ldf")))
                FLogFile = path;
        }
        if (FDatabaseFile.isEmpty())
            throw EArchiveError(QStringLiteral("The archive %1 holds no database file (.mdf)").arg(AArchive));
        Log(TMessageEventType::metInfo, QStringLiteral("File Uncompressed"));
        return true;
    } catch (const std::exception& e) {
        Log(TMessageEventType::metError, orvo::exceptionMessage(e));
        return false;
    }
}

bool TOrvoDatabaseCopyThread::AttachDatabase(const QString& AName, const QString& ADataFile,
                                             const QString& ALogFile) {
    Log(TMessageEventType::metInfo, QStringLiteral("Attaching Database files"));
    LogFmt(TMessageEventType::metInfo, QStringLiteral("Database : %s"), AName);
    LogFmt(TMessageEventType::metInfo, QStringLiteral("Data File: %s"), ADataFile);
    LogFmt(TMessageEventType::metInfo, QStringLiteral("Log  File: %s"), ALogFile);
    QString files = QStringLiteral("( FILENAME = %1)").arg(moQuotedSQLText(ADataFile));
    if (!ALogFile.isEmpty())
        files += QStringLiteral(",       ( FILENAME = %1)").arg(moQuotedSQLText(ALogFile));
    if (!Connection().ExecQuery_Long(
            QStringLiteral("CREATE DATABASE %1   ON  %2   FOR ATTACH ").arg(moQuotedSQLIdent(AName), files),
            kAttachTimeout)) {
        Log(TMessageEventType::metError, Connection().ConnectionError());
        return false;
    }
    Connection().ExecQuery(
        QStringLiteral("ALTER AUTHORIZATION ON DATABASE::%1 TO [orvo]").arg(moQuotedSQLIdent(AName)));
    Log(TMessageEventType::metInfo, QStringLiteral("Database Attached"));
    return true;
}

void TOrvoDatabaseCopyThread::AskSetAsPrimary(const QString& ASource, const QString& ABlank,
                                              bool ACopyComplete) {
    // An incomplete copy is not offered as if it were good: the question says so and No is the default.
    const QString text =
        ACopyComplete ? QStringLiteral("Would you like to make this the primary Database?")
                      : QStringLiteral("The copy is INCOMPLETE: not every row arrived (see the log). Would "
                                       "you still like to make this the primary Database?");
    const int answer = AskQuestion
                           ? AskQuestion(QStringLiteral("Set as Primary Database"), text,
                                         MB_YESNO | (ACopyComplete ? MB_ICONQUESTION : MB_ICONWARNING),
                                         ACopyComplete ? IDYES : IDNO)
                           : IDNO;
    if (answer == IDYES) {
        LogFmt(TMessageEventType::metInfo, QStringLiteral("Setting %s as %s"), ABlank, ASource);
        if (!MakePrimary(ABlank))
            LogFmt(TMessageEventType::metError,
                   QStringLiteral("[ERROR] Unable to set the %s to be the primary %s database"), ABlank,
                   ASource);
    } else if (ABlank.compare(ASource, Qt::CaseInsensitive) == 0) {
        LogFmt(TMessageEventType::metInfo,
               QStringLiteral("The blank database is already your primary database %s"), ASource);
    } else {
        LogFmt(TMessageEventType::metInfo,
               QStringLiteral("The New Blank database has not been assigned to be %s"), ASource);
    }
    Log(TMessageEventType::metInfo, QStringLiteral("Database Replacement Completed"));
}

bool TOrvoDatabaseCopyThread::MakePrimary(const QString& ABlank) {
    const QString source = FSourceDatabaseName;
    if (ABlank.compare(source, Qt::CaseInsensitive) == 0)
        return true;
    // The source's files, to attach it again should the rename fail after the detach; written down
    // too, for the next run should the server die in between.
    const QList<TDatabaseFile> sourceFiles = DatabaseFiles(source);
    QString noteError;
    if (sourceFiles.isEmpty() || !TInterruptedSwitch::Write(source, sourceFiles, noteError)) {
        LogFmt(TMessageEventType::metError,
               QStringLiteral("[ERROR] The files of the database %s could not be written down before its "
                              "detach (%s): the database was left in place"),
               source, sourceFiles.isEmpty() ? Connection().ConnectionError() : noteError);
        return false;
    }
    Exec(QStringLiteral("USE master"));
    try {
        LogFmt(TMessageEventType::metInfo, QStringLiteral("Detaching the database %s"), source);
        bool detached = true;
        for (const orvo::db::TProviderError& e :
             ExecuteMessages(QStringLiteral("sp_detach_db %1, 'true' ").arg(moQuotedSQLText(source)), 600)) {
            Log(TMessageEventType::metError, QStringLiteral("[SQL Message] ") + e.Description);
            detached &= e.IsInformation();
        }
        // The driver may report a server that went away as a mere notice ("Unexpected EOF").
        detached &= !ConnectionLost();
        if (!detached) {
            // A lost session leaves it open whether the server detached the source: the note stays.
            if (!ConnectionLost())
                TInterruptedSwitch::Clear();
            return false;
        }
    } catch (const std::exception& e) {
        // Whether the server detached the source is not known: the note stays for the next run.
        Log(TMessageEventType::metError, QStringLiteral("[ERROR] ") + orvo::exceptionMessage(e));
        return false;
    }
    LogFmt(TMessageEventType::metInfo, QStringLiteral("Renaming the database %s to %s"), ABlank, source);
    if (Connection().ExecQuery_Long(QStringLiteral("ALTER DATABASE %1 MODIFY NAME=%2")
                                        .arg(moQuotedSQLIdent(ABlank), moQuotedSQLIdent(source)),
                                    600)) {
        TInterruptedSwitch::Clear();
        return true;
    }
    Log(TMessageEventType::metError, QStringLiteral("[ERROR] ") + Connection().ConnectionError());
    // The product must not be left without a database of its name: attach the source again.
    QStringList files;
    for (const TDatabaseFile& f : sourceFiles)
        files << f.PhysicalName;
    AttachAgain(source, files);
    return false;
}

void TOrvoDatabaseCopyThread::Exec(const QString& AQueryText, int ATimeout) {
    // The copy goes on after a failed step, as it always did, but the log says what failed. A lost
    // connection is the exception: the session and its database context are gone.
    if (Connection().ExecQuery_Long(AQueryText, ATimeout))
        return;
    if (Connection().Connection() && Connection().Connection()->LinkLost())
        throw ECopyConnectionLost(Connection().ConnectionError());
    Log(TMessageEventType::metError, QStringLiteral("[ERROR] ") + Connection().ConnectionError());
}
