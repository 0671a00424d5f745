// The file version of the product's program, read from a PE file that Debian's MinGW binutils
// built from a resource script (fixtures/version.rc: FILEVERSION 7,3,12,4501), and compared with
// what Debian's pev tools print for it.
#include "moOrvoDatabaseDataCopyThread.h"
#include "moPEVersion.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

using namespace orvo::test;

namespace {
const QString kFixture = QStringLiteral(RESCUE_PE_FIXTURE);
}

TEST(PEVersion, TheVersionResourceGivesTheFileVersion) {
    const auto version = moReadFileVersion(kFixture);
    ASSERT_TRUE(version.has_value());
    EXPECT_EQ(version->Major, 7);
    EXPECT_EQ(version->Minor, 3);
    EXPECT_EQ(version->Release, 12);
    EXPECT_EQ(version->Build, 4501);
    // pev's peres finds the same numbers in the same resource (it labels the fixed-info fields
    // one place off, so they appear on its "Product Version" line).
    QProcess peres;
    peres.start(QStringLiteral("peres"), {QStringLiteral("-v"), kFixture});
    ASSERT_TRUE(peres.waitForFinished(30000));
    EXPECT_TRUE(QString::fromUtf8(peres.readAllStandardOutput()).contains(QStringLiteral("7.3.12.4501")));
}

TEST(PEVersion, FilesWithoutAVersionGiveNothing) {
    const QByteArray image = readFile(kFixture);
    EXPECT_FALSE(moReadFileVersion(QByteArray()).has_value());
    EXPECT_FALSE(moReadFileVersion(QByteArray("MZ")).has_value());
    EXPECT_FALSE(moReadFileVersion(image.left(image.size() / 2)).has_value());
    EXPECT_FALSE(moReadFileVersion(QStringLiteral("/nonexistent/Quarvane.exe")).has_value());
    // Every cut and every single damaged byte of the header area is read without a crash.
    for (qsizetype n = 0; n < image.size(); n += 7)
        moReadFileVersion(image.left(n));
    for (qsizetype i = 0; i < std::min<qsizetype>(image.size(), 2048); ++i) {
        QByteArray damaged = image;
        damaged[i] = static_cast<char>(damaged[i] ^ 0xFF);
        moReadFileVersion(damaged);
    }
}

TEST(PEVersion, TheBlankArchiveIsNamedAfterTheProductVersion) {
    TempFolder folder;
    const QString registry = folder.file(QStringLiteral("orvo.reg"));
    auto writeRegistry = [&](const QString& APath) {
        writeFile(registry, QStringLiteral("REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Medlow\\Orvo]\r\n"
                                           "\"Path\"=\"%1\"\r\n")
                                .arg(APath)
                                .toUtf8());
    };
    ScopedEnv env("ORVO_REGISTRY_FILE", registry);
    const QString program = folder.file(QStringLiteral("orvo"));
    QDir().mkpath(program);
    writeRegistry(program);
    EXPECT_EQ(TOrvoDatabaseCopyThread::BlankArchiveName(), QStringLiteral("BlankDB_.7z"));
    ASSERT_TRUE(QFile::copy(kFixture, QDir(program).filePath(QStringLiteral("Quarvane.exe"))));
    EXPECT_EQ(TOrvoDatabaseCopyThread::BlankArchiveName(), QStringLiteral("BlankDB_7.3.12.4501.7z"));
}
