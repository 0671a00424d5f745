#include "RescueSettings.h"

#include "platform/Settings.h"

namespace rescue {

QString DownloadFolder() {
    return orvo::settings::value(QStringLiteral("Rescue/DownloadFolder"),
                                 QStringLiteral("/var/opt/mssql/backup"));
}

QString DataFolder() {
    return orvo::settings::value(QStringLiteral("Rescue/DataFolder"), QStringLiteral("/var/opt/mssql/data"));
}

QString RestoreFolder() {
    return orvo::settings::value(QStringLiteral("Rescue/RestoreFolder"),
                                 QStringLiteral("/var/opt/mssql/data"));
}

} // namespace rescue
