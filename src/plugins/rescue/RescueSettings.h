#pragma once
// The rescue tool's settings of the build: the folders its dialogs start with (the database server
// and the tool must reach them under the same path) and the blank-database download account.
#include <QString>

namespace rescue {
QString DownloadFolder(); // Rescue/DownloadFolder, default /var/opt/mssql/backup
QString DataFolder();     // Rescue/DataFolder, default /var/opt/mssql/data
QString RestoreFolder();  // Rescue/RestoreFolder, default /var/opt/mssql/data
} // namespace rescue
