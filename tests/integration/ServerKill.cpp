#include "ServerKill.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QProcess>
#include <QThread>
#include <csignal>
#include <thread>

namespace orvo::test {

QString tableDigests(const QString& AFile) {
    static const char* script = R"(
import hashlib, sqlite3, sys
con = sqlite3.connect(sys.argv[1])
names = [r[0] for r in con.execute(
    "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' ORDER BY name")]
for t in names:
    rows = sorted(repr(r) for r in con.execute('SELECT * FROM "%s"' % t.replace('"', '""')))
    print(t, len(rows), hashlib.sha256('\n'.join(rows).encode()).hexdigest())
)";
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(script), AFile});
    p.waitForFinished(60000);
    const QString out = QString::fromUtf8(p.readAll());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 ? out
                                                                       : QStringLiteral("failed: ") + out;
}

void ServerKiller::observe(const QString& ALine) {
    if (!FKillAt.isEmpty() && !FFrozen && ALine.startsWith(FKillAt)) {
        FPid = FServer.processId();
        FServer.freeze();
        FFrozen = true;
    }
}

bool ServerKiller::kill(const std::function<bool()>& AEnded, std::chrono::milliseconds ATimeout) {
    const bool owner = QThread::currentThread() == QCoreApplication::instance()->thread();
    if (owner) {
        waitUntil([&] { return FFrozen || AEnded(); }, ATimeout);
    } else {
        // No event processing here: the events belong to the thread the tool blocks.
        const auto deadline = std::chrono::steady_clock::now() + ATimeout;
        while (!FFrozen && !AEnded() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!FFrozen)
        return false;
    // The statement of the step reaches the frozen server's socket meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (owner)
        FServer.kill();
    else
        ::kill(pid_t(FPid.load()), SIGKILL);
    return true;
}

} // namespace orvo::test
