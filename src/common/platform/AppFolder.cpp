#include "platform/AppFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QTextStream>
#include <mutex>
#include <unistd.h>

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

QString writableFolder() {
    const QString program = applicationFolder();
    if (::access(QFile::encodeName(program).constData(), W_OK | X_OK) == 0)
        return program;
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    const QString folder = state + QStringLiteral("/orvo");
    QDir().mkpath(folder);
    static std::once_flag told;
    std::call_once(told, [&] {
        QTextStream(stderr) << QStringLiteral(
                                   "The program folder %1 cannot be written; files are kept in %2\n")
                                   .arg(program, folder);
    });
    return folder;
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
