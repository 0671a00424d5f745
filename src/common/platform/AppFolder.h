#pragma once
// The folder of the running executable: settings file, run log, process log, plug-ins and the
// "Analysis" folder live there. Tests point it at a temporary copy with setApplicationFolder().
#include <QString>

namespace orvo::appfolder {

QString applicationFolder();   // without a trailing separator
QString applicationFilePath(); // the executable itself
QString applicationBaseName(); // the executable's name without folder and extension
QString computerName();        // the host name

void setApplicationFolder(const QString& folder); // empty: back to the executable's folder

} // namespace orvo::appfolder
