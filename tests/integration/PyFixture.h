#pragma once
// Starts a Python test peer (an FTP server, an HTTPS fixture) from tests/integration/fixtures with
// Debian's /usr/bin/python3, waits for its "PORT <n>" line and stops it when the object dies.
#include <QByteArrayList>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace orvo::test {

class PyFixture {
public:
    PyFixture(const QString& script, const QStringList& arguments);
    ~PyFixture();
    PyFixture(const PyFixture&) = delete;
    PyFixture& operator=(const PyFixture&) = delete;

    bool ok() const { return FPort > 0; }
    int port() const { return FPort; }
    // Why the peer did not start (its error output), for the test's failure message.
    QString error() const { return FError; }

private:
    std::unique_ptr<QProcess> FProcess;
    int FPort = 0;
    QString FError;
};

// Full path of a script in the fixtures folder.
QString fixtureScript(const QString& name);

// Runs /usr/bin/python3 with the arguments and answers its standard output (empty on failure,
// with the reason in *error).
QByteArray runPython(const QStringList& arguments, QString* error);

// A self-signed certificate for 127.0.0.1 and localhost made by openssl; false with a reason.
bool makeSelfSignedCertificate(const QString& folder, QString* certFile, QString* keyFile, QString* error);

// The HTTPS peer of the web-service tests: https_fixture.py on a free loopback port with a fresh
// self-signed certificate (trusted only by a client given certificateFile()). Request N (from 1,
// numbered as they arrive) is kept as its head (method, path, headers) and its raw body.
class HttpsFixture {
public:
    HttpsFixture();
    bool ok() const { return FServer && FServer->ok(); }
    QString error() const { return FServer ? FServer->error() : FError; }
    int port() const { return FServer ? FServer->port() : 0; }
    // "https://127.0.0.1:PORT" followed by the path (which starts with '/').
    QString url(const QString& path) const;
    QString certificateFile() const { return FCert; }
    QString requestDir() const { return FTemp.filePath(QStringLiteral("requests")); }

    int requestCount() const;
    QJsonObject head(int n) const;
    QByteArray body(int n) const;
    // A header of request N by name without regard to case; empty when it was not sent.
    QString header(int n, const QString& name) const;
    // The bodies and a header of every request stored so far, in the order they arrived.
    QByteArrayList bodies() const;
    QStringList headers(const QString& name) const;
    // The answer to the following requests: the text with that HTTP status and these header lines
    // ("Name: value", one a line).
    void respond(const QByteArray& text, int status = 200, const QByteArray& headers = {}) const;
    // The following answers leave this many seconds after their request was stored.
    void delayAnswers(double seconds) const;

private:
    QTemporaryDir FTemp;
    QString FCert, FKey, FError;
    std::unique_ptr<PyFixture> FServer;
};

} // namespace orvo::test
