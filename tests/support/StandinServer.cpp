#include "StandinServer.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <csignal>

namespace orvo::test {

StandinServer::StandinServer() : StandinServer(Options{}) {}

StandinServer::StandinServer(Options options) : FOptions(std::move(options)) {
    if (FOptions.dataDir.isEmpty()) {
        FTempDir = std::make_unique<QTemporaryDir>();
        FOptions.dataDir = FTempDir->path();
    }
}

StandinServer::~StandinServer() {
    stop();
}

QString StandinServer::binaryPath() {
    const QString env = qEnvironmentVariable("ORVO_SQLSTANDIN");
    if (!env.isEmpty())
        return env;
#ifdef ORVO_SQLSTANDIN_PATH
    return QStringLiteral(ORVO_SQLSTANDIN_PATH);
#else
    return QStringLiteral("sqlstandin");
#endif
}

QString StandinServer::dataDir() const {
    return FOptions.dataDir;
}

bool StandinServer::createSample(const QString& name, qint64 rows, QString* error) {
    QProcess p;
    p.start(binaryPath(), {QStringLiteral("--data"), FOptions.dataDir, QStringLiteral("--create-sample"),
                           name, QStringLiteral("--rows"), QString::number(rows)});
    if (!p.waitForFinished(300000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (error)
            *error = QStringLiteral("sample creation failed: %1 %2")
                         .arg(p.errorString(), QString::fromUtf8(p.readAllStandardError()));
        return false;
    }
    return true;
}

bool StandinServer::start(QString* error) {
    return startOnPort(0, error);
}

bool StandinServer::startOnPort(quint16 port, QString* error) {
    stop();
    FProcess = std::make_unique<QProcess>();
    // The password goes by the environment (a command line shows in every process listing), and
    // the server ends with this process: it stops when its standard input, a pipe held here, ends.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SQLSTANDIN_PASSWORD"), FOptions.password);
    FProcess->setProcessEnvironment(env);
    QStringList args{
        QStringLiteral("--port"), QString::number(port), QStringLiteral("--data"),          FOptions.dataDir,
        QStringLiteral("--user"), FOptions.user,         QStringLiteral("--end-with-stdin")};
    args << FOptions.extraArgs;
    FProcess->start(binaryPath(), args);
    auto fail = [&](const QString& why) {
        if (error)
            *error = why + QStringLiteral(" (") + binaryPath() + QStringLiteral("): ") + log();
        stop();
        return false;
    };
    if (!FProcess->waitForStarted(10000))
        return fail(QStringLiteral("cannot start the stand-in server"));
    static const QRegularExpression re(QStringLiteral(R"(listening on \S+ port (\d+))"));
    QByteArray out;
    QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired()) {
        if (FProcess->state() != QProcess::Running)
            return fail(QStringLiteral("the stand-in server ended before listening"));
        FProcess->waitForReadyRead(100);
        out += FProcess->readAllStandardOutput();
        const auto m = re.match(QString::fromUtf8(out));
        if (m.hasMatch()) {
            FPort = quint16(m.captured(1).toUInt());
            return true;
        }
    }
    return fail(QStringLiteral("the stand-in server did not report its port"));
}

bool StandinServer::isRunning() const {
    return FProcess && FProcess->state() == QProcess::Running;
}

void StandinServer::stop() {
    if (!FProcess)
        return;
    if (FProcess->state() == QProcess::Running) {
        ::kill(pid_t(FProcess->processId()), SIGTERM);
        if (!FProcess->waitForFinished(10000)) {
            FProcess->kill();
            FProcess->waitForFinished(5000);
        }
    }
    log();
    FProcess.reset();
    FPort = 0;
}

void StandinServer::freeze() {
    if (isRunning())
        ::kill(pid_t(FProcess->processId()), SIGSTOP);
}

qint64 StandinServer::processId() const {
    return isRunning() ? FProcess->processId() : 0;
}

void StandinServer::kill() {
    if (!FProcess)
        return;
    if (FProcess->state() == QProcess::Running) {
        ::kill(pid_t(FProcess->processId()), SIGKILL);
        FProcess->waitForFinished(10000);
    }
    log();
    FProcess.reset();
}

QString StandinServer::log() {
    if (FProcess)
        FLog += QString::fromUtf8(FProcess->readAllStandardError());
    return FLog;
}

QString StandinServer::odbcConnectionString(const QString& database, const QString& tdsVersion) const {
    return QStringLiteral("Driver=FreeTDS;Server=%1;Port=%2;Database=%3;UID=%4;PWD={%5};TDS_Version=%6")
        .arg(host())
        .arg(FPort)
        .arg(database, FOptions.user, FOptions.password, tdsVersion);
}

QString StandinServer::oledbConnectionString(const QString& database) const {
    return oledbConnectionString(database, FOptions.password);
}

QString StandinServer::oledbConnectionString(const QString& database, const QString& password) const {
    QString value = password;
    if (value.contains(u';') || value.contains(u'"') || value.contains(u'\'') || value.trimmed() != value)
        value = u'"' + value.replace(QLatin1String("\""), QLatin1String("\"\"")) + u'"';
    return QStringLiteral(
               "Provider=SQLOLEDB.1;Password=%1;Persist Security Info=True;User ID=%2;Initial Catalog=%3;"
               "Data Source=%4,%5")
        .arg(value, FOptions.user, database, host())
        .arg(FPort);
}

} // namespace orvo::test
