#include "PyFixture.h"

#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>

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
    // Through lifeline.py: the peer ends when its standard input, a pipe held here, ends.
    FProcess->setArguments(QStringList{QStringLiteral("-u"), fixtureScript(QStringLiteral("lifeline.py")),
                                       fixtureScript(script)} +
                           arguments);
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

HttpsFixture::HttpsFixture() {
    QDir().mkpath(requestDir());
    if (!makeSelfSignedCertificate(FTemp.path(), &FCert, &FKey, &FError))
        return;
    FServer = std::make_unique<PyFixture>(QStringLiteral("https_fixture.py"),
                                          QStringList{QStringLiteral("--dir"), requestDir(),
                                                      QStringLiteral("--cert"), FCert,
                                                      QStringLiteral("--key"), FKey});
}

QString HttpsFixture::url(const QString& path) const {
    return QStringLiteral("https://127.0.0.1:%1").arg(port()) + path;
}

int HttpsFixture::requestCount() const {
    // The head is written after the body: a request whose head is there is complete.
    int n = 0;
    while (QFile::exists(QDir(requestDir()).filePath(QStringLiteral("request-%1.json").arg(n + 1))))
        ++n;
    return n;
}

QJsonObject HttpsFixture::head(int n) const {
    return QJsonDocument::fromJson(
               readFile(QDir(requestDir()).filePath(QStringLiteral("request-%1.json").arg(n))))
        .object();
}

QByteArray HttpsFixture::body(int n) const {
    return readFile(QDir(requestDir()).filePath(QStringLiteral("request-%1.body").arg(n)));
}

QString HttpsFixture::header(int n, const QString& name) const {
    const QJsonObject headers = head(n).value(QStringLiteral("headers")).toObject();
    for (auto it = headers.begin(); it != headers.end(); ++it)
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return it.value().toString();
    return {};
}

QByteArrayList HttpsFixture::bodies() const {
    QByteArrayList out;
    for (int n = 1, count = requestCount(); n <= count; ++n)
        out << body(n);
    return out;
}

QStringList HttpsFixture::headers(const QString& name) const {
    QStringList out;
    for (int n = 1, count = requestCount(); n <= count; ++n)
        out << header(n, name);
    return out;
}

void HttpsFixture::respond(const QByteArray& text, int status, const QByteArray& headers) const {
    writeFile(QDir(requestDir()).filePath(QStringLiteral("response.txt")), text);
    writeFile(QDir(requestDir()).filePath(QStringLiteral("status.txt")), QByteArray::number(status));
    writeFile(QDir(requestDir()).filePath(QStringLiteral("headers.txt")), headers);
}

void HttpsFixture::delayAnswers(double seconds) const {
    writeFile(QDir(requestDir()).filePath(QStringLiteral("delay.txt")), QByteArray::number(seconds));
}

} // namespace orvo::test
