// The disk of the working folder fills up while BackupCourier's backup thread runs (a small tmpfs,
// filled by the test once the thread has checked the free space, as another program would): the
// step that hits the full disk fails with the reason, no partial backup or archive is left where a
// later run could take it for a whole one, and the previous archive stays as it was.
#include "SmallDisk.h"
#include "StandinTestEnv.h"
#include "backupcourier/moDatabaseBackupThread.h"
#include "platform/Settings.h"

#include <QDir>
#include <QFileInfo>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>

using namespace orvo;

namespace {

struct DiskRun {
    QStringList lines; // "M " progress, "E " error
    QString archive;
    QString fatal;
    bool has(const QString& part) const {
        return std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(part); });
    }
};

std::ostream& operator<<(std::ostream& os, const DiskRun& r) {
    return os << r.lines.join(u'\n').toStdString() << "\nfatal: " << r.fatal.toStdString();
}

// Runs a thread that backs up to ABackupFile and archives into the small disk, unpurged; when a
// progress line starts with AFillAt the disk is filled up to AFreeBytes.
DiskRun runFilling(const QString& ABackupFile, test::SmallDisk& ADisk, const QString& AFillAt,
                   qint64 AFreeBytes) {
    TDatabaseBackup t;
    t.SetDoCreateNewBackup(true);
    t.SetBackupFullFileName(ABackupFile);
    t.SetPurgedBackupPath(ADisk.path());
    t.SetDoPurgeBackup(false);
    DiskRun r;
    std::mutex m;
    std::atomic<bool> filled = false;
    t.OnLogMessage = [&](const QString& s) {
        {
            std::lock_guard lock(m);
            r.lines << QStringLiteral("M ") + s;
        }
        if (!filled && s.startsWith(AFillAt)) {
            EXPECT_TRUE(ADisk.fill(AFreeBytes));
            filled = true;
        }
    };
    t.OnLogError = [&](const QString& s) {
        std::lock_guard lock(m);
        r.lines << QStringLiteral("E ") + s;
    };
    t.Start();
    t.WaitFor();
    t.OnLogMessage = nullptr;
    t.OnLogError = nullptr;
    EXPECT_TRUE(filled) << AFillAt.toStdString();
    r.archive = t.CompressedFileName();
    r.fatal = t.FatalException();
    return r;
}

class FullDiskTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { env = &test::StandinEnv::startWithOrvoRegistry(240); }
    static void TearDownTestSuite() { test::StandinEnv::stop(); }
    void SetUp() override { settings::reload(); }

    static inline test::StandinEnv* env = nullptr;
};

} // namespace

// The previous archive of the store and what the folder holds besides the filler.
const QString kPreviousArchive = QStringLiteral("Medlow Pizza_Greenpoint_1234_777.zip");

QStringList entriesBesidesFiller(const QString& AFolder) {
    QStringList names =
        QDir(AFolder).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    names.removeAll(QStringLiteral(".filler"));
    return names;
}

// The server writes the full backup into the working folder and finds the disk full.
TEST_F(FullDiskTest, FullDiskDuringTheBackupFileLeavesNoBackupAndNoArchive) {
    test::SmallDisk disk(64 * 1024 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << disk.why().toStdString();
    const QByteArray previous("an earlier run's archive");
    test::writeFile(disk.file(kPreviousArchive), previous);

    const DiskRun r = runFilling(disk.file(QStringLiteral("BackupUpload.bak")), disk,
                                 QStringLiteral("Backing up database"), 16 * 1024);

    EXPECT_TRUE(r.fatal.isEmpty()) << r;
    EXPECT_TRUE(r.has(QStringLiteral("E [BackupDatabase] Failed to Backup the Original Database 'kxSQL'")))
        << r;
    EXPECT_TRUE(r.has(QStringLiteral("E Database error: "))) << r;
    EXPECT_TRUE(r.has(QStringLiteral("disk is full"))) << r; // the server's words
    EXPECT_FALSE(r.has(QStringLiteral("M Compressing"))) << r;
    EXPECT_TRUE(r.archive.isEmpty()) << r;
    EXPECT_EQ(entriesBesidesFiller(disk.path()), QStringList{kPreviousArchive});
    EXPECT_EQ(test::readFile(disk.file(kPreviousArchive)), previous);
}

// The archive is written into the working folder and finds the disk full: the thread ends with
// the reason, the half-written archive is gone and the previous one is untouched.
TEST_F(FullDiskTest, FullDiskDuringTheArchiveKeepsThePreviousArchive) {
    test::SmallDisk disk(64 * 1024 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << disk.why().toStdString();
    test::TempFolder backups;
    const QByteArray previous("an earlier run's archive");
    test::writeFile(disk.file(kPreviousArchive), previous);
    test::writeFile(disk.file(QStringLiteral("BackupUpload.bak.zip")),
                    previous); // a run that was not renamed

    const DiskRun r = runFilling(backups.file(QStringLiteral("BackupUpload.bak")), disk,
                                 QStringLiteral("Compressing"), 16 * 1024);

    EXPECT_TRUE(r.fatal.contains(QStringLiteral("Cannot write the archive ") +
                                 disk.file(QStringLiteral("BackupUpload.bak.zip"))))
        << r;
    EXPECT_TRUE(r.fatal.contains(QStringLiteral(": No space left on device ("))) << r;
    EXPECT_TRUE(
        r.fatal.contains(QStringLiteral(" bytes free in ") + QFileInfo(disk.path()).absoluteFilePath()))
        << r;
    EXPECT_TRUE(r.archive.isEmpty()) << r; // the older file of that name is not this run's archive
    // Nothing half-written stays (no temporary file of the archive either); the earlier ones are whole.
    QStringList expected{QStringLiteral("BackupUpload.bak.zip"), kPreviousArchive};
    expected.sort();
    QStringList found = entriesBesidesFiller(disk.path());
    found.sort();
    EXPECT_EQ(found, expected);
    EXPECT_EQ(test::readFile(disk.file(kPreviousArchive)), previous);
    EXPECT_EQ(test::readFile(disk.file(QStringLiteral("BackupUpload.bak.zip"))), previous);
}
