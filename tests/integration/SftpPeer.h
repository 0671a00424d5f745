#pragma once
// The SFTP test peer: Debian's OpenSSH server on a free loopback port with its own configuration,
// host key and folders in a temporary folder, run as the current user (the only account an
// unprivileged sshd can log in). That user logs in with a test key; the SFTP session starts in
// root() and cannot run a shell. Stopped when the object dies.
#include "TestSupport.h"

#include <QProcess>
#include <QString>
#include <memory>

namespace orvo::test {

class SftpPeer {
public:
    SftpPeer();
    ~SftpPeer();
    SftpPeer(const SftpPeer&) = delete;
    SftpPeer& operator=(const SftpPeer&) = delete;

    bool ok() const { return FPort > 0; }
    QString error() const { return FError; }
    int port() const { return FPort; }
    // The account the server accepts.
    QString user() const { return FUser; }
    // The login folder of SFTP sessions, as a local path.
    QString root() const { return FTemp.file(QStringLiteral("root")); }
    QString file(const QString& name) const { return root() + u'/' + name; }
    // The private key the server accepts for user(); another key it does not know.
    QString clientKey() const { return FTemp.file(QStringLiteral("client_key")); }
    QString strangerKey() const { return FTemp.file(QStringLiteral("stranger_key")); }
    // A known-hosts line for this server ("[127.0.0.1]:port ssh-ed25519 ..."), and one with the
    // same name but a key the server does not have.
    QString knownHostsLine() const;
    QString forgedKnownHostsLine() const;
    // The line for the server's second host key, an RSA one.
    QString rsaKnownHostsLine() const;
    // The fingerprint of the server's host key as ssh-keygen -l prints it ("SHA256:...").
    QString hostKeyFingerprint() const;
    // Ends every open session at once, as a broken line would (the server keeps listening).
    void dropSessions() const;
    // The server's log (connections, authentication).
    QString log() const;

private:
    bool start(QString* error);
    TempFolder FTemp;
    std::unique_ptr<QProcess> FProcess;
    QString FUser;
    QString FError;
    int FPort = 0;
};

} // namespace orvo::test
