#pragma once
// Local peers for the database tests: a TCP port that accepts connections and never answers, and
// an HTTPS webhook (python3's http.server with a self-signed certificate) that records each POST.
#include "TestSupport.h"

#include <QProcess>
#include <QString>
#include <atomic>
#include <memory>
#include <thread>

namespace orvo::test {

// Listens on a free loopback port and accepts every connection, but never sends a byte.
class SilentListener {
public:
    SilentListener();
    ~SilentListener();
    int port() const { return FPort; }
    int accepted() const { return FAccepted.load(); }

private:
    int FFd = -1;
    int FPort = 0;
    std::atomic<int> FAccepted{0};
    std::atomic<bool> FStop{false};
    std::thread FThread;
};

// A free loopback port with nothing listening on it.
int unusedPort();

// An HTTPS server on a free loopback port; every POST's body is appended to a file, one per line.
class HttpsWebhook {
public:
    HttpsWebhook();
    ~HttpsWebhook();
    bool started() const { return FPort > 0; }
    QString url() const;
    QString certificateFile() const { return FFolder.file(QStringLiteral("cert.pem")); }
    // The bodies received so far, and their Content-Type headers.
    QStringList bodies() const;
    QStringList contentTypes() const;
    QString error() const { return FError; }

private:
    TempFolder FFolder;
    std::unique_ptr<QProcess> FProcess;
    int FPort = 0;
    QString FError;
};

} // namespace orvo::test
