#pragma once
// ToolDeck's windowless mode: a command line naming a plug-in and a command hands the command to
// that plug-in and ends.
#include <QStringList>

namespace orvo::tooldeck {

// Remote-command mode is chosen by the number of parameters alone (program name not counted).
bool IsRemoteCommandMode(const QStringList& AParameters);

// Delivers "/REMOTECOMMAND <plug-in name> <command> [<parameters>]" to every loaded plug-in of
// that name (letter case ignored) with authorization code 0.
void RemoteCommandHandler(const QStringList& AParameters);

} // namespace orvo::tooldeck
