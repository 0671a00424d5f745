#pragma once
// Runs an outside program (a Debian tool, an independent reader) and collects what it wrote.
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace orvo::test {

// Standard input is closed at once. The exit code (-1 when the program crashed, could not start or ran past
// the timeout) and output.
struct ToolRun {
    int exitCode = -1;
    QString out;
    QString err;
    QString output() const { return out + err; }
};

ToolRun runTool(const QString& program, const QStringList& arguments,
                const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
                int timeoutMs = 300000);

} // namespace orvo::test
