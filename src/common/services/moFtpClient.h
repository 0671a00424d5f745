#pragma once
// A small FTP client over libcurl for BackupCourier's upload and the rescue tool's download: one
// control connection kept between calls (login once, then folder, restart probe, name list, size,
// puts and gets on the same session),
// active data connections, binary type, explicit TLS whenever the server offers it, and an abort
// that any thread may request. Every failure raises EFtpError with the library's and the server's
// text; the password never appears in a message.
// The same calls also work over SFTP (one SSH session kept between calls), where the server's
// host key must match its entry in a known-hosts file.
#include "platform/Exception.h"
#include "services/moSshHostKey.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <optional>

using CURL = void;

namespace orvo {

enum class TWorkMode { wmRead, wmWrite };

enum class TTransferProtocol { tpFtp, tpSftp };

enum class TFtpStatus {
    hsResolving,
    hsConnecting,
    hsConnected,
    hsDisconnecting,
    hsDisconnected,
    hsStatusText,
    ftpTransfer,
    ftpReady,
    ftpAborted
};

class EFtpError : public Exception {
public:
    EFtpError(const QString& message, int curlCode, long replyCode)
        : Exception(message), FCurlCode(curlCode), FReplyCode(replyCode) {}
    int CurlCode() const noexcept { return FCurlCode; }
    long ReplyCode() const noexcept { return FReplyCode; }
    bool Aborted() const noexcept;
    // The local file of a download could not be written (a full disk): trying again does not help.
    bool WriteFailed() const noexcept;

private:
    int FCurlCode;
    long FReplyCode;
};

class TmoFtpClient {
public:
    TmoFtpClient();
    ~TmoFtpClient();
    TmoFtpClient(const TmoFtpClient&) = delete;
    TmoFtpClient& operator=(const TmoFtpClient&) = delete;

    // Connection settings, set before Connect.
    TTransferProtocol Protocol = TTransferProtocol::tpFtp;
    QString Host;
    int Port = 21;
    QString Username;
    QString Password;
    bool RequireTLS = false;          // false: TLS when the server offers it; true: refuse a plain server
    QString CaFile;                   // empty: the system's certificate store
    int ReplyTimeout = 60;            // seconds to wait for a reply (and for a stalled data connection)
    QString KnownHostsFile;           // SFTP: the server's host key must match its entry here
    QString PrivateKeyFile;           // SFTP: key for a public-key login; empty: password login only
    qint64 MaxSendBytesPerSecond = 0; // upload speed cap; 0: none

    bool Connected() const { return FConnected; }
    // True while the control connection is protected by TLS.
    bool TlsActive() const { return FTlsActive; }
    void Connect();    // connects and logs in
    void Disconnect(); // closes the session (QUIT); harmless when not connected

    // Creates the folder when it is missing and works inside it from now on (relative to the
    // login folder). Folder separators "/" make nested folders.
    void ChangeDirCreating(const QString& folder);
    // Restart support: "REST 1" answered with 350 (then "REST 0" resets the marker).
    bool SupportsRestart();
    // The server's name list of one name; empty when the server has no such file.
    QStringList NameList(const QString& name);
    // The size the server reports, or -1 when it does not tell.
    qint64 Size(const QString& name);
    // Sends the file from its current position to its end, with APPE (append) or STOR; over SFTP
    // the file is opened for appending (created when missing) or truncated.
    // Returns the number of bytes read from the file.
    qint64 Put(QFile& source, const QString& name, bool append);
    // Fetches the server's file into the destination, which is open for writing. With resume the
    // transfer starts at the destination's current size (REST) and appends to it. Returns the
    // number of bytes written.
    qint64 Get(const QString& name, QFile& destination, bool resume);

    // Stops the running or next transfer; callable from any thread. Sticky until ClearAbort().
    void Abort() { FAbort = true; }
    void ClearAbort() { FAbort = false; }

    std::function<void(TFtpStatus, const QString&)> OnStatus;
    std::function<void(TWorkMode, qint64)> OnWorkBegin;
    std::function<void(TWorkMode, qint64)> OnWork;
    std::function<void(TWorkMode)> OnWorkEnd;
    std::function<void()> OnAfterPut;

private:
    CURL* Prepare(const QByteArray& url);
    void Perform(const QString& what);
    // The same for a transfer: a failure names libcurl's result for it, the bytes moved of the
    // total (-1: unknown) and the server's last reply; libcurl's error buffer may still hold the
    // text of an earlier step of the same transfer that it recovered from.
    void PerformTransfer(const QString& what, bool upload, qint64 total);
    QByteArray BaseUrl() const;
    QByteArray FolderUrl() const;
    QByteArray FileUrl(const QString& name) const;
    void Status(TFtpStatus kind, const QString& text);
    bool Sftp() const { return Protocol == TTransferProtocol::tpSftp; }
    void PrepareSsh(CURL* h);
    // SFTP: the size of a server file, or nothing when the server has no such file.
    std::optional<qint64> SftpStat(const QString& name);
    // Raises EFtpError for a failed step: the host key's refusal, or libcurl's and the server's text.
    [[noreturn]] void Fail(const QString& what, int code);

    friend struct FtpCallbacks;

    CURL* FCurl = nullptr;
    bool FConnected = false;
    bool FTlsActive = false;
    bool FTlsAccepted = false;
    QByteArray FFolderPath; // percent-encoded, without leading or trailing "/"
    TSshHostKeyCheck FHostKey;
    std::atomic<bool> FAbort{false};
    char FErrorBuffer[256] = {};
    QByteArray FLastReply; // the last reply line of the server
    QByteArray FListing;
    QFile* FSource = nullptr;
    QFile* FDestination = nullptr;
    bool FWriteFailed = false;
    int FWriteErrno = 0; // errno of the failed write (ENOSPC: the disk is full)
    qint64 FBytesRead = 0;
    qint64 FPutRemoteStart = 0; // SFTP append: where the server's copy ends
    qint64 FPutLocalStart = 0;
    qint64 FBytesWritten = 0;
    qint64 FLastReported = -1;
};

} // namespace orvo
