#include "platform/ComApartment.h"
#include "platform/DebugOutput.h"
#include "platform/Exception.h"
#include "runtime/moCoInit.h"
#include "runtime/moFileSystem.h"
#include "runtime/moLogic.h"

#include "TestSupport.h"

#include <QDir>
#include <gtest/gtest.h>
#include <thread>

using namespace orvo;

TEST(Logic, IffAndIfEmpty) {
    EXPECT_EQ(Iff(true, QStringLiteral("a"), QStringLiteral("b")), QStringLiteral("a"));
    EXPECT_EQ(Iff(false, QStringLiteral("a"), QStringLiteral("b")), QStringLiteral("b"));
    struct Case {
        const char* value;
        const char* want;
    };
    for (const Case& c :
         {Case{"", "d"}, Case{"   ", "d"}, Case{"\t\r\n", "d"}, Case{" x ", " x "}, Case{"x", "x"}})
        EXPECT_EQ(IfEmpty(QString::fromLatin1(c.value), QStringLiteral("d")), QString::fromLatin1(c.want))
            << c.value;
}

TEST(FileSystem, PathSeparators) {
    struct Case {
        const char* path;
        const char* sep;
        const char* want;
    };
    const Case cases[] = {
        {"", "\\", "\\"},
        {"C:\\Temp\\", "\\", "C:\\Temp\\"},
        {"C:\\Temp", "\\", "C:\\Temp\\"},
        {"C:\\Temp\\", "/", "C:\\Temp\\/"},
        {"/var/opt", "", "/var/opt/"}, // empty separator: the platform's
        {"/var/opt/", "", "/var/opt/"},
        {"a::", "::", "a::::"}, // a separator of several characters is always appended
        {"", "", "/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(moPathAddSeperator(QString::fromLatin1(c.path), QString::fromLatin1(c.sep)),
                  QString::fromLatin1(c.want))
            << c.path << " + " << c.sep;
    EXPECT_EQ(moPathAddSeperator(QStringLiteral("/tmp")), QStringLiteral("/tmp/"));
    EXPECT_EQ(moPathAppendWithSeperator(QStringLiteral("/tmp"), QStringLiteral("x.log")),
              QStringLiteral("/tmp/x.log"));
    EXPECT_EQ(moPathAppendWithSeperator(QStringLiteral("C:\\T\\"), QStringLiteral("x"), QStringLiteral("\\")),
              QStringLiteral("C:\\T\\x"));
}

TEST(FileSystem, MaskMatching) {
    struct Case {
        const char* name;
        const char* mask;
        bool match;
    };
    const Case cases[] = {
        {"DataUploader.log.130215-164805", "DataUploader.log.13*", true},
        {"DataUploader.log.120215-164805", "DataUploader.log.13*", false},
        {"DataUploader.log", "DataUploader.log.13*", false},
        {"a.so", "*.so", true},
        {"a.so.1", "*.so", false},
        {"README", "*.*", true},
        {"x[1].txt", "x[1].*", true},
        {"abc", "a?c", true},
        {"ac", "a?c", false},
        {"A.SO", "*.so", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(moMatchesMask(QString::fromLatin1(c.name), QString::fromLatin1(c.mask)), c.match)
            << c.name << " ~ " << c.mask;
}

TEST(FileSystem, ListsFindsAndSizes) {
    test::TempFolder dir;
    QDir root(dir.path());
    root.mkpath(QStringLiteral("sub.log/deeper"));
    test::writeFile(dir.file(QStringLiteral("a.log")), "12345");
    test::writeFile(dir.file(QStringLiteral("b.txt")), "");
    test::writeFile(dir.file(QStringLiteral("sub.log/c.log")), "");
    test::writeFile(dir.file(QStringLiteral("sub.log/deeper/d.log")), "");

    QStringList files = moGetDirectoryList(dir.path(), QStringLiteral("*.log"), true);
    EXPECT_EQ(files, QStringList{dir.file(QStringLiteral("a.log"))}); // the matching subfolder is left out
    files = moGetDirectoryList(dir.path(), QStringLiteral("*.log"), false);
    files.sort();
    EXPECT_EQ(files, (QStringList{dir.file(QStringLiteral("a.log")), dir.file(QStringLiteral("sub.log"))}));

    QStringList found{QStringLiteral("kept")};
    moFindFiles(dir.path(), QStringLiteral("*.log"), found, true);
    found.sort();
    EXPECT_EQ(found, (QStringList{dir.file(QStringLiteral("a.log")), dir.file(QStringLiteral("sub.log")),
                                  dir.file(QStringLiteral("sub.log/c.log")),
                                  dir.file(QStringLiteral("sub.log/deeper/d.log")), QStringLiteral("kept")}));
    QStringList flat;
    moFindFiles(dir.path(), QStringLiteral("*.log"), flat, false);
    EXPECT_EQ(flat.size(), 2);
    EXPECT_TRUE(
        moGetDirectoryList(dir.file(QStringLiteral("missing")), QStringLiteral("*"), false).isEmpty());

    EXPECT_EQ(moLocalFileSize(dir.file(QStringLiteral("a.log"))), 5);
    try {
        moLocalFileSize(dir.file(QStringLiteral("missing.log")));
        FAIL() << "a missing file must raise";
    } catch (const EOSError& e) {
        EXPECT_EQ(e.ErrorCode(), ENOENT);
        EXPECT_TRUE(e.Message().contains(QStringLiteral("missing.log")));
    }
}

TEST(FileSystem, LinkCyclesAreNotFollowed) {
    test::TempFolder dir;
    QDir(dir.path()).mkpath(QStringLiteral("a"));
    ASSERT_TRUE(QFile::link(dir.path(), dir.file(QStringLiteral("a/loop"))));
    QStringList found;
    moFindFiles(dir.path(), QStringLiteral("*"), found, true);
    EXPECT_EQ(found.size(), 2); // "a" and "a/loop", and no descent into the loop
}

TEST(CoInit, LogsAndBalancesPerThread) {
    std::thread([] {
        debugoutput::Capture capture;
        CallCoUnInit(); // before any CallCoInit: only logs
        EXPECT_EQ(com::initCount(), 0);
        CallCoInit();
        EXPECT_EQ(com::initCount(), 1);
        CallCoUnInit();
        EXPECT_EQ(com::initCount(), 0);
        EXPECT_EQ(capture.lines(),
                  (QStringList{QStringLiteral("Orvo API: [CallCoUninit] Calling CoUnit"),
                               QStringLiteral("Orvo API: [CallCoInit] CoInitialize called successfully"),
                               QStringLiteral("Orvo API: [CallCoUninit] Calling CoUnit")}));
    }).join();
    std::thread([] {
        debugoutput::Capture capture;
        ASSERT_EQ(com::CoInitializeEx(com::Apartment::MultiThreaded), com::S_OK);
        CallCoInit(); // the thread already runs in the other model
        CallCoUnInit();
        EXPECT_EQ(com::initCount(), 1); // not uninitialised by the unmatched pair
        EXPECT_TRUE(capture.contains(QStringLiteral("Orvo API: [CallCoInit] Error: RPC Changed Mode")));
        com::CoUninitialize();
    }).join();
}
