#include "tooldeck/RemoteCommand.h"

#include "runtime/moLogging.h"
#include "tooldeck/moToolDeckPluginManager.h"

namespace orvo::tooldeck {

bool IsRemoteCommandMode(const QStringList& AParameters) {
    return AParameters.size() >= 2;
}

void RemoteCommandHandler(const QStringList& AParameters) {
    // The switch must be written with "/" and be followed by something.
    qsizetype position = -1;
    for (qsizetype i = 0; i + 1 < AParameters.size(); ++i) {
        if (AParameters[i].toUpper() == QLatin1String("/REMOTECOMMAND")) {
            position = i;
            break;
        }
    }
    bool found = false;
    QString pluginName, command, parameters;
    if (position >= 0 && AParameters.size() - position - 1 >= 2) {
        found = true;
        pluginName = AParameters[position + 1];
        command = AParameters[position + 2];
        if (position + 3 < AParameters.size())
            parameters = AParameters[position + 3];
        GlobalDebugOutput(
            QStringLiteral("[RemoteCommandHandler] Plugin: \"%s\", Command: \"%s\", Parameters: \"%s\""),
            pluginName, command, parameters);
        GlobalDebugOutput(QStringLiteral("[RemoteCommandHandler] END"));
    }
    if (found && GlobalPluginManager) {
        TPluginCollection& plugins = GlobalPluginManager->Plugins();
        for (int i = 0; i < plugins.Count(); ++i) {
            TPlugin& plugin = plugins.GetItem(i);
            if (plugin.Name().compare(pluginName, Qt::CaseInsensitive) == 0)
                plugin.ExecuteRemoteCommand(0, command, parameters); // 0: no authorization
        }
    }
    GlobalDebugOutput(QStringLiteral("[RemoteCommandHandler] END"));
}

} // namespace orvo::tooldeck
