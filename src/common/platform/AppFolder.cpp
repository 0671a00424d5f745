#include "platform/AppFolder.h"

#include <QFileInfo>
#include <QSysInfo>
#include <mutex>

namespace orvo::appfolder {
namespace {
std::mutex gMutex;
QString gOverride;

QString exePath() {
    static const QString path = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return path;
}
} // namespace

QString applicationFolder() {
    {
        std::lock_guard lock(gMutex);
        if (!gOverride.isEmpty())
            return gOverride;
    }
    return QFileInfo(exePath()).absolutePath();
}

QString applicationFilePath() {
    return exePath();
}

QString applicationBaseName() {
    return QFileInfo(exePath()).completeBaseName();
}

QString computerName() {
    return QSysInfo::machineHostName();
}

void setApplicationFolder(const QString& folder) {
    std::lock_guard lock(gMutex);
    gOverride = folder;
    while (gOverride.size() > 1 && gOverride.endsWith(QLatin1Char('/')))
        gOverride.chop(1);
}

} // namespace orvo::appfolder
