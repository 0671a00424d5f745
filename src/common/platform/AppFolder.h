#pragma once
// The folder of the running executable: settings file, run log, process log, plug-ins and the
// "Analysis" folder live there. Tests point it at a temporary copy with setApplicationFolder().
#include <QString>

namespace orvo::appfolder {

QString applicationFolder(); // without a trailing separator
// Where the program writes its own files (settings file, run log, process log): the executable's
// folder when this user can write it, else "$XDG_STATE_HOME/orvo" (default ~/.local/state/orvo),
// created on first use; the first fall-back is reported once on standard error.
QString writableFolder();
QString applicationFilePath(); // the executable itself
QString applicationBaseName(); // the executable's name without folder and extension
QString computerName();        // the host name

void setApplicationFolder(const QString& folder); // empty: back to the executable's folder

} // namespace orvo::appfolder
