// ZIP archives checked by readers nobody here wrote: Info-ZIP's unzip and Python's zipfile.
#include "compression/moCompressZIP.h"
#include "platform/Exception.h"

#include "TestSupport.h"

#include <QDir>
#include <QProcess>
#include <gtest/gtest.h>

using orvo::test::readFile;
using orvo::test::TempFolder;
using orvo::test::writeFile;

namespace {

struct ToolResult {
    int exitCode = -1;
    QString output;
};

ToolResult runTool(const QString& AProgram, const QStringList& AArguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(AProgram, AArguments);
    if (!process.waitForFinished(60000))
        return {};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAll())};
}

// Lists the entries and checks every one against the original file's bytes.
const char* kZipfileCheck = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    bad = z.testzip()
    if bad is not None:
        sys.exit("bad entry " + bad)
    names = z.namelist()
    for name, path in zip(names, sys.argv[2:]):
        if z.read(name) != open(path, "rb").read():
            sys.exit("content differs: " + name)
    print("|".join(names))
)";

QByteArray backupLikeData(int ALines) {
    QByteArray data;
    for (int i = 0; i < ALines; ++i)
        data += "row " + QByteArray::number(i) + " store " + QByteArray::number(i % 97) + " amount " +
                QByteArray::number((i * 7919) % 100000) + "\r\n";
    return data;
}

TEST(ZipTest, ArchiveOpensInOtherReadersWithBareEntryNames) {
    TempFolder dir;
    QDir().mkpath(dir.file(QStringLiteral("in/sub")));
    const QString big = dir.file(QStringLiteral("in/sub/BackupUpload.bak"));
    const QString empty = dir.file(QStringLiteral("in/empty caf") + QChar(0xE9) + QStringLiteral(".txt"));
    writeFile(big, backupLikeData(120000));
    writeFile(empty, QByteArray());
    const QString archive = dir.file(QStringLiteral("upload.zip"));

    CompressFilesZIP(archive, {big, empty});

    EXPECT_LT(QFileInfo(archive).size(), QFileInfo(big).size() / 3); // deflated
    const ToolResult unzip = runTool(QStringLiteral("unzip"), {QStringLiteral("-t"), archive});
    EXPECT_EQ(unzip.exitCode, 0) << unzip.output.toStdString();
    EXPECT_TRUE(unzip.output.contains(QLatin1String("No errors detected"))) << unzip.output.toStdString();
    const ToolResult python =
        runTool(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral("-c"), QLatin1String(kZipfileCheck), archive, big, empty});
    EXPECT_EQ(python.exitCode, 0) << python.output.toStdString();
    EXPECT_EQ(python.output.trimmed(),
              QStringLiteral("BackupUpload.bak|empty caf") + QChar(0xE9) + QStringLiteral(".txt"));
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
    const ToolResult listing = runTool(QStringLiteral("/usr/bin/python3"),
                                       {QStringLiteral("-c"), QLatin1String(kZipfileCheck), archive, second});
    EXPECT_EQ(listing.exitCode, 0) << listing.output.toStdString();
    EXPECT_EQ(listing.output.trimmed(), QStringLiteral("second.bak"));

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

    EXPECT_THROW(CompressFilesZIP(dir.file(QStringLiteral("no/such/folder/a.zip")), {first}),
                 orvo::Exception);
    EXPECT_THROW(CompressFilesZIP(dir.file(QStringLiteral("b.zip")), {dir.path()}),
                 orvo::Exception); // a folder
}

} // namespace
