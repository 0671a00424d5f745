// The plug-in manager over folders of real fixtures: what is kept, what is refused and logged, and
// how long plug-in objects and libraries live.
#include "ToolDeckFixtures.h"

#include "platform/DebugOutput.h"
#include "platform/Exception.h"
#include "runtime/moFileSystem.h"
#include "runtime/moLogging.h"
#include "tooldeck/moToolDeckPluginManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace orvo::test;
using namespace orvo::test::tooldeck;
using namespace orvo::tooldeck;

namespace {

const QString Checking = QStringLiteral("TOOLDECK_TESTHOST: [TPluginManager.LoadPlugins] Checking file: %1");
const QString ErrorLoading =
    QStringLiteral("[TPluginManager.LoadPlugins] Error Loading DLL File: %1, Error: ");
const QString Loading = QStringLiteral("TOOLDECK_TESTHOST: [TPluginManager.LoadPlugins] Loading Plugin %1");
const QString Failed =
    QStringLiteral("TOOLDECK_TESTHOST: [TPluginManager.LoadPlugins] Failed to load plugin %1");

class PluginManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        FOldPrefix = DebugOutputPrefix;
        DebugOutputPrefix = QStringLiteral("TOOLDECK_TESTHOST");
    }
    void TearDown() override {
        FreePluginManager();
        DebugOutputPrefix = FOldPrefix;
    }

    QStringList keptFiles() const {
        QStringList files;
        for (int i = 0; i < GlobalPluginManager->Plugins().Count(); ++i)
            files << GlobalPluginManager->Plugins().GetItem(i).FileName();
        return files;
    }

    ProgramFolder FFolder;
    QString FOldPrefix;
};

int linesStartingWith(const QStringList& ALines, const QString& AStart) {
    int count = 0;
    for (const QString& line : ALines)
        count += line.startsWith(AStart) || line.contains(QLatin1String(": ") + AStart) ? 1 : 0;
    return count;
}

} // namespace

TEST_F(PluginManagerTest, EveryKindOfFileGetsItsTreatmentAndStartUpGoesOn) {
    const QByteArray plugin = readFile(fixturePath(QStringLiteral("TestToolA")));
    const QString a = FFolder.add(QStringLiteral("TestToolA"));
    const QString b = FFolder.add(QStringLiteral("TestToolB"));
    const QString twin = FFolder.add(QStringLiteral("TestToolA"), QStringLiteral("TwinOfA.so"));
    const QString none = FFolder.add(QStringLiteral("NoExports"));
    const QString hidden = FFolder.add(QStringLiteral("HiddenGetPlugin"));
    const QString lower = FFolder.add(QStringLiteral("LowerCaseGetPlugin"));
    const QString other = FFolder.add(QStringLiteral("OtherManager"));
    const QString null = FFolder.add(QStringLiteral("NullPlugin"));
    const QString throwing = FFolder.add(QStringLiteral("ThrowingGetPlugin"));
    const QString truncated =
        FFolder.addBytes(QStringLiteral("Truncated.so"), plugin.left(plugin.size() / 3));
    const QString text = FFolder.addBytes(QStringLiteral("Text.so"), "Not a library at all\n");
    const QString pipe = FFolder.path() + QStringLiteral("/Pipe.so");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString vanished = FFolder.path() + QStringLiteral("/Vanished.so"); // a link to nothing
    ASSERT_TRUE(QFile::link(FFolder.path() + QStringLiteral("/gone"), vanished));
    const QString nested = FFolder.add(QStringLiteral("TestToolB"), QStringLiteral("sub/Nested.so"));
    const QString ignored = FFolder.add(QStringLiteral("TestToolB"), QStringLiteral("NotALibrary.dll"));

    orvo::debugoutput::Capture log;
    InitializePluginManager();
    const QStringList lines = log.lines();

    // Kept: the three real plug-ins (two of them with the same Name), in directory order.
    QStringList listed;
    moFindFiles(FFolder.path(), QStringLiteral("*.so"), listed, false);
    QStringList expectedKept;
    for (const QString& file : listed)
        if (file == a || file == b || file == twin)
            expectedKept << file;
    EXPECT_EQ(keptFiles(), expectedKept);
    QStringList names;
    for (int i = 0; i < GlobalPluginManager->Plugins().Count(); ++i)
        names << GlobalPluginManager->Plugins().GetItem(i).Name();
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("Test Tool A"), QStringLiteral("Test Tool A"),
                                  QStringLiteral("Test Tool B")}));

    const struct {
        QString file;
        bool loadedAfterwards;
        int errorLines, loadingLines, failedLines;
    } cases[] = {
        {a, true, 0, 1, 0},      {b, true, 0, 1, 0},       {twin, true, 0, 1, 0},
        {none, false, 0, 0, 0},  {hidden, false, 0, 0, 0}, {lower, false, 0, 0, 0},
        {other, false, 0, 1, 1}, {null, false, 0, 1, 1},   {truncated, false, 1, 0, 0},
        {text, false, 1, 0, 0},  {pipe, false, 1, 0, 0},   {vanished, false, 1, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QFileInfo(c.file).fileName().toStdString());
        EXPECT_EQ(lines.count(Checking.arg(c.file)), 1);
        EXPECT_EQ(linesStartingWith(lines, ErrorLoading.arg(c.file)), c.errorLines);
        EXPECT_EQ(lines.count(Loading.arg(c.file)), c.loadingLines);
        EXPECT_EQ(lines.count(Failed.arg(c.file)), c.failedLines);
        EXPECT_EQ(isLoaded(c.file), c.loadedAfterwards);
    }
    // Neither the subfolder nor other extensions are looked at.
    EXPECT_EQ(log.count(nested), 0);
    EXPECT_EQ(log.count(ignored), 0);
    EXPECT_FALSE(isLoaded(nested));
    // An exception inside the probe is reported with its message.
    EXPECT_EQ(
        lines.count(QStringLiteral("TOOLDECK_TESTHOST: [TPluginManager.LoadPlugin] Error: probe failed")), 1);
    EXPECT_TRUE(lines.contains(
        QStringLiteral("TOOLDECK_TESTHOST: [TPluginManager.LoadPlugins] Error Loading DLL File: %1, Error: "
                       "ListDLLExports: DLL %1 does not exist!")
            .arg(vanished)));
    EXPECT_EQ(lines.size(), 13 + 6 + 3 + 4 + 1) << lines.join(QLatin1Char('\n')).toStdString();

    // The library for another manager was loaded, probed, released and freed.
    EXPECT_EQ(FFolder.events(QStringLiteral("OtherManager.so")),
              (QStringList{QStringLiteral("create prefix=TOOLDECK_TEST"), QStringLiteral("destroy"),
                           QStringLiteral("unload")}));
    // Why each library with GetPlugin was refused is kept for diagnostics.
    QStringList refused;
    for (const TPluginFailure& f : GlobalPluginManager->Failures())
        refused << QFileInfo(f.FileName).fileName() + QStringLiteral(": ") + f.Reason;
    EXPECT_EQ(refused.size(), 7) << refused.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(refused.join(QLatin1Char('\n')).contains(QLatin1String("PluginManager \"ToolDeck Other\"")));
    EXPECT_TRUE(refused.join(QLatin1Char('\n'))
                    .contains(QLatin1String("NullPlugin.so: GetPlugin handed back no object")));
}

TEST_F(PluginManagerTest, EmptyFolderLeavesAnEmptyCollection) {
    InitializePluginManager();
    EXPECT_EQ(GlobalPluginManager->Plugins().Count(), 0);
    EXPECT_EQ(GlobalPluginManager->ManagerName(), QStringLiteral("ToolDeck Main"));
}

TEST_F(PluginManagerTest, ProbeDiesAtStartUpKeptObjectLivesUntilFreeAndLibraryStays) {
    const QString a = FFolder.add(QStringLiteral("TestToolA"));
    InitializePluginManager();

    // Probe, kept object, its Initialize, then the probe's release.
    EXPECT_EQ(FFolder.events(QStringLiteral("TestToolA.so")),
              (QStringList{QStringLiteral("create prefix=TOOLDECK_TEST"),
                           QStringLiteral("create prefix=TOOLDECK_TEST"), QStringLiteral("initialize"),
                           QStringLiteral("destroy")}));
    ASSERT_EQ(GlobalPluginManager->Plugins().Count(), 1);
    TPlugin& item = GlobalPluginManager->Plugins().GetItem(0);
    EXPECT_TRUE(item.IsLoaded());
    EXPECT_EQ(item.FileName(), a);
    EXPECT_EQ(item.Name(), QStringLiteral("Test Tool A"));
    EXPECT_EQ(item.Description(), QStringLiteral("Tool for the tests"));
    EXPECT_EQ(item.Author(), QStringLiteral("Tesvarin"));
    EXPECT_EQ(item.Company(), QStringLiteral("Brantek"));
    EXPECT_EQ(item.PluginDate(), QStringLiteral("2026-01-02"));
    EXPECT_EQ(item.PluginType(), QStringLiteral("ToolDeck Plugin"));
    EXPECT_EQ(item.PluginManagerType(), QStringLiteral("ToolDeck Main"));
    // The item holds exactly one reference.
    EXPECT_EQ(item.PluginInterface()->AddRef(), 2u);
    EXPECT_EQ(item.PluginInterface()->Release(), 1u);

    FreePluginManager();
    EXPECT_EQ(GlobalPluginManager, nullptr);
    const QStringList events = FFolder.events(QStringLiteral("TestToolA.so"));
    EXPECT_EQ(events.count(QStringLiteral("destroy")), 2);
    EXPECT_FALSE(events.contains(QStringLiteral("unload")));
    EXPECT_TRUE(isLoaded(a));
}

TEST_F(PluginManagerTest, ItemThatIsNotLoadedRefusesWork) {
    TPlugin item;
    EXPECT_FALSE(item.IsLoaded());
    EXPECT_EQ(item.Name(), QString());
    EXPECT_FALSE(item.ExecuteRemoteCommand(0, QStringLiteral("x"), {}));
    try {
        item.Execute();
        FAIL() << "Execute ran on an item that is not loaded";
    } catch (const orvo::Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Plugin not loaded"));
    }
    EXPECT_FALSE(item.LoadPlugin(nullptr, FFolder.path() + QStringLiteral("/nothing.so")));
    EXPECT_FALSE(item.IsLoaded());

    // The one-argument form loads the library itself, once.
    const QString b = FFolder.add(QStringLiteral("TestToolB"));
    EXPECT_TRUE(item.LoadPlugin(b));
    EXPECT_EQ(item.Name(), QStringLiteral("Test Tool B"));
    EXPECT_FALSE(item.LoadPlugin(b));
    EXPECT_TRUE(item.ExecuteRemoteCommand(0x12345, QStringLiteral("cmd"), QStringLiteral("p")));
    EXPECT_TRUE(FFolder.events(QStringLiteral("TestToolB.so")).contains(QStringLiteral("remote 9029|cmd|p")));
    item.UnloadPlugin();
    EXPECT_FALSE(item.IsLoaded());
    EXPECT_EQ(item.Name(), QString());
    EXPECT_EQ(FFolder.events(QStringLiteral("TestToolB.so")).count(QStringLiteral("destroy")), 1);
    EXPECT_TRUE(isLoaded(b));
}
