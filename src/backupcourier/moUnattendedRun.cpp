#include "backupcourier/moUnattendedRun.h"

#include "backupcourier/moLaunch.h"
#include "backupcourier/moUploaderRun.h"
#include "backupcourier/moUploaderSettings.h"
#include "platform/Exception.h"
#include "runtime/moLogging.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTextStream>

bool HasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        if (!qEnvironmentVariableIsEmpty(name))
            return true;
    return false;
}

int RunUnattended(const QStringList& AArguments, QTextStream& AOut) {
    try {
        if (PrepareLaunch(AArguments) != TLaunchMode::Progress) {
            AOut << "No settings file " << UploaderSettingsFileName()
                 << ": nothing to run. Set BackupCourier up on a machine with a display first." << Qt::endl;
            return 2;
        }
    } catch (const std::exception& e) {
        AOut << "Cannot start the run: " << orvo::exceptionMessage(e) << Qt::endl;
        return 2;
    }
    TUploaderRun run;
    QEventLoop loop;
    QObject::connect(&run, &TUploaderRun::LogMessage, &run,
                     [&AOut](const QString& AText) { AOut << AText << Qt::endl; });
    QObject::connect(&run, &TUploaderRun::Finished, &loop, &QEventLoop::quit);
    run.Start();
    loop.exec();
    const bool success = run.UploadSuccess();
    AOut << (success ? "Upload succeeded" : "Upload failed") << Qt::endl;
    return success ? 0 : 1;
}
