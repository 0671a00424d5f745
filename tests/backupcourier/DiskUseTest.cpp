// The run's bounds on the working folder: which of the store's archives go after an upload, and the
// room a run needs against the room there is.
#include "backupcourier/moLocalArchives.h"
#include "backupcourier/moWorkingSpace.h"

#include "TestSupport.h"
#include "ToolRun.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace orvo;
using orvo::test::TempFolder;

namespace {

// A folder of one store's archives a day apart (the uploaded one newest), with files that only look
// alike: another store whose number starts the same, a name with a regular expression's characters
// that a careless pattern would take for this store's, other extensions and cases, the run's own
// working names.
TEST(DiskUse, OnlyTheStoresOlderArchivesBeyondTheNewestGo) {
    TempFolder dir;
    const QString store = QStringLiteral("Pizza (Main)+_Quay.1_1234_");
    const QDateTime now = QDateTime::currentDateTime();
    const struct {
        QString name;
        int daysOld;
    } files[] = {
        {store + QStringLiteral("5000.zip"), 0}, // uploaded
        {store + QStringLiteral("4000.zip"), 1},
        {store + QStringLiteral("3000.zip"), 2},
        {store + QStringLiteral("2000.zip"), 3},
        {QStringLiteral("Pizza (Main)+_Quay.1_12345_100.zip"), 9},
        {QStringLiteral("Pizza (Main)_Quay.1_1234_100.zip"), 9},
        {QStringLiteral("Pizza MainMain_QuayX1_1234_100.zip"), 9},
        {store + QStringLiteral("100.ZIP"), 9},
        {store + QStringLiteral("100.zip.part"), 9},
        {store + QStringLiteral("abc.zip"), 9},
        {QStringLiteral("BackupUpload.bak.zip"), 9},
        {QStringLiteral("BackupUpload.bak"), 9},
    };
    for (const auto& f : files) {
        QFile file(dir.file(f.name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
        ASSERT_TRUE(file.flush()); // a later flush would set the time to now again
        ASSERT_TRUE(file.setFileTime(now.addDays(-f.daysOld), QFileDevice::FileModificationTime));
    }
    const QString uploaded = dir.file(store + QStringLiteral("5000.zip"));
    const QString unfinished = dir.file(store + QStringLiteral("2000.zip"));
    const struct {
        int keep;
        QStringList keepAlways;
        QStringList deleted; // sizes of the store's archives
    } cases[] = {
        {2, {}, {"3000", "2000"}},
        {2, {unfinished}, {"3000"}},
        {1, {}, {"4000", "3000", "2000"}},
        {0, {}, {"4000", "3000", "2000"}}, // the uploaded archive stays all the same
        {4, {}, {}},
        {9, {unfinished}, {}},
    };
    for (const auto& c : cases) {
        QStringList expected;
        for (const QString& size : c.deleted)
            expected << dir.file(store + size + QStringLiteral(".zip"));
        EXPECT_EQ(ArchivesToDelete(uploaded, c.keep, c.keepAlways), expected)
            << c.keep << " " << c.keepAlways.join(u' ').toStdString();
    }
    // An archive that kept the working name (the store's name was not a valid file name) has no
    // store to match: nothing goes.
    EXPECT_TRUE(ArchivesToDelete(dir.file(QStringLiteral("BackupUpload.bak.zip")), 1, {}).isEmpty());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), std::size(files)); // nothing deleted here
}

TEST(DiskUse, RoomForTheBackupAndItsArchive) {
    constexpr qint64 mb = 1024 * 1024;
    const struct {
        qint64 database;
        bool newBackup;
        qint64 existing;
        bool purge;
        qint64 required;
    } cases[] = {
        {100 * mb, true, 0, false, 200 * mb},       // the backup and its archive
        {100 * mb, true, 0, true, 300 * mb},        // and the restored copy's files
        {100 * mb, false, 40 * mb, false, 40 * mb}, // an existing backup: its archive only
        {100 * mb, false, 40 * mb, true, 140 * mb},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RequiredWorkingSpace(c.database, c.newBackup, c.existing, c.purge), c.required)
            << c.database << c.newBackup << c.existing << c.purge;

    EXPECT_EQ(WorkingSpaceProblem(QStringLiteral("/var/opt/mssql/temp"), 200 * mb, 200 * mb), QString());
    EXPECT_EQ(WorkingSpaceProblem(QStringLiteral("/var/opt/mssql/temp"), 200 * mb, -1), QString()); // unknown
    EXPECT_EQ(
        WorkingSpaceProblem(QStringLiteral("/var/opt/mssql/temp"), 200 * mb, 200 * mb - 1),
        QStringLiteral("Not enough free space in the working folder /var/opt/mssql/temp: the backup and "
                       "its archive need up to 200 MB, only 200 MB are free"));
    EXPECT_EQ(WorkingSpaceProblem(QStringLiteral("/w"), 3 * mb + 1, 1),
              QStringLiteral("Not enough free space in the working folder /w: the backup and its archive "
                             "need up to 4 MB, only 1 MB "
                             "are free"));

    // A working folder that does not exist yet is measured where it will be made; the figure is the
    // one Python's os.statvfs gives (the disk is shared, so within a margin).
    TempFolder dir;
    const qint64 ours = FreeWorkingSpace(dir.file(QStringLiteral("not/yet/made")));
    const orvo::test::ToolRun python = orvo::test::runTool(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import os,sys; s=os.statvfs(sys.argv[1]); print(s.f_bavail*s.f_frsize)"),
         dir.path()});
    ASSERT_EQ(python.exitCode, 0) << python.output().toStdString();
    EXPECT_NEAR(double(ours), python.out.trimmed().toDouble(), 256.0 * mb);
    EXPECT_GT(ours, 0);
}

} // namespace
