#pragma once
// The SFTP server's host key check. libcurl compares the key the server shows with the entries of
// a known-hosts file (OpenSSH's format); the verdict here accepts only a key that matches an
// entry for that host, never a host without an entry nor a key that differs from its entry, and
// keeps what the server showed so that a refusal can say why and which file was used.
#include <QString>

using CURL = void;

namespace orvo {

enum class THostKeyVerdict { hkNotChecked, hkMatch, hkUnknown, hkChanged };

class TSshHostKeyCheck {
public:
    QString KnownHostsFile;
    // "host:port" as the messages name the server.
    QString ServerLabel;

    // Forgets the verdict of an earlier connection.
    void Reset();
    // Hands the file and the verdict callback to the handle (after curl_easy_reset too).
    void Apply(CURL* handle);
    // An empty text, or why the file cannot be used at all (missing, unreadable).
    QString FileProblem() const;
    // Why the server's key was refused; empty unless the last connection was refused for its key.
    QString Refusal() const;

    THostKeyVerdict Verdict() const { return FVerdict; }
    // "SHA256:..." as ssh-keygen -l prints it, of the key the server showed last.
    const QString& Fingerprint() const { return FFingerprint; }

private:
    friend struct SshHostKeyCallback;
    THostKeyVerdict FVerdict = THostKeyVerdict::hkNotChecked;
    QString FFingerprint;
};

} // namespace orvo
