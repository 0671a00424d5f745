// Hostile archives for the rescue copy's extraction. The archives are made by an implementation
// other than the reader's own code path: libarchive's 7-Zip writer (for names and item types 7-Zip
// itself would not store) and Debian's 7zz (for sizes, patched in its plain header afterwards). Each
// must be refused with a clear message, write nothing outside the target folder and leave nothing in
// it; the check of what was left is a listing of the whole scratch folder before and after.
#include "moSevenZip.h"

#include "SmallDisk.h"
#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QtEndian>
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <zlib.h>

using namespace orvo::test;

namespace {

struct Item {
    QByteArray name;
    int type = AE_IFREG;
    QByteArray data;
};

// A 7z archive of the items, written by libarchive.
QByteArray craft(const QList<Item>& AItems, const QString& AFile) {
    archive* a = archive_write_new();
    archive_write_set_format_7zip(a);
    EXPECT_EQ(archive_write_open_filename(a, QFile::encodeName(AFile).constData()), ARCHIVE_OK);
    for (const Item& item : AItems) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, item.name.constData());
        archive_entry_set_filetype(e, static_cast<unsigned>(item.type));
        archive_entry_set_perm(e, 0644);
        if (item.type == AE_IFLNK)
            archive_entry_set_symlink(e, "/etc/passwd");
        archive_entry_set_size(e, item.data.size());
        EXPECT_EQ(archive_write_header(a, e), ARCHIVE_OK) << archive_error_string(a);
        if (!item.data.isEmpty())
            archive_write_data(a, item.data.constData(), static_cast<size_t>(item.data.size()));
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
    return readFile(AFile);
}

// 7-Zip's variable-length number (values below 2^56): the first byte's leading one bits count
// the little-endian bytes that follow, its other bits hold the value's highest bits.
QByteArray number7z(quint64 AValue) {
    int extra = 0;
    while (extra < 7 && AValue >= (quint64(1) << (7 + 7 * extra)))
        ++extra;
    QByteArray out(1, char(((0xFF00 >> extra) & 0xFF) | int(AValue >> (8 * extra))));
    for (int i = 0; i < extra; ++i)
        out.append(char((AValue >> (8 * i)) & 0xFF));
    return out;
}

quint32 crc(const QByteArray& ABytes) {
    return static_cast<quint32>(
        crc32(0, reinterpret_cast<const Bytef*>(ABytes.constData()), static_cast<uInt>(ABytes.size())));
}

void putLE(QByteArray& ABytes, qsizetype AAt, quint64 AValue, int ASize) {
    for (int i = 0; i < ASize; ++i)
        ABytes[AAt + i] = char((AValue >> (8 * i)) & 0xFF);
}

// The archive (stored with -m0=copy -mhc=off, so its header is plain) with the unpack sizes of its
// folders changed from AFrom to ATo, and the header's checksums made right again.
QByteArray withUnpackSizes(QByteArray AArchive, const QList<quint64>& AFrom, const QList<quint64>& ATo) {
    const quint64 offset = qFromLittleEndian<quint64>(AArchive.constData() + 12);
    QByteArray header = AArchive.mid(qsizetype(32 + offset));
    QByteArray from(1, char(0x0C)), to(1, char(0x0C)); // kUnpackSize, then one number per folder
    for (const quint64 size : AFrom)
        from += number7z(size);
    for (const quint64 size : ATo)
        to += number7z(size);
    const qsizetype at = header.indexOf(from);
    EXPECT_GE(at, 0) << "the unpack sizes are not in the header";
    if (at >= 0)
        header.replace(at, from.size(), to);
    AArchive.truncate(qsizetype(32 + offset));
    AArchive += header;
    putLE(AArchive, 20, quint64(header.size()), 8);
    putLE(AArchive, 28, crc(header), 4);
    putLE(AArchive, 8, crc(AArchive.mid(12, 20)), 4);
    return AArchive;
}

class HostileArchive : public ::testing::Test {
protected:
    QString target() const { return FTarget; }
    QString archive() const { return FTemp.file(QStringLiteral("BlankDB_.7z")); }
    void SetUp() override {
        QDir().mkpath(target());
        writeFile(FTemp.file(QStringLiteral("neighbour.mdf")), "the store's own data");
    }
    QStringList listing() const {
        QStringList all;
        QDirIterator it(FTemp.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            all << path + u' ' + QString::number(QFileInfo(path).size());
        }
        all.sort();
        return all;
    }
    // Makes 7zz store the files (of the given sizes, filled with letters) in archive(), uncompressed
    // and with a plain header.
    QByteArray sevenZip(const QList<QPair<QString, qsizetype>>& AFiles) {
        TempFolder source;
        QStringList args{QStringLiteral("a"), QStringLiteral("-bd"), QStringLiteral("-m0=copy"),
                         QStringLiteral("-mhc=off"), FTemp.file(QStringLiteral("made.7z"))};
        char letter = 'a';
        for (const auto& [name, size] : AFiles) {
            writeFile(source.file(name), QByteArray(size, letter++));
            args << name;
        }
        QProcess p;
        p.setWorkingDirectory(source.path());
        p.start(QStringLiteral("7zz"), args);
        EXPECT_TRUE(p.waitForFinished(30000) && p.exitCode() == 0) << p.readAll().toStdString();
        const QByteArray bytes = readFile(FTemp.file(QStringLiteral("made.7z")));
        QFile::remove(FTemp.file(QStringLiteral("made.7z")));
        return bytes;
    }
    // Extracts and expects a refusal whose message holds AWords, with nothing left anywhere.
    void expectRefused(const char* ACase, const QStringList& AWords) {
        const QStringList before = listing();
        try {
            const QStringList written = moExtractArchive(archive(), target());
            ADD_FAILURE() << ACase << ": extracted " << written.join(u' ').toStdString();
        } catch (const EArchiveError& e) {
            for (const QString& word : AWords)
                EXPECT_TRUE(e.Message().contains(word, Qt::CaseInsensitive))
                    << ACase << ": " << e.Message().toStdString();
        }
        EXPECT_EQ(listing(), before) << ACase;
        EXPECT_TRUE(QDir(target()).isEmpty()) << ACase;
    }
    TempFolder FTemp;
    QString FTarget = FTemp.file(QStringLiteral("download"));
};

} // namespace

TEST_F(HostileArchive, NamesAndItemTypesThatWouldLeaveTheFolderOrAreNoFileAreRefusedBeforeWriting) {
    const Item good{"kxSQLBlank.mdf", AE_IFREG, QByteArray(4000, 'm')};
    const struct {
        const char* name;
        QList<Item> items;
        QStringList words;
    } cases[] = {
        {"absolute path", {good, {"/tmp/evil.ldf", AE_IFREG, "x"}}, {QStringLiteral("outside the folder")}},
        {"parent folder",
         {good, {"../neighbour.mdf", AE_IFREG, "x"}},
         {QStringLiteral("outside the folder")}},
        {"deep parent",
         {good, {"a/b/../../../x.ldf", AE_IFREG, "x"}},
         {QStringLiteral("outside the folder")}},
        {"Windows drive",
         {good, {"C:\\Windows\\x.ldf", AE_IFREG, "x"}},
         {QStringLiteral("outside the folder")}},
        {"symbolic link", {good, {"kxSQLBlank_log.ldf", AE_IFLNK, {}}}, {QStringLiteral("not a plain file")}},
        {"character device", {good, {"tty0", AE_IFCHR, {}}}, {QStringLiteral("not a plain file")}},
        {"named pipe", {good, {"pipe", AE_IFIFO, {}}}, {QStringLiteral("not a plain file")}},
        {"device name", {good, {"NUL.ldf", AE_IFREG, "x"}}, {QStringLiteral("name of a device")}},
        {"device name in a folder",
         {good, {"sub/com1", AE_IFREG, "x"}},
         {QStringLiteral("name of a device")}},
        {"duplicate", {good, {"kxSQLBlank.mdf", AE_IFREG, "second"}}, {QStringLiteral("twice")}},
        {"duplicate by another spelling",
         {good, {"./kxSQLBlank.mdf", AE_IFREG, "second"}},
         {QStringLiteral("twice")}},
    };
    for (const auto& c : cases) {
        craft(c.items, archive());
        expectRefused(c.name, c.words);
        QFile::remove(archive());
    }
    EXPECT_EQ(readFile(FTemp.file(QStringLiteral("neighbour.mdf"))), QByteArray("the store's own data"));
}

TEST_F(HostileArchive, DeclaredSizesBeyondTheFreeSpaceAreRefusedBeforeWriting) {
    // One terabyte declared (more than the test machine's disk), 100 000 bytes stored.
    writeFile(archive(), withUnpackSizes(sevenZip({{QStringLiteral("kxSQLBlank.mdf"), 100000}}), {100000},
                                         {quint64(1) << 40}));
    expectRefused("declared terabyte", {QStringLiteral("free"), target(), QStringLiteral("1048576.0 MB")});
}

TEST_F(HostileArchive, AnArchiveLargerThanTheFreeSpaceOfASmallFolderIsRefusedBeforeWriting) {
    writeFile(archive(), sevenZip({{QStringLiteral("kxSQLBlank.mdf"), 1500000}}));
    const SmallDisk small(1024 * 1024);
    if (!small.mounted())
        GTEST_SKIP() << small.why().toStdString();
    FTarget = small.path();
    expectRefused("1.4 MB into 1 MB", {QStringLiteral("free"), target(), QStringLiteral("1.4 MB")});
}

TEST_F(HostileArchive, SizesThatLieOrDamagedDataStopTheExtractionAndRemoveWhatItWrote) {
    // Two files, each stored in a folder of its own (7zz puts the .mdf first): the first is whole
    // when the second fails, and must go too.
    const QByteArray made =
        sevenZip({{QStringLiteral("kxSQLBlank_log.ldf"), 30000}, {QStringLiteral("kxSQLBlank.mdf"), 70000}});
    QByteArray damaged = made;
    damaged[32 + 70000 + 500] = char(damaged[32 + 70000 + 500] ^ 0x55); // inside the second file
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"declares less than it holds", withUnpackSizes(made, {70000, 30000}, {70000, 29000})},
        {"declares more than it holds", withUnpackSizes(made, {70000, 30000}, {70000, 40000})},
        {"damaged data", damaged},
        {"cut short", made.left(made.size() - 40)},
    };
    for (const auto& c : cases) {
        writeFile(archive(), c.bytes);
        expectRefused(c.name, {QStringLiteral("archive")});
    }
    // The unchanged archive extracts (the cases above fail for what was changed).
    writeFile(archive(), made);
    EXPECT_EQ(moExtractArchive(archive(), target()).size(), 2);
    EXPECT_EQ(readFile(QDir(target()).filePath(QStringLiteral("kxSQLBlank.mdf"))), QByteArray(70000, 'b'));
    EXPECT_EQ(readFile(QDir(target()).filePath(QStringLiteral("kxSQLBlank_log.ldf"))),
              QByteArray(30000, 'a'));
}
