#include "PyFixture.h"

#include <QDir>
#include <QElapsedTimer>

namespace orvo::test {
namespace {
const QString kPython = QStringLiteral("/usr/bin/python3");
}

QString fixtureScript(const QString& name) {
    return QDir(QStringLiteral(ORVO_FIXTURE_DIR)).filePath(name);
}

PyFixture::PyFixture(const QString& script, const QStringList& arguments)
    : FProcess(std::make_unique<QProcess>()) {
    FProcess->setProgram(kPython);
    FProcess->setArguments(QStringList{QStringLiteral("-u"), fixtureScript(script)} + arguments);
    FProcess->setStandardInputFile(QProcess::nullDevice());
    FProcess->start();
    if (!FProcess->waitForStarted(10000)) {
        FError = FProcess->errorString();
        return;
    }
    QElapsedTimer timer;
    timer.start();
    QByteArray out;
    while (timer.elapsed() < 15000 && FProcess->state() == QProcess::Running) {
        FProcess->waitForReadyRead(100);
        out += FProcess->readAllStandardOutput();
        const int nl = out.indexOf('\n');
        if (nl >= 0 && out.startsWith("PORT ")) {
            FPort = out.mid(5, nl - 5).trimmed().toInt();
            return;
        }
    }
    FError = QString::fromLocal8Bit(out + FProcess->readAllStandardError());
}

PyFixture::~PyFixture() {
    if (FProcess->state() != QProcess::NotRunning) {
        FProcess->terminate();
        if (!FProcess->waitForFinished(3000)) {
            FProcess->kill();
            FProcess->waitForFinished(3000);
        }
    }
}

QByteArray runPython(const QStringList& arguments, QString* error) {
    QProcess p;
    p.start(kPython, arguments);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (error)
            *error = QString::fromLocal8Bit(p.readAllStandardError()) + p.errorString();
        return {};
    }
    return p.readAllStandardOutput();
}

bool makeSelfSignedCertificate(const QString& folder, QString* certFile, QString* keyFile, QString* error) {
    *certFile = QDir(folder).filePath(QStringLiteral("cert.pem"));
    *keyFile = QDir(folder).filePath(QStringLiteral("key.pem"));
    QProcess p;
    p.start(QStringLiteral("openssl"),
            {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
             QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
             QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
             QStringLiteral("/CN=localhost"), QStringLiteral("-addext"),
             QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost"), QStringLiteral("-keyout"), *keyFile,
             QStringLiteral("-out"), *certFile});
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
        *error = QString::fromLocal8Bit(p.readAllStandardError()) + p.errorString();
        return false;
    }
    return true;
}

} // namespace orvo::test
