#include "backupcourier/moUploaderScheduler.h"

#include "platform/AppFolder.h"
#include "platform/Settings.h"
#include "runtime/moLogging.h"

#include <QProcess>
#include <QStringList>
#include <QThread>
#include <pwd.h>
#include <unistd.h>

namespace {

const QString kTaskName = QStringLiteral("OrvoDBUploader");
constexpr int kToolTimeoutMs = 60 * 1000;
// The tools never ask for a password: without the rights they refuse, and the refusal is logged.
const QString kNoPrompt = QStringLiteral("--no-ask-password");

// Runs a tool with an argument list (never through a shell, so paths with spaces or quotes stay
// intact), waits for it and logs its exit code, a refusal with the tool's reason on one line;
// returns the code or -1.
int runTool(const QString& routine, const QString& program, const QStringList& arguments) {
    QProcess tool;
    tool.setProgram(program);
    tool.setArguments(QStringList{kNoPrompt} + arguments);
    tool.setStandardInputFile(QProcess::nullDevice());
    tool.start();
    if (!tool.waitForStarted(kToolTimeoutMs)) {
        GlobalDebugOutput(QStringLiteral("[%s] Error: %s could not be started: %s"), routine, program,
                          tool.errorString());
        return -1;
    }
    if (!tool.waitForFinished(kToolTimeoutMs)) {
        tool.kill();
        tool.waitForFinished(5000);
        GlobalDebugOutput(QStringLiteral("[%s] Error: %s did not end within %d seconds"), routine, program,
                          kToolTimeoutMs / 1000);
        return -1;
    }
    const int code = tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
    const QStringList reason =
        QString::fromLocal8Bit(tool.readAllStandardError()).split(u'\n', Qt::SkipEmptyParts);
    QStringList parts;
    for (const QString& line : reason)
        if (!line.trimmed().isEmpty())
            parts << line.trimmed();
    if (code == 0)
        GlobalDebugOutput(QStringLiteral("[%s] %s exited with code 0"), routine, program);
    else
        GlobalDebugOutput(QStringLiteral("[%s] Error: %s refused (exit code %d): %s"), routine, program, code,
                          parts.isEmpty() ? QStringLiteral("no reason given")
                                          : parts.join(QStringLiteral("; ")));
    return code;
}

// The account the scheduled run uses: the setting, else whoever schedules it (the user behind sudo
// when that is how the program was started). Never root unless root asked for it.
QString runAsUser() {
    const QString configured = orvo::settings::value(QStringLiteral("Scheduler/RunAsUser")).trimmed();
    if (!configured.isEmpty())
        return configured;
    if (::geteuid() == 0) {
        const QString sudoUser = qEnvironmentVariable("SUDO_USER");
        if (!sudoUser.isEmpty())
            return sudoUser;
    }
    if (const passwd* pw = ::getpwuid(::geteuid()))
        return QString::fromLocal8Bit(pw->pw_name);
    return QString::number(::geteuid());
}

} // namespace

int CreateScheduleFor(const QString& AExecutable, const QDateTime& AStartDateTime) {
    // systemd reads the calendar time as local time, like the scheduled start chosen in the wizard.
    const QString when = AStartDateTime.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // A name of its own for every registration: while an earlier scheduled run is still going its
    // service holds that name, and a new timer of the same name would be refused.
    const QString unit = kTaskName + QLatin1Char('-') +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    const QStringList arguments = {
        QStringLiteral("--unit=") + unit,
        QStringLiteral("--description=Orvo database upload"),
        QStringLiteral("--on-calendar=") + when,
        QStringLiteral("--timer-property=AccuracySec=1s"),
        QStringLiteral("--timer-property=RemainAfterElapse=no"),
        QStringLiteral("--uid=") + runAsUser(),
        QStringLiteral("--collect"),
        QStringLiteral("--"),
        AExecutable,
        QStringLiteral("-scheduled"),
    };
    return runTool(
        QStringLiteral("moUploaderScheduler.CreateSchedule"),
        orvo::settings::value(QStringLiteral("Scheduler/SystemdRun"), QStringLiteral("systemd-run")),
        arguments);
}

void CreateSchedule(QWidget* /*AHandle*/, const QDateTime& AStartDateTime) {
    CreateScheduleFor(orvo::appfolder::applicationFilePath(), AStartDateTime);
}

void DeleteSchedule(QWidget* /*AHandle*/) {
    // Only the timers are stopped, whatever their registration's suffix: the scheduled run itself
    // deletes its schedule on success, and stopping the service would end that very run.
    // "--collect" unloads the finished service.
    runTool(QStringLiteral("moUploaderScheduler.DeleteSchedule"),
            orvo::settings::value(QStringLiteral("Scheduler/Systemctl"), QStringLiteral("systemctl")),
            {QStringLiteral("stop"), kTaskName + QStringLiteral("*.timer")});
}

void ReplaceScheduleInBackground(QObject* AContext, const QDateTime& AStartDateTime,
                                 std::function<void()> ADone) {
    QThread* worker = QThread::create([AStartDateTime] {
        DeleteSchedule(nullptr);
        CreateSchedule(nullptr, AStartDateTime);
    });
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    QObject::connect(worker, &QThread::finished, AContext, [done = std::move(ADone)] {
        if (done)
            done();
    });
    worker->start();
}
