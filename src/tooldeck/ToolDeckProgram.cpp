#include "tooldeck/ToolDeckProgram.h"

#include "platform/Clock.h"
#include "platform/Exception.h"
#include "runtime/moLogging.h"
#include "tooldeck/FAuthorization.h"
#include "tooldeck/FHDIssue.h"
#include "tooldeck/FMain.h"
#include "tooldeck/RemoteCommand.h"
#include "tooldeck/moToolDeckPluginManager.h"

#include <QApplication>
#include <cstdio>
#include <memory>

namespace orvo::tooldeck {
namespace {

// Releases the plug-ins however start-up or the run ends.
struct PluginManagerGuard {
    PluginManagerGuard() = default;
    ~PluginManagerGuard() { FreePluginManager(); }
    PluginManagerGuard(const PluginManagerGuard&) = delete;
    PluginManagerGuard& operator=(const PluginManagerGuard&) = delete;
};

const char* const kHelp =
    "Usage: tooldeck\n"
    "       tooldeck /REMOTECOMMAND <plug-in name> <command> [<parameters>]\n"
    "       tooldeck --help\n"
    "\n"
    "Without arguments: loads the plug-ins (*.so) of its own folder, asks for the authorization code\n"
    "of the day and offers the plug-ins in its Tools menu. With /REMOTECOMMAND: hands the command to\n"
    "the plug-ins of that name and ends, without any window or display.\n"
    "Settings: /etc/orvo/tools.ini (or $ORVO_TOOLS_CONFIG); the database: /etc/orvo/orvo.reg (or\n"
    "$ORVO_REGISTRY_FILE).\n";

int runWindowMode(QApplication& AApplication) {
    TfrmMain frmMain;
    TfrmAuthentication frmAuthentication;
    TfrmHDIssue frmHDIssue; // kept for the helpdesk workflow; nothing shows it yet
    frmMain.SetAuthenticationDialog(&frmAuthentication);
    frmMain.show();
    const int result = AApplication.exec();
    // The plug-ins free their windows while the main window and the application still exist.
    FreePluginManager();
    return result;
}

} // namespace

int RunToolDeck(int argc, char** argv) {
    DebugOutputPrefix = QStringLiteral("TOOLDECK");
    DebugToSynLog = true;
    orvo::clock::settleLocalZone();

    // The mode is known before any application object exists, so that remote-command mode never
    // needs a display.
    QStringList parameters;
    for (int i = 1; i < argc; ++i)
        parameters << QString::fromLocal8Bit(argv[i]);
    // One parameter is never a remote command, so "--help" cannot collide with one.
    if (parameters == QStringList{QStringLiteral("--help")}) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    const bool remote = IsRemoteCommandMode(parameters);

    std::unique_ptr<QCoreApplication> application;
    if (remote)
        application = std::make_unique<QCoreApplication>(argc, argv);
    else
        application = std::make_unique<QApplication>(argc, argv);

    int result = 0;
    {
        PluginManagerGuard guard;
        try {
            InitializePluginManager();
            if (remote) {
                RemoteCommandHandler(parameters);
            } else {
                QCoreApplication::setApplicationName(ToolDeckTitle());
                result = runWindowMode(static_cast<QApplication&>(*application));
            }
        } catch (const std::exception& e) {
            GlobalDebugOutput(QStringLiteral("[ToolDeck] Error: %s"), orvo::exceptionMessage(e));
            result = 1;
        }
    }
    return result;
}

} // namespace orvo::tooldeck
