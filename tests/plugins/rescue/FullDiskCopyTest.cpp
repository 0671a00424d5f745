// The disk fills while the copy to a blank database downloads the blank database's archive from
// the FTP server or extracts it (a small tmpfs mounted by the test, filled by the test at the named
// step as another program would): the copy stops with the folder and its free space in the log,
// nothing half-written stays where a later run could take it for whole, nothing is attached, the
// store's database is as it was (every table's rows and their digest, read over ODBC), and once
// there is space again the same run completes.
#include "CopyRunEnv.h"

#include "PyFixture.h"
#include "SmallDisk.h"
#include "moOrvoDatabaseDataCopyThread.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace orvo::test;

namespace {

// The folder on the small disk, and the step at which the disk is filled.
enum class TWhere { DownloadFolder, DatabaseFolder };
enum class TWhen { DownloadStarts, ExtractionStarts, FirstFileExtracted };

struct FullDiskCase {
    const char* name;
    TWhere where;
    TWhen when;
    qint64 freeBytes;    // left free by the filling
    const char* error;   // how the error line starts
    const char* reason;  // what it says of the space
    const char* stopped; // the line that ends the copy
};

void PrintTo(const FullDiskCase& ACase, std::ostream* AStream) {
    *AStream << ACase.name;
}

class FullDiskCopy : public CopyRunEnv, public ::testing::WithParamInterface<FullDiskCase> {};

const QString kNoMismatch = QStringLiteral("No missmatches found, all data transfered successfully");

QStringList filesOn(const SmallDisk& ADisk) {
    QStringList names = QDir(ADisk.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    names.removeAll(QStringLiteral(".filler"));
    return names;
}

} // namespace

TEST_P(FullDiskCopy, StopsWithTheFolderAndItsSpaceAndTheNextRunCompletes) {
    const FullDiskCase& c = GetParam();
    SmallDisk disk(8 * 1024 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << disk.why().toStdString();
    // The files stored as they are (1.3 MB), so that the download takes many writes.
    const QString root = folder.file(QStringLiteral("ftproot"));
    QDir().mkpath(root);
    blankArchive(QDir(root).filePath(QStringLiteral("BlankDB_.7z")), {QStringLiteral("-mx0")});
    PyFixture ftp(QStringLiteral("ftp_server.py"), {QStringLiteral("--root"), root});
    ASSERT_TRUE(ftp.ok()) << ftp.error().toStdString();
    useFtpServer(ftp.port());
    const QString diskFolder = QFileInfo(disk.path()).absoluteFilePath();
    const QString download =
        c.where == TWhere::DownloadFolder ? diskFolder : folder.file(QStringLiteral("download"));
    const QString data = c.where == TWhere::DatabaseFolder ? diskFolder : folder.file(QStringLiteral("data"));
    QDir().mkpath(download);
    QDir().mkpath(data);
    const QStringList store = tableDigests(QStringLiteral("kxSQL"));
    ASSERT_GT(store.size(), 10);

    bool filled = false;
    auto fillAt = [&](TWhen AWhen) {
        if (c.when == AWhen && !filled) {
            EXPECT_TRUE(disk.fill(c.freeBytes));
            filled = true;
        }
    };
    auto watch = [&](const QString& ALine) {
        if (ALine == QLatin1String("[ Downloading Blank Database from Server ]"))
            fillAt(TWhen::DownloadStarts);
        else if (ALine.startsWith(QLatin1String("[ Uncompressing File: ")))
            fillAt(TWhen::ExtractionStarts);
    };
    auto fromTheServer = [&](TOrvoDatabaseCopyThread& AThread) {
        AThread.SetBlankDatabaseMode(TBlankDatabaseMode::bdmDownload);
        AThread.SetDownloadLocation(download);
        AThread.SetDatabaseLocation(data);
        AThread.OnFileExtracted = [&](const QString&) { fillAt(TWhen::FirstFileExtracted); };
    };
    bool asked = false;
    QStringList lines =
        runThread(QStringLiteral("kxSQL"), QStringLiteral("kxSQLFresh"), &asked, IDNO, fromTheServer, watch);
    QString all = lines.join(u'\n');
    ASSERT_TRUE(filled) << all.toStdString();
    // One error line says what could not be written, why, and how much room the folder has.
    int error = -1;
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i].startsWith(QLatin1String(c.error)))
            error = i;
    ASSERT_GE(error, 0) << all.toStdString();
    EXPECT_TRUE(lines[error].contains(diskFolder)) << lines[error].toStdString();
    EXPECT_TRUE(lines[error].contains(QLatin1String(c.reason))) << lines[error].toStdString();
    EXPECT_TRUE(lines[error].contains(QStringLiteral(" free in ") + diskFolder))
        << lines[error].toStdString();
    EXPECT_TRUE(lines.contains(QLatin1String(c.stopped))) << all.toStdString();
    EXPECT_FALSE(lines.contains(QStringLiteral("Attaching Database files"))) << all.toStdString();
    EXPECT_FALSE(asked);
    // Nothing of this run is left on the full disk; nothing was attached; the store's data is whole.
    EXPECT_EQ(filesOn(disk), QStringList{}) << all.toStdString();
    EXPECT_TRUE(stateOf(QStringLiteral("kxSQLFresh")).isEmpty());
    EXPECT_EQ(stateOf(QStringLiteral("kxSQL")), QStringLiteral("ONLINE"));
    EXPECT_EQ(tableDigests(QStringLiteral("kxSQL")), store);

    // The other program's file is gone: the same run completes.
    ASSERT_TRUE(QFile::remove(disk.file(QStringLiteral(".filler"))));
    lines =
        runThread(QStringLiteral("kxSQL"), QStringLiteral("kxSQLFresh"), &asked, IDNO, fromTheServer, watch);
    all = lines.join(u'\n');
    EXPECT_TRUE(lines.contains(QStringLiteral("File download to ") +
                               QDir(download).filePath(QStringLiteral("BlankDB_.7z"))))
        << all.toStdString();
    EXPECT_TRUE(lines.contains(kNoMismatch)) << all.toStdString();
    EXPECT_FALSE(all.contains(QStringLiteral("[ERROR]"))) << all.toStdString();
    EXPECT_TRUE(asked);
    EXPECT_EQ(stateOf(QStringLiteral("kxSQLFresh")), QStringLiteral("ONLINE"));
    EXPECT_EQ(rowCounts(QStringLiteral("kxSQLFresh")), rowCounts(QStringLiteral("kxSQL")));
    EXPECT_EQ(tableDigests(QStringLiteral("kxSQL")), store);
    dropDatabase(QStringLiteral("kxSQLFresh"));
}

// Sizes: the archive is 1.3 MB; its data file 1.2 MB and its log file 64 KB.
INSTANTIATE_TEST_SUITE_P(
    Faults, FullDiskCopy,
    ::testing::Values(
        // The download writes into the folder until the disk is full.
        FullDiskCase{"download", TWhere::DownloadFolder, TWhen::DownloadStarts, 512 * 1024, "Cannot write ",
                     "No space left on device (", "Database Download Failed, Copy Process Aborted"},
        // The archive's declared sizes do not fit: refused before a file is written.
        FullDiskCase{"extraction_refused", TWhere::DatabaseFolder, TWhen::ExtractionStarts, 256 * 1024,
                     "The archive ", "MB, more than the ",
                     "Blank Database Uncompress Failed, Copy Process Aborted"},
        // The disk fills between the archive's two files: the second cannot be written, the first
        // is removed again.
        FullDiskCase{"extraction_cut", TWhere::DatabaseFolder, TWhen::FirstFileExtracted, 8 * 1024,
                     "Cannot write ", "No space left on device (",
                     "Blank Database Uncompress Failed, Copy Process Aborted"}),
    [](const auto& AInfo) { return std::string(AInfo.param.name); });
