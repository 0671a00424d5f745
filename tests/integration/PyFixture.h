#pragma once
// Starts a Python test peer (an FTP server, an HTTPS fixture) from tests/integration/fixtures with
// Debian's /usr/bin/python3, waits for its "PORT <n>" line and stops it when the object dies.
#include <QProcess>
#include <QString>
#include <QStringList>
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

} // namespace orvo::test
