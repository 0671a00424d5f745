#include "backupcourier/moLaunch.h"

#include "backupcourier/moUploaderSettings.h"
#include "platform/AppFolder.h"
#include "platform/Exception.h"
#include "runtime/moLogging.h"
#include "runtime/moMessageBox.h"

#include <QDir>
#include <QFileInfo>
#include <QTextStream>

namespace {
QString boolText(bool AValue) {
    return AValue ? QStringLiteral("True") : QStringLiteral("False");
}
} // namespace

bool IsScheduledRun(const QStringList& AArguments) {
    for (const QString& argument : AArguments) {
        if (argument.size() < 2 || (argument[0] != QLatin1Char('-') && argument[0] != QLatin1Char('/')))
            continue;
        if (QStringView(argument).mid(1).compare(QLatin1String("scheduled"), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString UploaderSettingsFileName() {
    return QDir(orvo::appfolder::writableFolder()).filePath(QStringLiteral("LastDBUploadSettings.xml"));
}

TLaunchMode ChooseLaunchMode(const QStringList& AArguments) {
    const bool isScheduled = IsScheduledRun(AArguments);
    const QString settingsFile = UploaderSettingsFileName();
    const bool exists = QFileInfo(settingsFile).isFile();
    GlobalDebugOutput(QStringLiteral("[LaunchApplication] IsSchedules     : %s"), boolText(isScheduled));
    GlobalDebugOutput(QStringLiteral("[LaunchApplication] Settings File   : %s"), settingsFile);
    GlobalDebugOutput(QStringLiteral("[LaunchApplication] Exists          : %s"), boolText(exists));
    if (!exists)
        return TLaunchMode::Wizard;
    if (isScheduled)
        return TLaunchMode::Progress;
    const int answer =
        AskUser(QLatin1String(kApplicationTitle),
                QStringLiteral("There is a settings file, would you like to continue using it?"),
                MB_YESNO | MB_ICONQUESTION);
    return answer == IDYES ? TLaunchMode::Progress : TLaunchMode::Wizard;
}

TLaunchMode PrepareLaunch(const QStringList& AArguments) {
    const TLaunchMode mode = ChooseLaunchMode(AArguments);
    if (mode == TLaunchMode::Progress) {
        if (!UploaderSettings)
            throw orvo::Exception(QStringLiteral("[LaunchApplication] UploaderSettings is nil"));
        UploaderSettings->LoadFromFile(UploaderSettingsFileName());
    }
    return mode;
}

std::optional<TLaunchMode> PrepareWindowedLaunch(const QStringList& AArguments) {
    try {
        return PrepareLaunch(AArguments);
    } catch (const std::exception& e) {
        // A windowed program's user sees no terminal: the message goes to a box as well.
        const QString message = orvo::exceptionMessage(e);
        QTextStream(stderr) << message << Qt::endl;
        AskUser(QLatin1String(kApplicationTitle), message, MB_OK | MB_ICONERROR);
        return std::nullopt;
    }
}
