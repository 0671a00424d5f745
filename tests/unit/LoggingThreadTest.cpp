#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/Exception.h"
#include "runtime/moLoggingThread.h"

#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace orvo;
using namespace std::chrono_literals;

namespace {

class LoggingThreadTest : public ::testing::Test {
protected:
    void TearDown() override { clock::reset(); }
    QString live() const { return dir.file(QStringLiteral("DataUploader.log")); }
    QStringList lines() const {
        QStringList l = codepage::decode(test::readFile(live())).split(QStringLiteral("\r\n"));
        if (!l.isEmpty() && l.last().isEmpty())
            l.removeLast();
        return l;
    }
    QStringList folder() const { return QDir(dir.path()).entryList(QDir::Files, QDir::Name); }
    test::TempFolder dir;
};

const QString kMarker(51, QLatin1Char('-'));

} // namespace

TEST_F(LoggingThreadTest, QueuesOnlyWhatCounts) {
    TmoLoggingThread t;
    t.SetDebugLevel(2);
    t.Log(QString(), 5);
    t.Log(QStringLiteral("  \t "), 5);
    t.Log(QStringLiteral("too low"), 1);
    EXPECT_EQ(t.QueuedCount(), 0);
    t.Log(QStringLiteral("  padded  "), 2);
    EXPECT_EQ(t.QueuedCount(), 1);
}

TEST_F(LoggingThreadTest, WritesStampedLinesAndFlushesEverythingAtStop) {
    clock::setFixed(QDateTime(QDate(2013, 2, 15), QTime(16, 48, 5)));
    {
        TmoLoggingThread t;
        t.SetFilename(live());
        t.StartThread();
        t.Log(QStringLiteral("  padded  "), 1);
        t.Log(QStringLiteral("two\r\nlines"), 1);
        t.Log(QStringLiteral("caf\u00e9"), 1);
        for (int i = 0; i < 40; ++i)
            t.Log(QStringLiteral("burst %1").arg(i), 1);
    } // destruction stops the thread; the queue is written whole, in order
    const QStringList l = lines();
    ASSERT_EQ(l.size(), 1 + 1 + 2 + 1 + 40);
    EXPECT_EQ(l[0], kMarker);
    EXPECT_EQ(l[1], QStringLiteral("20130215-164805|  padded  "));
    EXPECT_EQ(l[2], QStringLiteral("20130215-164805|two"));
    EXPECT_EQ(l[3], QStringLiteral("lines"));
    EXPECT_EQ(l[4], QStringLiteral("20130215-164805|caf\u00e9"));
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(l[5 + i], QStringLiteral("20130215-164805|burst %1").arg(i));
    EXPECT_TRUE(test::readFile(live()).contains("caf\xE9")); // 8-bit code page on disk
}

TEST_F(LoggingThreadTest, BareLinesWithoutTimestamp) {
    TmoLoggingThread t;
    t.SetFilename(live());
    t.SetSaveTimestamp(false);
    t.StartThread();
    t.Log(QStringLiteral("bare"), 1);
    ASSERT_TRUE(test::waitUntil([&] { return t.QueuedCount() == 0; }, 3s));
    EXPECT_EQ(lines(), (QStringList{kMarker, QStringLiteral("bare")}));
}

TEST_F(LoggingThreadTest, OversizedFileFromAnEarlierRunIsRotatedOnTheFirstPass) {
    test::writeFile(live(), QByteArray(3 * 1024, 'x'));
    clock::setFixed(QDateTime(QDate(2013, 2, 15), QTime(16, 48, 5)));
    TmoLoggingThread t;
    t.SetFilename(live());
    t.SetMaxFilesize(2);
    t.StartThread();
    ASSERT_TRUE(test::waitUntil([&] { return folder().size() == 2; }, 3s));
    t.Terminate();
    t.WaitFor();
    EXPECT_EQ(folder(), (QStringList{QStringLiteral("DataUploader.log"),
                                     QStringLiteral("DataUploader.log.130215-164805")}));
    // The marker went into the old file before the first pass rotated it.
    const QByteArray rotated = test::readFile(dir.file(QStringLiteral("DataUploader.log.130215-164805")));
    EXPECT_TRUE(rotated.endsWith(kMarker.toLatin1() + "\r\n"));
    EXPECT_EQ(QFileInfo(live()).size(), 0);
}

TEST_F(LoggingThreadTest, PrunesWithinTheYearAndLeavesOtherYears) {
    TmoLoggingThread t;
    t.SetFilename(live());
    t.SetMaxFilesize(1);
    t.SetMaxNumFiles(2);
    test::writeFile(dir.file(QStringLiteral("DataUploader.log.121231-235959")), "last year");
    const QDateTime base(QDate(2013, 2, 15), QTime(16, 48, 5));
    for (int i = 0; i < 3; ++i) {
        test::writeFile(live(), QByteArray(1024, 'a' + static_cast<char>(i)));
        clock::setFixed(base.addSecs(i));
        t.FileMaintenence();
    }
    EXPECT_EQ(folder(), (QStringList{QStringLiteral("DataUploader.log"),
                                     QStringLiteral("DataUploader.log.121231-235959"),
                                     QStringLiteral("DataUploader.log.130215-164806"),
                                     QStringLiteral("DataUploader.log.130215-164807")}));
    // Below the limit nothing happens; a limit of 0 never rotates; no pruning with MaxNumFiles 0.
    test::writeFile(live(), QByteArray(1023, 'z'));
    t.FileMaintenence();
    EXPECT_EQ(folder().size(), 4);
    t.SetMaxFilesize(0);
    test::writeFile(live(), QByteArray(4096, 'z'));
    t.FileMaintenence();
    EXPECT_EQ(folder().size(), 4);
    t.SetMaxFilesize(1);
    t.SetMaxNumFiles(0);
    for (int i = 3; i < 5; ++i) {
        test::writeFile(live(), QByteArray(1024, 'q'));
        clock::setFixed(base.addSecs(i));
        t.FileMaintenence();
    }
    EXPECT_EQ(folder().size(), 6);
}

TEST_F(LoggingThreadTest, BlockedFileHoldsTheQueueThenDrainsInOrder) {
    TmoLoggingThread t;
    t.SetFilename(live());
    t.StartThread();
    ASSERT_TRUE(test::waitUntil([&] { return QFileInfo::exists(live()); }, 3s));
    // A folder in the file's place makes every append fail, even for root.
    ASSERT_TRUE(QFile::remove(live()));
    ASSERT_TRUE(QDir().mkdir(live()));
    for (int i = 0; i < 5; ++i)
        t.Log(QStringLiteral("queued %1").arg(i), 1);
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(t.QueuedCount(), 5);
    ASSERT_TRUE(QDir().rmdir(live()));
    ASSERT_TRUE(test::waitUntil([&] { return t.QueuedCount() == 0; }, 5s));
    const QStringList l = lines();
    ASSERT_EQ(l.size(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(l[i].endsWith(QStringLiteral("|queued %1").arg(i))) << l[i].toStdString();
}

TEST_F(LoggingThreadTest, MissingLiveFileDuringTheSizeCheckIsReportedAndTheThreadGoesOn) {
    TmoLoggingThread t;
    const QString file = dir.file(QStringLiteral("no/such/folder/log.txt"));
    t.SetFilename(file);
    test::writeFile(live(), "");
    EXPECT_THROW(t.CheckFileSize(1), EOSError);
    t.StartThread(); // the first pass's size check fails; the loop must continue
    t.Log(QStringLiteral("kept"), 1);
    // Once the folder exists the same thread writes the queued line: it did not stop or hang.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
    ASSERT_TRUE(test::waitUntil([&] { return t.QueuedCount() == 0; }, 10s));
    EXPECT_FALSE(t.Finished());
    EXPECT_TRUE(test::readFile(file).contains("|kept\r\n"));
}

// Two rotations within one second aim at the same name: the second one is skipped, so the first
// rotated file survives and the live file keeps its lines until the next check.
TEST_F(LoggingThreadTest, ARotationNeverReplacesAnEarlierRotatedFile) {
    clock::setFixed(QDateTime(QDate(2013, 2, 15), QTime(16, 48, 5)));
    TmoLoggingThread t;
    t.SetFilename(live());
    t.SetMaxFilesize(1);
    t.SetMaxNumFiles(0);
    test::writeFile(live(), QByteArray(1024, 'a'));
    t.FileMaintenence();
    test::writeFile(live(), QByteArray(1024, 'b'));
    t.FileMaintenence();
    EXPECT_EQ(folder(), (QStringList{QStringLiteral("DataUploader.log"),
                                     QStringLiteral("DataUploader.log.130215-164805")}));
    EXPECT_EQ(test::readFile(dir.file(QStringLiteral("DataUploader.log.130215-164805"))),
              QByteArray(1024, 'a'));
    EXPECT_EQ(test::readFile(live()), QByteArray(1024, 'b'));
}
