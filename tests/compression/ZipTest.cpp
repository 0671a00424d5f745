// ZIP archives checked by readers nobody here wrote: Info-ZIP's unzip, Python's zipfile and
// libarchive's bsdtar.
#include "compression/moCompressZIP.h"
#include "platform/Exception.h"

#include "TestSupport.h"
#include "ToolRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <functional>
#include <gtest/gtest.h>

using orvo::test::readFile;
using orvo::test::runTool;
using orvo::test::TempFolder;
using orvo::test::writeFile;

namespace {

// Lists the entries and checks every one against the original file: bytes, modification time (the
// DOS field is local time in 2-second steps), Unix mode and the UTF-8 name flag.
const char* kZipfileCheck = R"(
import os, sys, time, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    bad = z.testzip()
    if bad is not None:
        sys.exit("bad entry " + bad)
    infos = z.infolist()
    for info, path in zip(infos, sys.argv[2:]):
        if z.read(info) != open(path, "rb").read():
            sys.exit("content differs: " + info.filename)
        mtime = time.localtime(os.path.getmtime(path))
        expected = mtime[:5] + (mtime[5] // 2 * 2,)
        if info.date_time != expected:
            sys.exit("time of %s: %s, file %s" % (info.filename, info.date_time, expected))
        if info.external_attr >> 16 != 0o100644 or not info.flag_bits & 0x800:
            sys.exit("attributes of " + info.filename)
    print("|".join(i.filename for i in infos))
)";

QByteArray backupLikeData(int ALines) {
    QByteArray data;
    for (int i = 0; i < ALines; ++i)
        data += "row " + QByteArray::number(i) + " store " + QByteArray::number(i % 97) + " amount " +
                QByteArray::number((i * 7919) % 100000) + "\r\n";
    return data;
}

// The bytes libarchive extracts for one entry.
QByteArray bsdtarEntry(const QString& AArchive, const QString& AEntry) {
    QProcess process;
    process.start(QStringLiteral("bsdtar"), {QStringLiteral("-xOf"), AArchive, AEntry});
    process.waitForFinished(60000);
    return process.exitCode() == 0 ? process.readAllStandardOutput() : QByteArray("bsdtar failed");
}

// Sizes around the block boundary on one and several threads: empty, a single byte, exactly one
// block, and several blocks plus a part (whose matches reach back across block edges).
class ZipBlocksTest : public testing::TestWithParam<int> {};

TEST_P(ZipBlocksTest, ArchiveOpensInOtherReadersWithBareEntryNames) {
    TempFolder dir;
    QDir().mkpath(dir.file(QStringLiteral("in/sub")));
    const QByteArray data = backupLikeData(100000);
    ASSERT_GT(data.size(), 3 * kZIPBlockSize + 4097);
    struct Input {
        QString name;
        qint64 size;
    };
    const QList<Input> inputs = {
        {QStringLiteral("empty caf") + QChar(0xE9) + QStringLiteral(".txt"), 0},
        {QStringLiteral("one.bin"), 1},
        {QStringLiteral("block.bak"), kZIPBlockSize},
        {QStringLiteral("BackupUpload.bak"), 3 * kZIPBlockSize + 4097},
    };
    QStringList paths, names;
    for (const Input& input : inputs) {
        paths << dir.file(QStringLiteral("in/sub/") + input.name);
        names << input.name;
        writeFile(paths.last(), data.left(input.size));
    }
    const QString archive = dir.file(QStringLiteral("upload.zip"));

    TZIPOptions options;
    options.Threads = GetParam();
    CompressFilesZIP(archive, paths, options);

    EXPECT_LT(QFileInfo(archive).size(), data.size() / 3); // deflated
    const orvo::test::ToolRun unzip = runTool(QStringLiteral("unzip"), {QStringLiteral("-t"), archive});
    EXPECT_EQ(unzip.exitCode, 0) << unzip.output().toStdString();
    EXPECT_TRUE(unzip.output().contains(QLatin1String("No errors detected"))) << unzip.output().toStdString();
    const orvo::test::ToolRun python =
        runTool(QStringLiteral("/usr/bin/python3"),
                QStringList{QStringLiteral("-c"), QLatin1String(kZipfileCheck), archive} + paths);
    EXPECT_EQ(python.exitCode, 0) << python.output().toStdString();
    EXPECT_EQ(python.out.trimmed(), names.join(u'|'));
    for (qsizetype i = 0; i < inputs.size(); ++i)
        EXPECT_EQ(bsdtarEntry(archive, names[i]), data.left(inputs[i].size)) << names[i].toStdString();
}

INSTANTIATE_TEST_SUITE_P(Threads, ZipBlocksTest, testing::Values(1, 3));

// With a password the entry is AES-256 (WinZip AE-2): Debian's 7-Zip and libarchive open it with that
// password only, and two archives of the same file differ (a fresh salt each time).
TEST(ZipTest, PasswordEncryptsTheEntryForOtherReaders) {
    TempFolder dir;
    const QByteArray data = backupLikeData(60000);
    ASSERT_GT(data.size(), 2 * kZIPBlockSize);
    const QString input = dir.file(QStringLiteral("BackupUpload.bak"));
    writeFile(input, data);
    const QString password = QStringLiteral("Quay 7; don't \"tell\"");
    const QString archive = dir.file(QStringLiteral("upload.zip"));
    const QString again = dir.file(QStringLiteral("again.zip"));
    TZIPOptions options;
    options.Threads = 3;
    options.Password = password;
    CompressFilesZIP(archive, {input}, options);
    CompressFilesZIP(again, {input}, options);
    EXPECT_LT(QFileInfo(archive).size(), data.size() / 3); // deflated before it was encrypted
    EXPECT_NE(readFile(archive), readFile(again));
    EXPECT_FALSE(readFile(archive).contains(data.left(64)));

    const QString p = QStringLiteral("-p") + password;
    const auto listing =
        runTool(QStringLiteral("7zz"), {QStringLiteral("l"), QStringLiteral("-slt"), archive});
    EXPECT_TRUE(listing.out.contains(QLatin1String("Method = AES-256 Deflate")))
        << listing.output().toStdString();
    EXPECT_TRUE(listing.out.contains(QLatin1String("Encrypted = +"))) << listing.output().toStdString();
    const auto tested = runTool(QStringLiteral("7zz"), {QStringLiteral("t"), p, archive});
    EXPECT_EQ(tested.exitCode, 0) << tested.output().toStdString();
    EXPECT_TRUE(tested.out.contains(QLatin1String("Everything is Ok"))) << tested.output().toStdString();
    const auto extracted =
        runTool(QStringLiteral("7zz"), {QStringLiteral("x"), QStringLiteral("-so"), p, archive});
    EXPECT_TRUE(extracted.out.toUtf8() == data) << extracted.err.toStdString();
    const auto libarchive = runTool(QStringLiteral("bsdtar"), {QStringLiteral("--passphrase"), password,
                                                               QStringLiteral("-xOf"), archive});
    EXPECT_EQ(libarchive.exitCode, 0) << libarchive.err.toStdString();
    EXPECT_TRUE(libarchive.out.toUtf8() == data);

    // Refused with a wrong password and without one.
    struct Refusal {
        const char* what;
        QString program;
        QStringList arguments;
    };
    const QList<Refusal> refusals = {
        {"7zz, wrong password",
         QStringLiteral("7zz"),
         {QStringLiteral("t"), QStringLiteral("-pQuay 8"), archive}},
        {"7zz, no password", QStringLiteral("7zz"), {QStringLiteral("t"), archive}},
        {"bsdtar, wrong password",
         QStringLiteral("bsdtar"),
         {QStringLiteral("--passphrase"), QStringLiteral("Quay 8"), QStringLiteral("-xOf"), archive}},
        {"bsdtar, no password", QStringLiteral("bsdtar"), {QStringLiteral("-xOf"), archive}},
    };
    for (const Refusal& r : refusals) {
        const auto run = runTool(r.program, r.arguments);
        EXPECT_NE(run.exitCode, 0) << r.what << ": " << run.output().toStdString();
        EXPECT_FALSE(run.out.toUtf8().contains(data.left(64))) << r.what;
    }
}

TEST(ZipTest, ExistingArchiveIsReplacedOnlyWhenTheNewOneIsComplete) {
    TempFolder dir;
    const QString first = dir.file(QStringLiteral("first.bak"));
    const QString second = dir.file(QStringLiteral("second.bak"));
    writeFile(first, backupLikeData(1000));
    writeFile(second, backupLikeData(2000));
    const QString archive = dir.file(QStringLiteral("upload.zip"));
    writeFile(archive, "an older file that is not even an archive");

    CompressFilesZIP(archive, {second});
    const orvo::test::ToolRun listing =
        runTool(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral("-c"), QLatin1String(kZipfileCheck), archive, second});
    EXPECT_EQ(listing.exitCode, 0) << listing.output().toStdString();
    EXPECT_EQ(listing.out.trimmed(), QStringLiteral("second.bak"));

    // A missing input raises; the complete archive of before stays and no partial file is left.
    const QByteArray before = readFile(archive);
    const QStringList filesBefore = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    try {
        CompressFilesZIP(archive, {first, dir.file(QStringLiteral("missing.bak"))});
        ADD_FAILURE() << "no error for a missing input";
    } catch (const orvo::Exception& e) {
        EXPECT_TRUE(e.Message().contains(QLatin1String("missing.bak"))) << e.what();
    }
    EXPECT_EQ(readFile(archive), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), filesBefore);

    // A cancel, or an input that grows or shrinks while it is read, between blocks: the same.
    writeFile(first, backupLikeData(60000)); // several blocks
    ASSERT_GT(QFileInfo(first).size(), 2 * kZIPBlockSize);
    struct Interruption {
        const char* what;
        std::function<bool()> betweenBlocks;
        const char* message;
    };
    const auto changeInput = [&first](bool AGrow) {
        QFile file(first);
        if (AGrow)
            return file.open(QIODevice::Append) && file.write("more") == 4;
        return file.resize(kZIPBlockSize + 10);
    };
    const QList<Interruption> interruptions = {
        {"cancel", [] { return true; }, "cancelled"},
        {"grow", [&] { return !changeInput(true); }, "changed while it was being compressed"},
        {"shrink", [&] { return !changeInput(false); }, "changed while it was being compressed"},
    };
    for (const Interruption& interruption : interruptions) {
        int calls = 0;
        TZIPOptions options;
        options.Threads = 2;
        options.Cancelled = [&] { return ++calls == 2 && interruption.betweenBlocks(); };
        try {
            CompressFilesZIP(archive, {first}, options);
            ADD_FAILURE() << "no error for " << interruption.what;
        } catch (const orvo::Exception& e) {
            EXPECT_TRUE(e.Message().contains(QLatin1String(interruption.message))) << e.what();
        }
        EXPECT_EQ(readFile(archive), before) << interruption.what;
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), filesBefore) << interruption.what;
        writeFile(first, backupLikeData(60000));
    }

    EXPECT_THROW(CompressFilesZIP(dir.file(QStringLiteral("no/such/folder/a.zip")), {first}),
                 orvo::Exception);
    EXPECT_THROW(CompressFilesZIP(dir.file(QStringLiteral("b.zip")), {dir.path()}),
                 orvo::Exception); // a folder
}

} // namespace
