// Remote-command mode: the command-line rules against loaded test plug-ins, and the real program
// run without any display.
#include "ToolDeckFixtures.h"

#include "platform/DebugOutput.h"
#include "tooldeck/RemoteCommand.h"
#include "tooldeck/moToolDeckPluginManager.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

using namespace orvo::test;
using namespace orvo::test::tooldeck;
using namespace orvo::tooldeck;

TEST(RemoteMode, CommandLineRules) {
    ProgramFolder folder;
    folder.add(QStringLiteral("TestToolA"));
    folder.add(QStringLiteral("TestToolA"), QStringLiteral("TwinOfA.so"));
    folder.add(QStringLiteral("TestToolB"));
    InitializePluginManager();

    const QString end = QStringLiteral("[RemoteCommandHandler] END");
    const struct {
        QStringList arguments;
        bool remote;
        QStringList delivered; // "<library file> remote <code>|<command>|<parameters>"
        int endLines;
    } cases[] = {
        {{QStringLiteral("/REMOTECOMMAND")}, false, {}, 0},
        {{QStringLiteral("foo"), QStringLiteral("bar")}, true, {}, 1},
        {{QStringLiteral("/REMOTECOMMAND"), QStringLiteral("Test Tool B")}, true, {}, 1},
        {{QStringLiteral("/REMOTECOMMAND"), QStringLiteral("Test Tool B"), QStringLiteral("refresh")},
         true,
         {QStringLiteral("TestToolB.so remote 0|refresh|")},
         2},
        {{QStringLiteral("/remotecommand"), QStringLiteral("test tool b"), QStringLiteral("refresh"),
          QStringLiteral("p1")},
         true,
         {QStringLiteral("TestToolB.so remote 0|refresh|p1")},
         2},
        {{QStringLiteral("-REMOTECOMMAND"), QStringLiteral("Test Tool B"), QStringLiteral("refresh")},
         true,
         {},
         1},
        {{QStringLiteral("first"), QStringLiteral("/RemoteCommand"), QStringLiteral("Test Tool B"),
          QStringLiteral("go")},
         true,
         {QStringLiteral("TestToolB.so remote 0|go|")},
         2},
        {{QStringLiteral("/REMOTECOMMAND"), QStringLiteral("Test Tool A"), QStringLiteral("go"),
          QStringLiteral("x y"), QStringLiteral("ignored")},
         true,
         {QStringLiteral("TestToolA.so remote 0|go|x y"), QStringLiteral("TwinOfA.so remote 0|go|x y")},
         2},
        {{QStringLiteral("/REMOTECOMMAND"), QStringLiteral("Nobody"), QStringLiteral("go")}, true, {}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        EXPECT_EQ(IsRemoteCommandMode(c.arguments), c.remote);
        if (!c.remote)
            continue;
        QFile::remove(folder.eventsFile());
        orvo::debugoutput::Capture log;
        RemoteCommandHandler(c.arguments);
        QStringList delivered = folder.events();
        delivered.sort(); // the twins are called in collection order; compare as a set
        EXPECT_EQ(delivered, c.delivered);
        EXPECT_EQ(log.count(end), c.endLines);
        EXPECT_EQ(log.count(QStringLiteral("[RemoteCommandHandler] Plugin: ")), c.endLines == 2 ? 1 : 0);
    }
    const orvo::debugoutput::Capture log;
    RemoteCommandHandler({QStringLiteral("/REMOTECOMMAND"), QStringLiteral("Test Tool B"),
                          QStringLiteral("c"), QStringLiteral("p")});
    EXPECT_TRUE(log.lines().last().endsWith(end));
    FreePluginManager();
}

TEST(RemoteMode, ProgramDeliversTheCommandWithoutADisplay) {
    ProgramFolder folder;
    folder.add(QStringLiteral("TestToolA"));
    // The program starts whatever else lies in its folder.
    for (const char* fixture : {"NoExports", "HiddenGetPlugin", "LowerCaseGetPlugin", "OtherManager",
                                "NullPlugin", "ThrowingGetPlugin"})
        folder.add(QString::fromLatin1(fixture));
    const QByteArray image = readFile(fixturePath(QStringLiteral("TestToolA")));
    folder.addBytes(QStringLiteral("Truncated.so"), image.left(image.size() / 2));
    folder.addBytes(QStringLiteral("Text.so"), "not a library\n");
    const QString program = folder.path() + QStringLiteral("/tooldeck");
    ASSERT_TRUE(QFile::copy(QStringLiteral(TOOLDECK_EXECUTABLE), program));

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("TOOLDECK_TEST_EVENTS"), folder.eventsFile());
    environment.insert(QStringLiteral("ORVO_TOOLS_CONFIG"), folder.path() + QStringLiteral("/none.ini"));
    process.setProcessEnvironment(environment);
    process.start(program, {QStringLiteral("/REMOTECOMMAND"), QStringLiteral("test tool a"),
                            QStringLiteral("ping"), QStringLiteral("now")});
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();

    // Probe and kept object, the command, and the release by FreePluginManager before the end.
    EXPECT_EQ(folder.events(QStringLiteral("TestToolA.so")),
              (QStringList{QStringLiteral("create prefix=TOOLDECK_TEST"),
                           QStringLiteral("create prefix=TOOLDECK_TEST"), QStringLiteral("initialize"),
                           QStringLiteral("destroy"), QStringLiteral("remote 0|ping|now"),
                           QStringLiteral("destroy"), QStringLiteral("unload")}));
    // Host and plug-in both write to the process log beside the program.
    const QStringList logs = QDir(folder.path()).entryList({QStringLiteral("tooldeck-*.log")}, QDir::Files);
    ASSERT_EQ(logs.size(), 1);
    const QString log = QString::fromUtf8(readFile(folder.path() + QLatin1Char('/') + logs[0]));
    EXPECT_TRUE(log.contains(QStringLiteral(
        "[RemoteCommandHandler] Plugin: \"test tool a\", Command: \"ping\", Parameters: \"now\"")));
    EXPECT_TRUE(log.contains(QStringLiteral("[TPlugin.Initialize] Loaded : Test Tool A")));
    EXPECT_EQ(log.count(QStringLiteral("[RemoteCommandHandler] END")), 2);
    EXPECT_EQ(log.count(QStringLiteral("[TPluginManager.LoadPlugins] Failed to load plugin")), 3);
    EXPECT_EQ(log.count(QStringLiteral("[TPluginManager.LoadPlugins] Error Loading DLL File")), 2);
}
