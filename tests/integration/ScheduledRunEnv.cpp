#include "ScheduledRunEnv.h"

#include "StandinTestEnv.h"
#include "backupcourier/moUploaderSettings.h"
#include "platform/AppFolder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvo::test {

namespace {
constexpr uid_t kNobody = 65534;

// Hands the file or folder to the run's user ("nobody" when the tests run as root).
void giveToRunUser(const QString& APath) {
    if (::geteuid() == 0) {
        EXPECT_EQ(::chown(QFile::encodeName(APath).constData(), kNobody, kNobody), 0) << APath.toStdString();
    }
}
} // namespace

ScheduledRunEnv::ScheduledRunEnv(StandinEnv& AServer) {
    EXPECT_TRUE(QFile::copy(QStringLiteral(ORVO_BACKUPCOURIER_PATH),
                            QDir(FLayout.programFolder()).filePath(QStringLiteral("backupcourier"))));
    FLayout.seal();
    FLayout.writeRegistry(AServer, QStringLiteral("kxSQL"));
    FProgramListing = FLayout.programFolderListing();
    // The server writes the backup into the working folder, the run's user the archive.
    EXPECT_EQ(::chmod(QFile::encodeName(FWork.path()).constData(), 0777), 0);
    // The user's own folder of the suite, where the wizard left the job.
    EXPECT_TRUE(QDir().mkpath(writableFolder()));
    giveToRunUser(writableFolder());
    if (FMail.ok())
        FMailCa = handOver(FMail.certificateFile(), QStringLiteral("mail-ca.pem"));
}

QString ScheduledRunEnv::writableFolder() const {
    return QDir(FLayout.stateFolder()).filePath(QStringLiteral("orvo"));
}

QString ScheduledRunEnv::handOver(const QString& AFile, const QString& AName, bool APrivate) {
    const QString copy = FLayout.file(AName);
    QFile::remove(copy);
    EXPECT_TRUE(QFile::copy(AFile, copy)) << AFile.toStdString();
    EXPECT_EQ(::chmod(QFile::encodeName(copy).constData(), APrivate ? 0600 : 0644), 0);
    if (APrivate)
        giveToRunUser(copy);
    return copy;
}

void ScheduledRunEnv::writeSettings(const QString& AUploadGroups, const QString& ABackupCourierLines) {
    FLayout.writeSettings(QStringLiteral("[Orvo]\nQVTCipherKey=%1\n"
                                         "[SendGrid]\nURL=https://127.0.0.1:%2/api/\nUser=courier\n"
                                         "ApiKey=SG.test-key\nCaFile=%3\n"
                                         "[BackupCourier]\nReportingMailbox=reports@example.com\n%4"
                                         "[Scheduler]\nSystemdRun=/bin/true\nSystemctl=/bin/true\n")
                              .arg(QString::fromLatin1(SampleCipherKey))
                              .arg(FMail.port())
                              .arg(FMailCa, ABackupCourierLines)
                              .toUtf8() +
                          AUploadGroups.toUtf8());
}

void ScheduledRunEnv::saveJob(const QString& AExistingBackup) {
    appfolder::setApplicationFolder(writableFolder());
    CreateUploaderSettings();
    UploaderSettings->SetWorkingFolder(FWork.path());
    UploaderSettings->SetEmailAddresses(QStringLiteral("ops@example.com"));
    UploaderSettings->SetDoUseExistingBackup(!AExistingBackup.isEmpty());
    UploaderSettings->SetBackupFile(AExistingBackup);
    const QString job = QDir(writableFolder()).filePath(QStringLiteral("LastDBUploadSettings.xml"));
    UploaderSettings->SaveToFile(job);
    FreeUploaderSettings();
    appfolder::setApplicationFolder({});
    giveToRunUser(job);
}

bool ScheduledRunEnv::jobKept() const {
    return QFile::exists(QDir(writableFolder()).filePath(QStringLiteral("LastDBUploadSettings.xml")));
}

QString ScheduledRunEnv::run(int AExpectedExit) {
    const InstalledLayout::ChildRun r =
        FLayout.runUnattended(QStringLiteral("backupcourier"), {QStringLiteral("-scheduled")});
    EXPECT_EQ(r.exitCode, AExpectedExit) << r.output.toStdString() << runLog().toStdString();
    // The installed program is as the package left it.
    EXPECT_EQ(FLayout.programFolderListing(), FProgramListing);
    FOutputs += r.output;
    return r.output;
}

QString ScheduledRunEnv::runLog() const {
    return QString::fromUtf8(readFile(QDir(writableFolder()).filePath(QStringLiteral("DataUploader.log"))));
}

bool ScheduledRunEnv::ownedByRunUser(const QString& AFile) {
    return ::geteuid() != 0 || QFileInfo(AFile).ownerId() == kNobody;
}

QByteArray ScheduledRunEnv::written() const {
    QByteArray all;
    QDirIterator it(FLayout.stateFolder(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        all += readFile(it.next());
    return all;
}

} // namespace orvo::test
