#include "SftpPeer.h"

#include "ToolRun.h"

#include <QDir>
#include <QFile>
#include <csignal>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvo::test {
namespace {

const QString kSshd = QStringLiteral("/usr/sbin/sshd"); // sshd refuses to start from a relative path

bool makeKey(const QString& path, QString* error, const QString& type = QStringLiteral("ed25519")) {
    const ToolRun run =
        runTool(QStringLiteral("ssh-keygen"), {QStringLiteral("-q"), QStringLiteral("-t"), type,
                                               QStringLiteral("-N"), QString(), QStringLiteral("-f"), path});
    if (run.exitCode != 0)
        *error = QStringLiteral("ssh-keygen: ") + run.output();
    return run.exitCode == 0;
}

// "ssh-ed25519 AAAA..." of a public key file.
QString publicKey(const QString& privateKeyPath) {
    return QString::fromUtf8(readFile(privateKeyPath + QStringLiteral(".pub")))
        .section(u' ', 0, 1, QString::SectionSkipEmpty)
        .trimmed();
}

} // namespace

SftpPeer::SftpPeer() {
    if (const passwd* pw = ::getpwuid(::geteuid()))
        FUser = QString::fromLocal8Bit(pw->pw_name);
    QString error;
    QDir().mkpath(root());
    if (!makeKey(FTemp.file(QStringLiteral("host_key")), &error) || !makeKey(clientKey(), &error) ||
        !makeKey(strangerKey(), &error) || !makeKey(FTemp.file(QStringLiteral("other_host_key")), &error) ||
        !makeKey(FTemp.file(QStringLiteral("host_key_rsa")), &error, QStringLiteral("rsa"))) {
        FError = error;
        return;
    }
    writeFile(FTemp.file(QStringLiteral("authorized_keys")), (publicKey(clientKey()) + u'\n').toUtf8());
    // Run as root, sshd wants its privilege-separation folder, which only the ssh service creates.
    if (::geteuid() == 0)
        ::mkdir("/run/sshd", 0755);
    // The port is free when chosen; another process may take it before sshd binds it: try again.
    for (int attempt = 0; attempt < 5 && !ok(); ++attempt)
        start(&FError);
}

bool SftpPeer::start(QString* error) {
    int port = 0;
    const int fd = bindLoopback(SOCK_STREAM, &port);
    if (fd < 0) {
        *error = QStringLiteral("no free loopback port");
        return false;
    }
    ::close(fd);
    const QString sftp = QStringLiteral("internal-sftp -d %1").arg(root());
    const QString config = FTemp.file(QStringLiteral("sshd_config"));
    writeFile(config, QStringLiteral("Port %1\nListenAddress 127.0.0.1\n"
                                     "HostKey %2\nHostKey %2_rsa\nPidFile %3\nUsePAM no\nStrictModes no\n"
                                     "PasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                                     "PubkeyAuthentication yes\nAuthorizedKeysFile %4\n"
                                     "PermitRootLogin prohibit-password\nAllowUsers %5\n"
                                     "Subsystem sftp %6\nForceCommand %6\nLogLevel INFO\n")
                          .arg(port)
                          .arg(FTemp.file(QStringLiteral("host_key")), FTemp.file(QStringLiteral("sshd.pid")),
                               FTemp.file(QStringLiteral("authorized_keys")), FUser, sftp)
                          .toUtf8());
    const QString logFile = FTemp.file(QStringLiteral("sshd.log"));
    QFile::remove(logFile);
    FProcess = std::make_unique<QProcess>();
    FProcess->setProcessChannelMode(QProcess::MergedChannels);
    // A test run that is killed leaves no server behind.
    FProcess->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    FProcess->start(kSshd,
                    {QStringLiteral("-D"), QStringLiteral("-f"), config, QStringLiteral("-E"), logFile});
    if (!FProcess->waitForStarted(10000)) {
        *error = QStringLiteral("%1: %2").arg(kSshd, FProcess->errorString());
        return false;
    }
    const bool listening = waitUntil(
        [&] {
            return FProcess->state() != QProcess::Running ||
                   readFile(logFile).contains("Server listening on 127.0.0.1 port");
        },
        std::chrono::seconds(15));
    if (listening && FProcess->state() == QProcess::Running) {
        FPort = port;
        return true;
    }
    *error = QString::fromLocal8Bit(readFile(logFile) + FProcess->readAll());
    FProcess->kill();
    FProcess->waitForFinished(3000);
    return false;
}

SftpPeer::~SftpPeer() {
    if (FProcess && FProcess->state() != QProcess::NotRunning) {
        FProcess->terminate();
        if (!FProcess->waitForFinished(3000)) {
            FProcess->kill();
            FProcess->waitForFinished(3000);
        }
    }
}

QString SftpPeer::knownHostsLine() const {
    return QStringLiteral("[127.0.0.1]:%1 %2")
        .arg(FPort)
        .arg(publicKey(FTemp.file(QStringLiteral("host_key"))));
}

QString SftpPeer::rsaKnownHostsLine() const {
    return QStringLiteral("[127.0.0.1]:%1 %2")
        .arg(FPort)
        .arg(publicKey(FTemp.file(QStringLiteral("host_key_rsa"))));
}

QString SftpPeer::forgedKnownHostsLine() const {
    return QStringLiteral("[127.0.0.1]:%1 %2")
        .arg(FPort)
        .arg(publicKey(FTemp.file(QStringLiteral("other_host_key"))));
}

QString SftpPeer::hostKeyFingerprint() const {
    const ToolRun run = runTool(QStringLiteral("ssh-keygen"), {QStringLiteral("-l"), QStringLiteral("-f"),
                                                               FTemp.file(QStringLiteral("host_key.pub"))});
    return run.out.section(u' ', 1, 1);
}

void SftpPeer::dropSessions() const {
    if (!FProcess)
        return;
    // sshd serves each connection in a child process of its own.
    const qint64 pid = FProcess->processId();
    const QByteArray children = readFile(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    for (const QByteArray& child : children.split(' '))
        if (const pid_t id = child.trimmed().toInt(); id > 0)
            ::kill(id, SIGKILL);
}

QString SftpPeer::log() const {
    return QString::fromUtf8(readFile(FTemp.file(QStringLiteral("sshd.log"))));
}

} // namespace orvo::test
