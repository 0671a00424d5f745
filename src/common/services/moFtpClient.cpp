#include "services/moFtpClient.h"

#include "platform/WriteFailure.h"

#include <QFile>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <curl/curl.h>
#include <mutex>

namespace orvo {
namespace {

void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One path segment for an ftp:// address. Names with "/" or control characters could reach other
// folders or smuggle commands onto the control connection, so they are refused.
QByteArray encodeSegment(const QString& segment) {
    for (const QChar c : segment)
        if (c == QLatin1Char('/') || c.unicode() < 0x20 || c.unicode() == 0x7f)
            throw EFtpError(QStringLiteral("Invalid name for the FTP server: \"%1\"").arg(segment),
                            CURLE_URL_MALFORMAT, 0);
    if (segment.isEmpty() || segment == u"." || segment == u"..")
        throw EFtpError(QStringLiteral("Invalid name for the FTP server: \"%1\"").arg(segment),
                        CURLE_URL_MALFORMAT, 0);
    return QUrl::toPercentEncoding(segment);
}

// A path argument of an SFTP quote command: double-quoted, with quotes and backslashes escaped.
QByteArray quotedPath(const QByteArray& path) {
    QByteArray out = "\"";
    for (const char c : path) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + '"';
}

// The local file of a download could not be written: the system's reason and the free space of its
// folder, so that a full disk reads as one.
EFtpError writeFailure(const QFile& destination, int error) {
    return EFtpError(QStringLiteral("Cannot write %1: %2")
                         .arg(destination.fileName(),
                              writeFailureReason(error, destination.errorString(), destination.fileName())),
                     CURLE_WRITE_ERROR, 0);
}

} // namespace

bool EFtpError::Aborted() const noexcept {
    return FCurlCode == CURLE_ABORTED_BY_CALLBACK;
}

bool EFtpError::WriteFailed() const noexcept {
    return FCurlCode == CURLE_WRITE_ERROR;
}

struct FtpCallbacks {
    static size_t header(char* data, size_t size, size_t count, void* self) {
        auto* c = static_cast<TmoFtpClient*>(self);
        QByteArray line(data, static_cast<qsizetype>(size * count));
        line = line.trimmed();
        // Keep the last complete reply line ("226 Transfer complete.") for error messages.
        if (line.size() >= 4 && std::isdigit(static_cast<unsigned char>(line[0])) && line[3] == ' ') {
            c->FLastReply = line;
            if (line.startsWith("234"))
                c->FTlsAccepted = true;
        }
        return size * count;
    }
    static size_t write(char* data, size_t size, size_t count, void* self) {
        auto* c = static_cast<TmoFtpClient*>(self);
        if (c->FDestination) {
            errno = 0;
            const qint64 n = c->FDestination->write(data, static_cast<qint64>(size * count));
            if (n != static_cast<qint64>(size * count)) {
                c->FWriteFailed = true;
                c->FWriteErrno = errno;
                return 0;
            }
            c->FBytesWritten += n;
            return size * count;
        }
        if (c->FListing.size() > 1024 * 1024) // a name list of one name is never this long
            return 0;
        c->FListing.append(data, static_cast<qsizetype>(size * count));
        return size * count;
    }
    static size_t read(char* data, size_t size, size_t count, void* self) {
        auto* c = static_cast<TmoFtpClient*>(self);
        if (!c->FSource)
            return 0;
        const qint64 n = c->FSource->read(data, static_cast<qint64>(size * count));
        if (n < 0)
            return CURL_READFUNC_ABORT;
        c->FBytesRead += n;
        return static_cast<size_t>(n);
    }
    // Server offsets from the put's remote start map onto the local file from where it starts.
    static int seek(void* self, curl_off_t offset, int origin) {
        auto* c = static_cast<TmoFtpClient*>(self);
        if (!c->FSource || origin != SEEK_SET || offset < c->FPutRemoteStart)
            return CURL_SEEKFUNC_CANTSEEK;
        return c->FSource->seek(c->FPutLocalStart + (offset - c->FPutRemoteStart)) ? CURL_SEEKFUNC_OK
                                                                                   : CURL_SEEKFUNC_FAIL;
    }
    static int progress(void* self, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
        auto* c = static_cast<TmoFtpClient*>(self);
        if (c->FAbort.load())
            return 1;
        if (c->FSource && ulnow != c->FLastReported) {
            c->FLastReported = ulnow;
            if (c->OnWork)
                c->OnWork(TWorkMode::wmWrite, ulnow);
        } else if (c->FDestination && dlnow != c->FLastReported) {
            c->FLastReported = dlnow;
            if (c->OnWork)
                c->OnWork(TWorkMode::wmRead, dlnow);
        }
        return 0;
    }
};

TmoFtpClient::TmoFtpClient() {
    globalInit();
}

TmoFtpClient::~TmoFtpClient() {
    Disconnect();
}

void TmoFtpClient::Status(TFtpStatus kind, const QString& text) {
    if (OnStatus)
        OnStatus(kind, text);
}

QByteArray TmoFtpClient::BaseUrl() const {
    QByteArray host = QUrl::toAce(Host);
    if (host.isEmpty())
        host = Host.toUtf8();
    if (host.contains(':')) // an IPv6 literal
        host = '[' + host + ']';
    // An SFTP path starting "/~/" is relative to the login folder, as an FTP path is.
    return (Sftp() ? "sftp://" : "ftp://") + host + ':' + QByteArray::number(Port) + (Sftp() ? "/~/" : "/");
}

QByteArray TmoFtpClient::FolderUrl() const {
    return FFolderPath.isEmpty() ? BaseUrl() : BaseUrl() + FFolderPath + '/';
}

QByteArray TmoFtpClient::FileUrl(const QString& name) const {
    return FolderUrl() + encodeSegment(name);
}

CURL* TmoFtpClient::Prepare(const QByteArray& url) {
    if (!FCurl) {
        FCurl = curl_easy_init();
        if (!FCurl)
            throw EFtpError(QStringLiteral("The FTP client could not be created"), CURLE_FAILED_INIT, 0);
    } else {
        curl_easy_reset(FCurl); // options only: the open control connection stays
    }
    FErrorBuffer[0] = 0;
    FLastReply.clear();
    FHostKey.Reset();
    CURL* h = FCurl;
    curl_easy_setopt(h, CURLOPT_URL, url.constData());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, FErrorBuffer);
    curl_easy_setopt(h, CURLOPT_USERNAME, Username.toUtf8().constData());
    curl_easy_setopt(h, CURLOPT_PASSWORD, Password.toUtf8().constData());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, Sftp() ? "sftp" : "ftp");
    curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(ReplyTimeout));
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(ReplyTimeout));
    // A data connection that moves nothing for the reply time-out counts as broken.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(ReplyTimeout));
    if (Sftp()) {
        PrepareSsh(h);
    } else {
        // Active mode (the server connects back to us) for plain sessions. Over TLS the data
        // connections are passive: this libcurl (7.87/7.88) cannot secure an accepted data
        // connection, and a firewall cannot follow an encrypted PORT command anyway.
        if (!FTlsActive)
            curl_easy_setopt(h, CURLOPT_FTPPORT, "-");
        curl_easy_setopt(h, CURLOPT_ACCEPTTIMEOUT_MS, static_cast<long>(ReplyTimeout) * 1000L);
        curl_easy_setopt(h, CURLOPT_USE_SSL, RequireTLS ? CURLUSESSL_ALL : CURLUSESSL_TRY);
        curl_easy_setopt(h, CURLOPT_FTPSSLAUTH, CURLFTPAUTH_TLS);
        if (!CaFile.isEmpty())
            curl_easy_setopt(h, CURLOPT_CAINFO, CaFile.toLocal8Bit().constData());
    }
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &FtpCallbacks::header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &FtpCallbacks::write);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &FtpCallbacks::progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
    return h;
}

void TmoFtpClient::PrepareSsh(CURL* h) {
    // Only the methods asked for: never a key of the account's own ~/.ssh that libcurl would
    // otherwise try.
    long methods = CURLSSH_AUTH_PASSWORD;
    if (!PrivateKeyFile.isEmpty()) {
        methods =
            Password.isEmpty() ? CURLSSH_AUTH_PUBLICKEY : (CURLSSH_AUTH_PUBLICKEY | CURLSSH_AUTH_PASSWORD);
        curl_easy_setopt(h, CURLOPT_SSH_PRIVATE_KEYFILE, QFile::encodeName(PrivateKeyFile).constData());
        curl_easy_setopt(h, CURLOPT_SSH_PUBLIC_KEYFILE, ""); // derived from the private key
    }
    curl_easy_setopt(h, CURLOPT_SSH_AUTH_TYPES, methods);
    FHostKey.Apply(h);
}

void TmoFtpClient::Perform(const QString& what) {
    const CURLcode rc = curl_easy_perform(FCurl);
    if (rc != CURLE_OK)
        Fail(what, rc);
}

void TmoFtpClient::Fail(const QString& what, int code) {
    const auto rc = static_cast<CURLcode>(code);
    if (const QString refusal = FHostKey.Refusal(); !refusal.isEmpty())
        throw EFtpError(refusal, rc, 0);
    long reply = 0;
    curl_easy_getinfo(FCurl, CURLINFO_RESPONSE_CODE, &reply);
    QString text =
        FErrorBuffer[0] ? QString::fromUtf8(FErrorBuffer) : QString::fromUtf8(curl_easy_strerror(rc));
    if (!FLastReply.isEmpty() && reply >= 400)
        text += QStringLiteral(" (%1)").arg(QString::fromUtf8(FLastReply));
    // libcurl asks for the key type of the file's first entry for the server; libssh2 1.10 checks
    // RSA host keys only with SHA-1 signatures, which current OpenSSH servers no longer make.
    if (Sftp() && text.contains(QStringLiteral("exchange encryption keys")))
        text +=
            QStringLiteral(". If the known-hosts file %1 lists an ssh-rsa key first for this server, list "
                           "its ssh-ed25519 or ecdsa key instead (ssh-keyscan -t ed25519)")
                .arg(KnownHostsFile);
    throw EFtpError(QStringLiteral("%1: %2").arg(what, text), rc, reply);
}

void TmoFtpClient::PerformTransfer(const QString& what, bool upload, qint64 total) {
    const CURLcode rc = curl_easy_perform(FCurl);
    if (rc == CURLE_OK)
        return;
    if (const QString refusal = FHostKey.Refusal(); !refusal.isEmpty())
        throw EFtpError(refusal, rc, 0);
    long reply = 0;
    curl_easy_getinfo(FCurl, CURLINFO_RESPONSE_CODE, &reply);
    curl_off_t moved = 0;
    curl_easy_getinfo(FCurl, upload ? CURLINFO_SIZE_UPLOAD_T : CURLINFO_SIZE_DOWNLOAD_T, &moved);
    QString text = QStringLiteral("%1: %2 (libcurl %3) after %4")
                       .arg(what, QString::fromUtf8(curl_easy_strerror(rc)))
                       .arg(int(rc))
                       .arg(total >= 0 ? QStringLiteral("%1 of %2 bytes").arg(qint64(moved)).arg(total)
                                       : QStringLiteral("%1 bytes").arg(qint64(moved)));
    if (!FLastReply.isEmpty())
        text += QStringLiteral("; last reply: %1").arg(QString::fromUtf8(FLastReply));
    throw EFtpError(text, rc, reply);
}

void TmoFtpClient::Connect() {
    Disconnect();
    Status(TFtpStatus::hsConnecting, QStringLiteral("Connecting to %1:%2.").arg(Host).arg(Port));
    if (Sftp()) {
        FHostKey.KnownHostsFile = KnownHostsFile;
        FHostKey.ServerLabel = QStringLiteral("%1:%2").arg(Host).arg(Port);
        if (const QString problem = FHostKey.FileProblem(); !problem.isEmpty())
            throw EFtpError(problem, CURLE_PEER_FAILED_VERIFICATION, 0);
        if (!PrivateKeyFile.isEmpty() && !QFile(PrivateKeyFile).open(QIODevice::ReadOnly))
            throw EFtpError(QStringLiteral("The private key file %1 cannot be read").arg(PrivateKeyFile),
                            CURLE_LOGIN_DENIED, 0);
    }
    CURL* h = Prepare(BaseUrl());
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    FTlsAccepted = false;
    try {
        Perform(QStringLiteral("Connect"));
    } catch (...) {
        Disconnect();
        throw;
    }
    FTlsActive = FTlsAccepted; // "234" answers AUTH TLS; a failed handshake never gets here
    FConnected = true;
    Status(TFtpStatus::hsConnected, QStringLiteral("Connected."));
    if (Sftp())
        Status(TFtpStatus::hsConnected, QStringLiteral("SFTP host key %1 matches its entry in %2")
                                            .arg(FHostKey.Fingerprint(), KnownHostsFile));
    else if (!FTlsActive)
        Status(TFtpStatus::hsConnected,
               QStringLiteral("Warning: logged in to %1 without TLS: the password and the file travel "
                              "unencrypted (require TLS in the settings where the server supports it)")
                   .arg(Host));
}

void TmoFtpClient::Disconnect() {
    if (!FCurl)
        return;
    const bool wasConnected = FConnected;
    if (wasConnected)
        Status(TFtpStatus::hsDisconnecting, QStringLiteral("Disconnecting."));
    curl_easy_cleanup(FCurl); // sends QUIT on a live control connection
    FCurl = nullptr;
    FConnected = false;
    FTlsActive = false;
    if (wasConnected)
        Status(TFtpStatus::hsDisconnected, QStringLiteral("Disconnected."));
}

void TmoFtpClient::ChangeDirCreating(const QString& folder) {
    QByteArray path;
    for (const QString& part : folder.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        path += (path.isEmpty() ? QByteArray() : QByteArray("/")) + encodeSegment(part);
    const QByteArray previous = FFolderPath;
    FFolderPath = path;
    curl_slist* mkdirs = nullptr;
    if (Sftp()) {
        // Each level in turn, relative to the login folder; "*" lets an existing level pass.
        // Opening the folder afterwards proves that it is there.
        QByteArray level;
        for (const QString& part : folder.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            level += (level.isEmpty() ? QByteArray() : QByteArray("/")) + part.toUtf8();
            mkdirs = curl_slist_append(mkdirs, QByteArray("*mkdir " + quotedPath(level)).constData());
        }
    }
    struct Release {
        curl_slist* list;
        ~Release() { curl_slist_free_all(list); }
    } release{mkdirs};
    CURL* h = Prepare(Sftp() && !FFolderPath.isEmpty() ? BaseUrl() + FFolderPath : FolderUrl());
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    if (Sftp())
        curl_easy_setopt(h, CURLOPT_QUOTE, mkdirs);
    else
        curl_easy_setopt(h, CURLOPT_FTP_CREATE_MISSING_DIRS, static_cast<long>(CURLFTP_CREATE_DIR_RETRY));
    try {
        Perform(QStringLiteral("Create folder %1").arg(folder));
    } catch (...) {
        FFolderPath = previous;
        throw;
    }
}

bool TmoFtpClient::SupportsRestart() {
    if (Sftp()) // every write names its offset
        return true;
    // Restart markers are only accepted in binary mode, so the probe sets the type first. A server
    // that refuses "REST 1" (a reply of 400 or more) ends the list there, and "REST 0" is not sent.
    curl_slist* cmds = curl_slist_append(nullptr, "TYPE I");
    cmds = curl_slist_append(cmds, "REST 1");
    cmds = curl_slist_append(cmds, "REST 0");
    CURL* h = Prepare(BaseUrl());
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(h, CURLOPT_QUOTE, cmds);
    const CURLcode rc = curl_easy_perform(h);
    curl_slist_free_all(cmds);
    if (rc == CURLE_OK)
        return true;
    if (rc == CURLE_QUOTE_ERROR) // refused: the answer is "no"
        return false;
    long reply = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reply);
    const QString text =
        FErrorBuffer[0] ? QString::fromUtf8(FErrorBuffer) : QString::fromUtf8(curl_easy_strerror(rc));
    throw EFtpError(QStringLiteral("Restart probe: %1").arg(text), rc, reply);
}

std::optional<qint64> TmoFtpClient::SftpStat(const QString& name) {
    CURL* h = Prepare(FileUrl(name));
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    const CURLcode rc = curl_easy_perform(h);
    if (rc == CURLE_REMOTE_FILE_NOT_FOUND)
        return std::nullopt;
    if (rc != CURLE_OK)
        Fail(QStringLiteral("Size of %1").arg(name), rc);
    curl_off_t size = -1;
    curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &size);
    return size;
}

QStringList TmoFtpClient::NameList(const QString& name) {
    if (Sftp())
        return SftpStat(name) ? QStringList{name} : QStringList{};
    const QByteArray command = "NLST " + name.toUtf8();
    encodeSegment(name); // refuses names that are no plain file names
    CURL* h = Prepare(FolderUrl());
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, command.constData());
    FListing.clear();
    const CURLcode rc = curl_easy_perform(h);
    long reply = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reply);
    // "No such file" (450/550) is an empty list, not a failure.
    if (rc != CURLE_OK && (reply == 450 || reply == 550))
        return {};
    if (rc != CURLE_OK) {
        const QString text =
            FErrorBuffer[0] ? QString::fromUtf8(FErrorBuffer) : QString::fromUtf8(curl_easy_strerror(rc));
        throw EFtpError(QStringLiteral("Name list: %1").arg(text), rc, reply);
    }
    QStringList names;
    for (const QByteArray& line : FListing.split('\n')) {
        const QByteArray entry = line.trimmed();
        if (!entry.isEmpty())
            names << QString::fromUtf8(entry);
    }
    return names;
}

qint64 TmoFtpClient::Size(const QString& name) {
    if (Sftp())
        return SftpStat(name).value_or(-1);
    CURL* h = Prepare(FileUrl(name));
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L); // TYPE I, SIZE
    Perform(QStringLiteral("Size of %1").arg(name));
    curl_off_t size = -1;
    curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &size);
    return size;
}

qint64 TmoFtpClient::Put(QFile& source, const QString& name, bool append) {
    const qint64 remaining = source.size() - source.pos();
    // SFTP's append flag is a request some servers ignore, writing at the offsets the client names
    // instead: the rest goes to the offset of the server's end, which is right either way.
    FPutRemoteStart = Sftp() && append ? SftpStat(name).value_or(0) : 0;
    FPutLocalStart = source.pos();
    CURL* h = Prepare(FileUrl(name));
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_APPEND, append ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_TRANSFERTEXT, 0L);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, &FtpCallbacks::read);
    curl_easy_setopt(h, CURLOPT_READDATA, this);
    curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(FPutRemoteStart + remaining));
    if (FPutRemoteStart > 0) {
        curl_easy_setopt(h, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(FPutRemoteStart));
        curl_easy_setopt(h, CURLOPT_SEEKFUNCTION, &FtpCallbacks::seek);
        curl_easy_setopt(h, CURLOPT_SEEKDATA, this);
    }
    // Under a cap, a buffer of a tenth of a second's bytes: libcurl sends a full buffer before it
    // first waits, so a large one would let a burst through at the line's full speed.
    const long buffer = MaxSendBytesPerSecond > 0
                            ? static_cast<long>(std::clamp<qint64>(MaxSendBytesPerSecond / 10,
                                                                   CURL_MAX_WRITE_SIZE, 512 * 1024))
                            : 512L * 1024L;
    curl_easy_setopt(h, CURLOPT_UPLOAD_BUFFERSIZE, buffer);
    if (MaxSendBytesPerSecond > 0)
        curl_easy_setopt(h, CURLOPT_MAX_SEND_SPEED_LARGE, static_cast<curl_off_t>(MaxSendBytesPerSecond));
    FSource = &source;
    FBytesRead = 0;
    FLastReported = -1;
    struct Release {
        TmoFtpClient* c;
        ~Release() { c->FSource = nullptr; }
    } release{this};
    if (OnWorkBegin)
        OnWorkBegin(TWorkMode::wmWrite, remaining);
    Status(TFtpStatus::ftpTransfer, QStringLiteral("Transfer in progress."));
    try {
        const QString what =
            Sftp() ? (append ? QStringLiteral("SFTP append to %1") : QStringLiteral("SFTP write %1"))
                   : (append ? QStringLiteral("APPE %1") : QStringLiteral("STOR %1"));
        PerformTransfer(what.arg(name), true, remaining);
    } catch (const EFtpError& e) {
        if (e.Aborted())
            Status(TFtpStatus::ftpAborted, QStringLiteral("Transfer aborted."));
        if (OnWorkEnd)
            OnWorkEnd(TWorkMode::wmWrite);
        throw;
    }
    if (OnWorkEnd)
        OnWorkEnd(TWorkMode::wmWrite);
    Status(TFtpStatus::ftpReady, QStringLiteral("Transfer complete."));
    if (OnAfterPut)
        OnAfterPut();
    return FBytesRead;
}

qint64 TmoFtpClient::Get(const QString& name, QFile& destination, bool resume) {
    const qint64 offset = resume ? destination.size() : 0;
    if (!destination.seek(offset))
        throw EFtpError(
            QStringLiteral("Cannot write %1: %2").arg(destination.fileName(), destination.errorString()),
            CURLE_WRITE_ERROR, 0);
    CURL* h = Prepare(FileUrl(name));
    curl_easy_setopt(h, CURLOPT_TRANSFERTEXT, 0L);
    curl_easy_setopt(h, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(offset));
    FDestination = &destination;
    FWriteFailed = false;
    FWriteErrno = 0;
    FBytesWritten = 0;
    FLastReported = -1;
    struct Release {
        TmoFtpClient* c;
        ~Release() { c->FDestination = nullptr; }
    } release{this};
    if (OnWorkBegin)
        OnWorkBegin(TWorkMode::wmRead, -1);
    Status(TFtpStatus::ftpTransfer, QStringLiteral("Transfer in progress."));
    try {
        PerformTransfer(QStringLiteral("RETR %1").arg(name), false, -1);
    } catch (const EFtpError& e) {
        if (e.Aborted())
            Status(TFtpStatus::ftpAborted, QStringLiteral("Transfer aborted."));
        if (OnWorkEnd)
            OnWorkEnd(TWorkMode::wmRead);
        if (FWriteFailed)
            throw writeFailure(destination, FWriteErrno);
        throw;
    }
    errno = 0;
    if (!destination.flush())
        throw writeFailure(destination, errno);
    if (OnWorkEnd)
        OnWorkEnd(TWorkMode::wmRead);
    Status(TFtpStatus::ftpReady, QStringLiteral("Transfer complete."));
    return FBytesWritten;
}

} // namespace orvo
