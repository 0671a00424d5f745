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
