#include "ToolRun.h"

#include <QProcess>

namespace orvo::test {

ToolRun runTool(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
                int timeoutMs) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    // A tool that asks for input (a password) gets none instead of waiting for it.
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

} // namespace orvo::test
