#include "backupcourier/moDatabaseUploadThread.h"

#include "platform/Settings.h"
#include "runtime/moLogging.h"

#include <QFileInfo>

namespace orvo {

TmoOrvoFTP::TmoOrvoFTP()
    : FFTP(std::make_unique<TmoFtpClient>()), FS3Client(std::make_unique<TmoS3Client>()) {}

TmoOrvoFTP::~TmoOrvoFTP() {
    if (!Suspended() && !Finished()) {
        GlobalDebugOutput(QStringLiteral("Aborting FTP"));
        Abort();
        // The connection is closed by the upload thread itself as soon as the transfer stops.
        GlobalDebugOutput(QStringLiteral("Disconnecting FTP"));
    }
    StopAndWait(); // the client must outlive the thread that uses it
    GlobalDebugOutput(QStringLiteral("Freeing FTP"));
    FFTP.reset();
    FS3Client.reset();
}

void TmoOrvoFTP::Abort() {
    FFTP->Abort();
    FS3Client->Abort();
    FAbortFlag = true;
}

bool TmoOrvoFTP::LoadServerSettings(QString* AError) {
    const auto invalid = [AError](const char* key, const QString& text, const char* expected) {
        return settings::invalid(QLatin1String(key), text, QLatin1String(expected), AError);
    };
    const QString protocol = settings::value(QStringLiteral("FTP/Protocol"), QStringLiteral("ftp")).toLower();
    if (protocol != u"ftp" && protocol != u"sftp" && protocol != u"s3")
        return invalid("FTP/Protocol", protocol, "ftp, sftp or s3");
    FProtocol = protocol == u"sftp" ? TTransferProtocol::tpSftp : TTransferProtocol::tpFtp;
    bool numeric = false;
    const QString cap = settings::value(QStringLiteral("FTP/MaxKBps"), QStringLiteral("0"));
    FMaxKBps = cap.toLongLong(&numeric);
    if (!numeric || FMaxKBps < 0 || FMaxKBps > 1'000'000'000) // beyond any line; bytes must fit 64 bits
        return invalid("FTP/MaxKBps", cap, "0 (no cap) or a number of KiB per second");
    if (protocol == u"s3") {
        FS3 = std::make_unique<TS3Destination>();
        if (!FS3->Load(AError)) {
            FS3.reset();
            return false;
        }
        FServer = FS3->Endpoint;
        return true;
    }
    FS3.reset();

    const auto server = settings::required(QStringLiteral("FTP/Server"), AError);
    if (!server)
        return false;
    const auto user = settings::required(QStringLiteral("FTP/Username"), AError);
    if (!user)
        return false;
    const bool sftp = FProtocol == TTransferProtocol::tpSftp;
    // Over SFTP a key file may stand in for the password.
    FPrivateKeyFile = sftp ? settings::value(QStringLiteral("FTP/PrivateKeyFile")) : QString();
    const std::optional<QString> password =
        FPrivateKeyFile.isEmpty() ? settings::required(QStringLiteral("FTP/Password"), AError)
                                  : std::optional<QString>(settings::value(QStringLiteral("FTP/Password")));
    if (!password)
        return false;
    if (sftp) {
        const auto knownHosts = settings::required(QStringLiteral("FTP/KnownHostsFile"), AError);
        if (!knownHosts)
            return false;
        FKnownHostsFile = *knownHosts;
    }
    FServer = *server;
    FUsername = *user;
    FPassword = *password;
    FUploadedFolder = settings::value(QStringLiteral("FTP/Folder"));
    FPort = settings::intValue(QStringLiteral("FTP/Port"), sftp ? 22 : 21);
    FRequireTLS = settings::boolValue(QStringLiteral("FTP/RequireTLS"), false);
    FCaFile = settings::value(QStringLiteral("FTP/CaFile"));
    return true;
}

QStringList UploadTransportSummary(const QString& ADashes) {
    const QString protocol = settings::value(QStringLiteral("FTP/Protocol")).toLower();
    const bool sftp = protocol == u"sftp";
    const bool s3 = protocol == u"s3";
    const qint64 cap = settings::value(QStringLiteral("FTP/MaxKBps")).toLongLong();
    if (!sftp && !s3 && cap <= 0)
        return {};
    QStringList s{QString(), QStringLiteral("UPLOAD"), ADashes};
    if (sftp)
        s << QStringLiteral("The archive is uploaded over SFTP to %1")
                 .arg(settings::value(QStringLiteral("FTP/Server"), QStringLiteral("(no server set)")))
          << QStringLiteral("The server's host key must match its entry in %1")
                 .arg(settings::value(QStringLiteral("FTP/KnownHostsFile"),
                                      QStringLiteral("(no known-hosts file set)")));
    if (s3) {
        TS3Destination destination;
        QString error;
        if (destination.Load(&error))
            s << QStringLiteral("The archive is uploaded to object storage")
              << QStringLiteral("Endpoint: %1").arg(destination.Endpoint)
              << QStringLiteral("Bucket %1, %2")
                     .arg(destination.Bucket, destination.Prefix.isEmpty()
                                                  ? QStringLiteral("no prefix")
                                                  : QStringLiteral("prefix %1").arg(destination.Key({})));
        else
            s << QStringLiteral("The archive is to be uploaded to object storage, but: %1").arg(error);
    }
    if (cap > 0)
        s << QStringLiteral("Upload speed capped at %1 KiB/s").arg(cap);
    return s;
}

void TmoOrvoFTP::Report(const QString& text) {
    GlobalDebugOutput(text);
    FTPStatus(TFtpStatus::hsStatusText, text);
}

void TmoOrvoFTP::Execute() {
    FFTP->OnStatus = [this](TFtpStatus kind, const QString& text) { FTPStatus(kind, text); };
    FFTP->OnWork = [this](TWorkMode mode, qint64 count) { FTPWork(mode, count); };
    FFTP->OnWorkBegin = [this](TWorkMode mode, qint64 count) { FTPWorkBegin(mode, count); };
    FFTP->OnWorkEnd = [this](TWorkMode mode) { FTPWorkEnd(mode); };
    FFTP->OnAfterPut = [this] { FTPAfterPut(); };

    QFile file(FFullFileName);
    try {
        if (FFullFileName.isEmpty() || !QFileInfo(FFullFileName).isFile())
            throw Exception(QStringLiteral("The upload file \"%1\" does not exist").arg(FFullFileName));
        // Opening for reading on Linux denies nobody else read or write access.
        if (!file.open(QIODevice::ReadOnly))
            throw Exception(QStringLiteral("The upload file \"%1\" cannot be opened: %2")
                                .arg(FFullFileName, file.errorString()));
        if (FS3)
            S3Transfer(file);
        else
            Transfer(file);
    } catch (const std::exception& e) {
        Report(Format(QStringLiteral("[TmoOrvoFTP.Execute] Error: %s"), exceptionMessage(e)));
    }
    FFTP->Disconnect();
    file.close();
    FTPStatus(TFtpStatus::hsStatusText, QStringLiteral("Waiting for Database Upload Process to Terminate"));
    // The base class calls OnTerminate next, on this thread; a failure there is logged, not lost.
    if (OnTerminate) {
        OnTerminate = [handler = std::move(OnTerminate)](TThread* thread) {
            try {
                handler(thread);
            } catch (const std::exception& e) {
                GlobalDebugOutput(QStringLiteral("[TmoOrvoFTP.DoTerminate] Error: %s"), exceptionMessage(e));
            }
        };
    }
}

void TmoOrvoFTP::S3Transfer(QFile& file) {
    FS3Client->MaxSendBytesPerSecond = FMaxKBps * 1024;
    FS3->Apply(*FS3Client);
    if (FMaxKBps > 0)
        Report(QStringLiteral("Upload speed capped at %1 KiB/s").arg(FMaxKBps));
    TS3Upload upload(*FS3Client, *FS3, FResumeFile.isEmpty() ? S3ResumeFileName() : FResumeFile);
    upload.OnReport = [this](const QString& text) { Report(text); };
    upload.OnBegin = [this](qint64 size) { FTPWorkBegin(TWorkMode::wmWrite, size); };
    upload.OnWork = [this](qint64 count) { FTPWork(TWorkMode::wmWrite, count); };
    FUploadSuccess = upload.Run(file, FUploadedFilename);
    FTPWorkEnd(TWorkMode::wmWrite);
}

qint64 TmoOrvoFTP::ServerCopySize() {
    if (FFTP->NameList(FUploadedFilename).isEmpty())
        return 0;
    return std::max<qint64>(FFTP->Size(FUploadedFilename), 0);
}

void TmoOrvoFTP::Transfer(QFile& file) {
    FFTP->Host = FServer;
    FFTP->Port = FPort;
    FFTP->Username = FUsername;
    FFTP->Password = FPassword;
    FFTP->RequireTLS = FRequireTLS;
    FFTP->CaFile = FCaFile;
    FFTP->Protocol = FProtocol;
    FFTP->KnownHostsFile = FKnownHostsFile;
    FFTP->PrivateKeyFile = FPrivateKeyFile;
    FFTP->MaxSendBytesPerSecond = FMaxKBps * 1024;
    FFTP->ReplyTimeout = 60;
    if (FMaxKBps > 0)
        Report(QStringLiteral("Upload speed capped at %1 KiB/s").arg(FMaxKBps));
    FFTP->Connect();
    if (!FUploadedFolder.isEmpty())
        FFTP->ChangeDirCreating(FUploadedFolder);

    bool append = FUploadType == utAppend || FUploadType == utResume;
    // With utAppend the server's copy before this run stays in front of the file; a retry
    // continues after what this run has already added to it.
    qint64 appendBase = 0;
    if (FUploadType == utResume) {
        if (FFTP->SupportsRestart())
            FFileStartOffset = ServerCopySize();
        else
            append = false;
    } else if (FUploadType == utAppend) {
        appendBase = ServerCopySize();
    }

    int attempts = 0;
    while (attempts < MaxAttempts && !FAbortFlag) {
        try {
            if (!FFTP->Connected())
                FFTP->Connect();
            // Each retry starts from what the server holds now, not from what was read locally.
            if (attempts > 0)
                FFileStartOffset = append ? std::max<qint64>(ServerCopySize() - appendBase, 0) : 0;
            if (FFileStartOffset > file.size()) {
                Report(
                    QStringLiteral("The server's copy of %1 is larger than the local file; nothing was sent")
                        .arg(FUploadedFilename));
                return;
            }
            if (!file.seek(FFileStartOffset))
                throw Exception(
                    QStringLiteral("The upload file cannot be positioned: %1").arg(file.errorString()));
            FFTP->Put(file, FUploadedFilename, append);
            FUploadSuccess = file.pos() == file.size();
            return;
        } catch (const std::exception& e) {
            FTPStatus(TFtpStatus::hsStatusText, exceptionMessage(e));
            FFTP->Disconnect();
            ++attempts;
        }
    }
}

void TmoOrvoFTP::FTPStatus(TFtpStatus kind, const QString& text) {
    if (OnStatus)
        OnStatus(kind, text);
}

void TmoOrvoFTP::FTPWork(TWorkMode mode, qint64 count) {
    if (OnWork)
        OnWork(mode, count + FFileStartOffset);
}

void TmoOrvoFTP::FTPWorkBegin(TWorkMode mode, qint64 count) {
    if (OnBeginWork)
        OnBeginWork(mode, count + FFileStartOffset);
}

void TmoOrvoFTP::FTPWorkEnd(TWorkMode mode) {
    if (OnEndWork)
        OnEndWork(mode);
}

void TmoOrvoFTP::FTPAfterPut() {
    if (OnAfterPut)
        OnAfterPut();
}

} // namespace orvo
