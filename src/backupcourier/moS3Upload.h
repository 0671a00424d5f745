#pragma once
// The upload archive's way to S3-compatible object storage: one multipart upload whose ID and
// finished parts are recorded in a resume file beside the settings file, so that the run after an
// interruption asks the service which parts it holds and sends only the others. An archive of
// another size or date under the same name starts a new upload and the stale one is aborted.
#include "services/moS3Client.h"

#include <QFile>
#include <QString>
#include <functional>

namespace orvo {

// The object storage settings of the build (S3/Endpoint, S3/Region, S3/Bucket, S3/Prefix,
// S3/AccessKey, S3/SecretKey, S3/PathStyle, S3/StorageClass, S3/PartSizeMiB, S3/CaFile).
struct TS3Destination {
    QString Endpoint;
    QString Region;
    QString Bucket;
    QString Prefix; // the "folder" in front of the archive's name
    QString AccessKey;
    QString SecretKey;
    bool PathStyle = true;
    QString StorageClass;
    QString CaFile;
    qint64 PartSize = 16 * 1024 * 1024;

    // False with a message naming the missing or invalid key.
    bool Load(QString* AError);
    // The object key of an archive name.
    QString Key(const QString& AName) const;
    void Apply(TmoS3Client& AClient) const;
};

// Where a run records the upload under way: beside the settings file, and gone with it.
QString S3ResumeFileName();

class TS3Upload {
public:
    static constexpr int MaxAttempts = 10;
    static constexpr qint64 MinPartSize = 5 * 1024 * 1024;

    TS3Upload(TmoS3Client& AClient, const TS3Destination& ADestination, QString AResumeFile);

    std::function<void(const QString&)> OnReport;
    std::function<void(qint64)> OnBegin; // the file's size
    std::function<void(qint64)> OnWork;  // bytes of the file the service holds or is receiving

    // Sends the file under its name; true when the service's object has the file's size.
    bool Run(QFile& AFile, const QString& AName);

private:
    struct TState;
    TState ReadState() const;
    void WriteState(const TState& AState) const;
    // The upload to continue (its parts checked against the file), or a new one.
    TState Prepare(QFile& AFile, const QString& AKey);
    QList<TS3Part> VerifiedParts(QFile& AFile, const TState& AState);
    void SendParts(QFile& AFile, TState& AState);
    QByteArray ReadPart(QFile& AFile, int APartNumber, qint64 APartSize) const;
    void Report(const QString& AText) const;

    TmoS3Client& FClient;
    TS3Destination FDestination;
    QString FResumeFile;
    int FFailures = 0;
};

} // namespace orvo
