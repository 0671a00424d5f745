#include "platform/Clock.h"
#include "platform/DebugOutput.h"
#include "runtime/moSynLog.h"

#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>
#include <utime.h>

using namespace orvo;
using synlog::Level;
using synlog::Options;
using synlog::ProcessLog;

namespace {
Options smallOptions(const QString& folder) {
    Options o;
    o.folder = folder;
    o.baseName = QStringLiteral("tool-host");
    o.rotateBytes = 1024;
    o.keepFiles = 3;
    o.flushIntervalMs = 0;
    return o;
}
} // namespace

TEST(ProcessLog, AppendsWithAFreshHeaderAndCrLfLines) {
    test::TempFolder dir;
    test::writeFile(dir.file(QStringLiteral("tool-host.log")), "earlier run\r\n");
    {
        ProcessLog log(smallOptions(dir.path()));
        log.add(Level::Info, QStringLiteral("first"));
        log.add(Level::Error, QStringLiteral("second"));
    }
    const QByteArray text = test::readFile(dir.file(QStringLiteral("tool-host.log")));
    EXPECT_TRUE(text.startsWith("earlier run\r\n"));
    EXPECT_TRUE(text.contains("Process log started"));
    EXPECT_TRUE(text.contains(" info  first\r\n"));
    EXPECT_TRUE(text.contains(" ERROR second\r\n"));
    EXPECT_FALSE(text.contains("first\n") && !text.contains("first\r\n"));
}

TEST(ProcessLog, BufferHoldsSmallWritesUntilFull) {
    test::TempFolder dir;
    Options o = smallOptions(dir.path());
    o.rotateBytes = 1 << 20;
    ProcessLog log(o);
    log.add(Level::Info, QStringLiteral("short"));
    EXPECT_EQ(QFileInfo(log.filePath()).size(), 0); // header and line still in the 512-byte buffer
    log.add(Level::Info, QString(600, QLatin1Char('x')));
    EXPECT_GT(QFileInfo(log.filePath()).size(), 600);
}

TEST(ProcessLog, RotatesKeepsTheNewestAndArchivesOldFiles) {
    test::TempFolder dir;
    {
        ProcessLog log(smallOptions(dir.path()));
        for (int i = 0; i < 60; ++i)
            log.add(Level::Info, QStringLiteral("line %1 ").arg(i) + QString(100, QLatin1Char('.')));
    }
    QStringList names = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(names, (QStringList{QStringLiteral("tool-host.1.log"), QStringLiteral("tool-host.2.log"),
                                  QStringLiteral("tool-host.3.log"), QStringLiteral("tool-host.log")}));
    for (const QString& n : names)
        EXPECT_LE(QFileInfo(dir.file(n)).size(), 1024 + 200) << n.toStdString();
    EXPECT_TRUE(test::readFile(dir.file(QStringLiteral("tool-host.log"))).contains("line 59 "));

    // A rotated file older than two days is gzip-compressed when the log next opens.
    const QString old = dir.file(QStringLiteral("tool-host.2.log"));
    const QByteArray oldText = test::readFile(old);
    const time_t threeDaysAgo = time(nullptr) - 3 * 86400;
    utimbuf times{threeDaysAgo, threeDaysAgo};
    ASSERT_EQ(utime(QFile::encodeName(old).constData(), &times), 0);
    {
        ProcessLog log(smallOptions(dir.path()));
        log.add(Level::Info, QStringLiteral("reopened"));
    }
    EXPECT_FALSE(QFileInfo::exists(old));
    ASSERT_TRUE(QFileInfo::exists(old + QStringLiteral(".gz")));
    QProcess gunzip;
    gunzip.start(QStringLiteral("gzip"), {QStringLiteral("-dc"), old + QStringLiteral(".gz")});
    ASSERT_TRUE(gunzip.waitForFinished());
    EXPECT_EQ(gunzip.readAllStandardOutput(), oldText);
    EXPECT_TRUE(QFileInfo::exists(dir.file(QStringLiteral("tool-host.1.log"))));
}

TEST(ProcessLog, UnwritableFolderIsReportedOnceAndTheProgramGoesOn) {
    test::TempFolder dir;
    test::writeFile(dir.file(QStringLiteral("blocker")), "a file, not a folder");
    debugoutput::Capture capture;
    ProcessLog log(smallOptions(dir.file(QStringLiteral("blocker/logs"))));
    for (int i = 0; i < 5; ++i)
        log.add(Level::Info, QStringLiteral("lost line"));
    log.flush();
    EXPECT_FALSE(log.failure().isEmpty());
    EXPECT_EQ(capture.count(QStringLiteral("cannot be written")), 1);
}
