// The export reader against real libraries (fixtures and a system library checked by readelf) and
// against files that are no libraries at all.
#include "ToolDeckFixtures.h"

#include "platform/Exception.h"
#include "tooldeck/moDLLTools.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <cstring>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace orvo::test;
using namespace orvo::test::tooldeck;

namespace {

QStringList exportsOf(const QString& APath) {
    QStringList list;
    ListDLLExportsEx(APath, list);
    return list;
}

QString errorOf(const QString& APath) {
    try {
        exportsOf(APath);
    } catch (const orvo::Exception& e) {
        return e.Message();
    }
    return {};
}

// Exported names in table order as binutils' readelf reports them.
QStringList readelfExports(const QString& APath) {
    QProcess readelf;
    readelf.start(QStringLiteral("readelf"), {QStringLiteral("--dyn-syms"), QStringLiteral("-W"), APath});
    if (!readelf.waitForFinished(30000))
        return {QStringLiteral("<readelf failed>")};
    QStringList names;
    static const QRegularExpression row(
        QStringLiteral(R"(^\s*\d+:\s+\S+\s+\S+\s+(\S+)\s+(\S+)\s+(\S+)\s+(\S+)\s+(\S+))"));
    for (const QString& line : QString::fromUtf8(readelf.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const auto m = row.match(line);
        if (!m.hasMatch())
            continue;
        const QString type = m.captured(1), bind = m.captured(2), vis = m.captured(3), ndx = m.captured(4);
        if (ndx == QLatin1String("UND") || type == QLatin1String("SECTION") || type == QLatin1String("FILE"))
            continue;
        if (bind != QLatin1String("GLOBAL") && bind != QLatin1String("WEAK") &&
            bind != QLatin1String("UNIQUE"))
            continue;
        if (vis != QLatin1String("DEFAULT") && vis != QLatin1String("PROTECTED"))
            continue;
        names << m.captured(5).section(QLatin1Char('@'), 0, 0);
    }
    return names;
}

} // namespace

TEST(ExportReader, ListsTheFixturesExports) {
    const struct {
        const char* fixture;
        QStringList expected;
    } cases[] = {
        {"TestToolA", {QStringLiteral("GetPlugin")}},
        {"OtherManager", {QStringLiteral("GetPlugin")}},
        {"NullPlugin", {QStringLiteral("GetPlugin")}},
        {"NoExports", {}},
        {"HiddenGetPlugin", {}},
        {"LowerCaseGetPlugin", {QStringLiteral("getplugin")}},
    };
    for (const auto& c : cases) {
        const QString path = fixturePath(QString::fromLatin1(c.fixture));
        EXPECT_EQ(exportsOf(path), c.expected) << c.fixture;
        EXPECT_EQ(readelfExports(path), c.expected) << c.fixture << " (readelf)";
    }
}

TEST(ExportReader, PlugInsExportOnlyGetPluginToTheDynamicLinker) {
    QProcess nm;
    nm.start(QStringLiteral("nm"), {QStringLiteral("-D"), QStringLiteral("--defined-only"),
                                    fixturePath(QStringLiteral("TestToolA"))});
    ASSERT_TRUE(nm.waitForFinished(30000));
    const QStringList lines =
        QString::fromUtf8(nm.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines[0].endsWith(QLatin1String(" T GetPlugin"))) << lines[0].toStdString();
}

TEST(ExportReader, KeepsTheTableOrderOfALargeSystemLibrary) {
    Dl_info info{};
    ASSERT_NE(::dladdr(reinterpret_cast<void*>(&qVersion), &info), 0);
    const QString qtCore = QString::fromLocal8Bit(info.dli_fname);
    const QStringList expected = readelfExports(qtCore);
    ASSERT_GT(expected.size(), 1000);
    EXPECT_EQ(exportsOf(qtCore), expected);
}

TEST(ExportReader, RejectsFilesThatAreNoLibraries) {
    TempFolder folder;
    const QByteArray plugin = readFile(fixturePath(QStringLiteral("TestToolA")));
    ASSERT_GT(plugin.size(), 4096);
    writeFile(folder.file(QStringLiteral("Text.so")), "This is not a library.\n");
    writeFile(folder.file(QStringLiteral("Empty.so")), {});
    QDir(folder.path()).mkdir(QStringLiteral("Folder.so"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder.file(QStringLiteral("Pipe.so"))).constData(), 0600), 0);
    // Cut anywhere, a library loses its section headers (they sit at the end of the file).
    QStringList cuts;
    for (qsizetype size : {qsizetype(4), qsizetype(52), qsizetype(64), qsizetype(700), plugin.size() / 2,
                           plugin.size() - 64, plugin.size() - 1}) {
        const QString name = QStringLiteral("Truncated%1.so").arg(size);
        writeFile(folder.file(name), plugin.left(size));
        cuts << name;
    }

    const QString missing = folder.file(QStringLiteral("Missing.so"));
    EXPECT_EQ(errorOf(missing), QStringLiteral("ListDLLExports: DLL %1 does not exist!").arg(missing));
    for (const QString& name : QStringList{QStringLiteral("Text.so"), QStringLiteral("Empty.so"),
                                           QStringLiteral("Folder.so"), QStringLiteral("Pipe.so")} +
                                   cuts) {
        const QString error = errorOf(folder.file(name));
        EXPECT_FALSE(error.isEmpty()) << name.toStdString() << " was read as a library";
    }
}

TEST(ExportReader, SurvivesDamagedTables) {
    // Overwrite each 8-byte word of the ELF and section headers in turn with hostile values; the
    // reader may fail or list something, but it must come back. A small library keeps this quick.
    const QByteArray plugin = readFile(fixturePath(QStringLiteral("LowerCaseGetPlugin")));
    quint64 sectionHeaders = 0; // e_shoff of a 64-bit ELF header
    memcpy(&sectionHeaders, plugin.constData() + 0x28, 8);
    ASSERT_GT(sectionHeaders, 64u);
    ASSERT_LT(sectionHeaders, quint64(plugin.size()));
    int read = 0, refused = 0;
    for (const quint64 value : {quint64(0), ~quint64(0), quint64(0x7fffffff), quint64(plugin.size())}) {
        for (qsizetype offset = 0; offset + 8 <= plugin.size(); offset += 8) {
            if (offset >= 64 && quint64(offset) < sectionHeaders)
                continue;
            QByteArray damaged = plugin;
            memcpy(damaged.data() + offset, &value, 8);
            QStringList list;
            try {
                ListDLLExportsFromMemory(damaged, list);
                ++read;
            } catch (const orvo::Exception&) {
                ++refused;
            }
        }
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(read, 0);
}
