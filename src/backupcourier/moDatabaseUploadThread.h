#pragma once
// The upload thread: sends the upload archive to the maker's FTP server, appending to the part an
// earlier run left there, with up to ten attempts on fresh connections. Events run on this
// thread; the owner hands them to the UI thread. UploadSuccess is read once the thread has ended.
#include "backupcourier/moS3Upload.h"
#include "platform/Thread.h"
#include "services/moFtpClient.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>

namespace orvo {

enum TUploadType { utOverwrite, utAppend, utResume };

class TmoOrvoFTP : public TThread {
public:
    using TBeginWorkEvent = std::function<void(TWorkMode, qint64)>;
    using TEndWorkEvent = std::function<void(TWorkMode)>;
    using TWorkEvent = std::function<void(TWorkMode, qint64)>;
    using TStatusEvent = std::function<void(TFtpStatus, const QString&)>;
    using TNotifyEvent = std::function<void()>;

    static constexpr int MaxAttempts = 10;

    TmoOrvoFTP();
    ~TmoOrvoFTP() override;

    // Stops the transfer from another thread; no further attempt starts.
    void Abort();

    // Server, account, password, folder and transport from the settings of the build
    // (FTP/Server, FTP/Port, FTP/Username, FTP/Password, FTP/Folder, FTP/RequireTLS, FTP/CaFile,
    // FTP/Protocol, FTP/KnownHostsFile, FTP/PrivateKeyFile, FTP/MaxKBps); with FTP/Protocol=s3 the
    // object storage settings (S3/...) instead of the server's.
    // False with a message naming the missing or invalid key.
    bool LoadServerSettings(QString* AError);

    const QString& FullFileName() const { return FFullFileName; }
    void SetFullFileName(const QString& v) { FFullFileName = v; }
    const QString& UploadFolder() const { return FUploadedFolder; }
    void SetUploadFolder(const QString& v) { FUploadedFolder = v; }
    const QString& UploadFilename() const { return FUploadedFilename; }
    void SetUploadFilename(const QString& v) { FUploadedFilename = v; }
    TUploadType UploadType() const { return FUploadType; }
    void SetUploadType(TUploadType v) { FUploadType = v; }
    const QString& Server() const { return FServer; }
    void SetServer(const QString& v) { FServer = v; }
    const QString& Username() const { return FUsername; }
    void SetUsername(const QString& v) { FUsername = v; }
    void SetPassword(const QString& v) { FPassword = v; }
    int Port() const { return FPort; }
    void SetPort(int v) { FPort = v; }
    bool RequireTLS() const { return FRequireTLS; }
    void SetRequireTLS(bool v) { FRequireTLS = v; }
    void SetCaFile(const QString& v) { FCaFile = v; }
    // Object storage only: where the upload under way is recorded (default S3ResumeFileName()).
    void SetResumeFile(const QString& v) { FResumeFile = v; }
    bool ToObjectStorage() const { return FS3 != nullptr; }

    bool UploadSuccess() const { return FUploadSuccess.load(); }
    bool AbortFlag() const { return FAbortFlag.load(); }
    qint64 FileStartOffset() const { return FFileStartOffset.load(); }

    TBeginWorkEvent OnBeginWork;
    TEndWorkEvent OnEndWork;
    TWorkEvent OnWork;
    TStatusEvent OnStatus;
    TNotifyEvent OnAfterPut;

protected:
    void Execute() override;

private:
    void Transfer(QFile& file);
    void S3Transfer(QFile& file);
    // The server's size of the upload name: 0 when it has none or does not say.
    qint64 ServerCopySize();
    void Report(const QString& text);

    void FTPStatus(TFtpStatus kind, const QString& text);
    void FTPWork(TWorkMode mode, qint64 count);
    void FTPWorkBegin(TWorkMode mode, qint64 count);
    void FTPWorkEnd(TWorkMode mode);
    void FTPAfterPut();

    std::unique_ptr<TmoFtpClient> FFTP;
    std::unique_ptr<TmoS3Client> FS3Client;
    std::unique_ptr<TS3Destination> FS3; // set: the archive goes to object storage
    QString FResumeFile;
    QString FFullFileName;
    QString FUploadedFolder;
    QString FUploadedFilename;
    TUploadType FUploadType = utResume;
    QString FServer;
    QString FUsername;
    QString FPassword;
    int FPort = 21;
    bool FRequireTLS = false;
    QString FCaFile;
    TTransferProtocol FProtocol = TTransferProtocol::tpFtp;
    QString FKnownHostsFile;
    QString FPrivateKeyFile;
    qint64 FMaxKBps = 0; // KiB (1024 bytes) per second; 0: no cap
    std::atomic<bool> FAbortFlag{false};
    std::atomic<qint64> FFileStartOffset{0};
    std::atomic<bool> FUploadSuccess{false};
};

// The summary page's lines on how the archive travels, from the settings of the build: a section
// headed UPLOAD when it goes over SFTP or under a speed cap, nothing for plain uncapped FTP.
QStringList UploadTransportSummary(const QString& ADashes);

} // namespace orvo
