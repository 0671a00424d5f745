#include "backupcourier/moS3Upload.h"

#include "backupcourier/moLaunch.h"
#include "platform/Settings.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFileInfo>
#include <QMap>
#include <QSaveFile>
#include <QUrl>

namespace orvo {

struct TS3Upload::TState {
    QString Key;
    qint64 Size = -1;
    qint64 Modified = 0; // ms since the epoch
    QString UploadId;
    qint64 PartSize = 0;
    QMap<int, QString> Parts; // part number: ETag
};

namespace {

constexpr qint64 kMiB = 1024 * 1024;
constexpr qint64 kMaxParts = 10000;

qint64 partCount(qint64 size, qint64 partSize) {
    return std::max<qint64>(1, (size + partSize - 1) / partSize);
}

qint64 expectedPartSize(qint64 size, qint64 partSize, int number) {
    return std::min(partSize, size - (number - 1) * partSize);
}

} // namespace

bool TS3Destination::Load(QString* AError) {
    const auto invalid = [AError](const char* key, const QString& text, const char* expected) {
        return settings::invalid(QLatin1String(key), text, QLatin1String(expected), AError);
    };
    const auto endpoint = settings::required(QStringLiteral("S3/Endpoint"), AError);
    if (!endpoint)
        return false;
    const QUrl url(*endpoint, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"https" && scheme != u"http") ||
        url.hasQuery() || !url.userInfo().isEmpty())
        return invalid("S3/Endpoint", *endpoint, "an address such as https://host:port");
    const auto bucket = settings::required(QStringLiteral("S3/Bucket"), AError);
    if (!bucket)
        return false;
    const auto accessKey = settings::required(QStringLiteral("S3/AccessKey"), AError);
    if (!accessKey)
        return false;
    const auto secretKey = settings::required(QStringLiteral("S3/SecretKey"), AError);
    if (!secretKey)
        return false;
    const QString partText = settings::value(QStringLiteral("S3/PartSizeMiB"), QStringLiteral("16"));
    bool numeric = false;
    const qint64 partMiB = partText.toLongLong(&numeric);
    if (!numeric || partMiB < TS3Upload::MinPartSize / kMiB || partMiB > 5120)
        return invalid("S3/PartSizeMiB", partText, "a number of MiB from 5 to 5120");
    const QString pathStyle = settings::value(QStringLiteral("S3/PathStyle"));
    if (!pathStyle.isEmpty() && pathStyle.compare(u"true", Qt::CaseInsensitive) != 0 &&
        pathStyle.compare(u"false", Qt::CaseInsensitive) != 0)
        return invalid("S3/PathStyle", pathStyle, "true or false");
    Endpoint = *endpoint;
    Region = settings::value(QStringLiteral("S3/Region"), QStringLiteral("us-east-1"));
    Bucket = *bucket;
    // The "folder" is the store's folder on the FTP server unless it has one of its own.
    Prefix =
        settings::find(QStringLiteral("S3/Prefix")).value_or(settings::value(QStringLiteral("FTP/Folder")));
    AccessKey = *accessKey;
    SecretKey = *secretKey;
    // Virtual-host addressing is Amazon's own; other services and appliances mostly want paths.
    PathStyle = pathStyle.isEmpty()
                    ? !url.host().endsWith(QLatin1String("amazonaws.com"), Qt::CaseInsensitive)
                    : pathStyle.compare(u"true", Qt::CaseInsensitive) == 0;
    StorageClass = settings::value(QStringLiteral("S3/StorageClass"));
    CaFile = settings::value(QStringLiteral("S3/CaFile"));
    PartSize = partMiB * kMiB;
    return true;
}

QString TS3Destination::Key(const QString& AName) const {
    QString prefix = Prefix;
    while (prefix.startsWith(QLatin1Char('/')))
        prefix.remove(0, 1);
    while (prefix.endsWith(QLatin1Char('/')))
        prefix.chop(1);
    return prefix.isEmpty() ? AName : prefix + QLatin1Char('/') + AName;
}

void TS3Destination::Apply(TmoS3Client& AClient) const {
    AClient.Endpoint = Endpoint;
    AClient.Region = Region;
    AClient.Bucket = Bucket;
    AClient.AccessKey = AccessKey;
    AClient.SecretKey = SecretKey;
    AClient.PathStyle = PathStyle;
    AClient.StorageClass = StorageClass;
    AClient.CaFile = CaFile;
}

QString S3ResumeFileName() {
    return UploaderSettingsFileName() + QStringLiteral(".s3resume");
}

TS3Upload::TS3Upload(TmoS3Client& AClient, const TS3Destination& ADestination, QString AResumeFile)
    : FClient(AClient), FDestination(ADestination), FResumeFile(std::move(AResumeFile)) {}

void TS3Upload::Report(const QString& AText) const {
    if (OnReport)
        OnReport(AText);
}

TS3Upload::TState TS3Upload::ReadState() const {
    TState state;
    QFile file(FResumeFile);
    if (!file.open(QIODevice::ReadOnly))
        return state;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString name = line.left(eq);
        const QString value = line.mid(eq + 1);
        if (name == u"Key")
            state.Key = value;
        else if (name == u"Size")
            state.Size = value.toLongLong();
        else if (name == u"Modified")
            state.Modified = value.toLongLong();
        else if (name == u"UploadId")
            state.UploadId = value;
        else if (name == u"PartSize")
            state.PartSize = value.toLongLong();
        else if (name == u"Part")
            state.Parts.insert(value.section(QLatin1Char(' '), 0, 0).toInt(),
                               value.section(QLatin1Char(' '), 1));
    }
    if (state.PartSize < MinPartSize) // damaged: start afresh
        state.UploadId.clear();
    return state;
}

void TS3Upload::WriteState(const TState& AState) const {
    QByteArray text = "Key=" + AState.Key.toUtf8() + "\nSize=" + QByteArray::number(AState.Size) +
                      "\nModified=" + QByteArray::number(AState.Modified) +
                      "\nUploadId=" + AState.UploadId.toUtf8() +
                      "\nPartSize=" + QByteArray::number(AState.PartSize) + '\n';
    for (auto it = AState.Parts.cbegin(); it != AState.Parts.cend(); ++it)
        text += "Part=" + QByteArray::number(it.key()) + ' ' + it.value().toUtf8() + '\n';
    QSaveFile file(FResumeFile);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        throw Exception(QStringLiteral("The upload's resume record %1 cannot be written: %2")
                            .arg(FResumeFile, file.errorString()));
}

QByteArray TS3Upload::ReadPart(QFile& AFile, int APartNumber, qint64 APartSize) const {
    const qint64 offset = (APartNumber - 1) * APartSize;
    if (!AFile.seek(offset))
        throw Exception(QStringLiteral("The upload file cannot be positioned: %1").arg(AFile.errorString()));
    const qint64 length = std::min(APartSize, AFile.size() - offset);
    QByteArray data = AFile.read(length);
    if (data.size() != length)
        throw Exception(QStringLiteral("The upload file cannot be read: %1").arg(AFile.errorString()));
    return data;
}

QList<TS3Part> TS3Upload::VerifiedParts(QFile& AFile, const TState& AState) {
    QList<TS3Part> held;
    const qint64 count = partCount(AState.Size, AState.PartSize);
    for (const TS3Part& part : FClient.ListParts(AState.Key, AState.UploadId)) {
        if (part.PartNumber < 1 || part.PartNumber > count ||
            part.Size != expectedPartSize(AState.Size, AState.PartSize, part.PartNumber))
            continue;
        // A part counts as sent when its bytes are the file's: its MD5 is its ETag, or (where the
        // service's ETag is no MD5) it is the ETag this upload recorded when the part was sent.
        const QByteArray md5 = QCryptographicHash::hash(ReadPart(AFile, part.PartNumber, AState.PartSize),
                                                        QCryptographicHash::Md5)
                                   .toHex();
        if (part.ETag.compare(QLatin1String(md5), Qt::CaseInsensitive) == 0 ||
            AState.Parts.value(part.PartNumber) == part.ETag)
            held << part;
    }
    return held;
}

TS3Upload::TState TS3Upload::Prepare(QFile& AFile, const QString& AKey) {
    const QFileInfo info(AFile);
    TState wanted;
    wanted.Key = AKey;
    wanted.Size = AFile.size();
    wanted.Modified = info.lastModified().toMSecsSinceEpoch();
    TState saved = ReadState();
    if (!saved.UploadId.isEmpty()) {
        if (saved.Key == wanted.Key && saved.Size == wanted.Size && saved.Modified == wanted.Modified) {
            try {
                const QList<TS3Part> held = VerifiedParts(AFile, saved);
                saved.Parts.clear();
                for (const TS3Part& part : held)
                    saved.Parts.insert(part.PartNumber, part.ETag);
                WriteState(saved);
                Report(QStringLiteral("Resuming upload of %1: the service holds %2 of %3 parts")
                           .arg(AKey)
                           .arg(held.size())
                           .arg(partCount(saved.Size, saved.PartSize)));
                return saved;
            } catch (const ES3Error& e) {
                if (e.Code() != u"NoSuchUpload")
                    throw;
                Report(
                    QStringLiteral("The service no longer holds the unfinished upload of %1: it starts again")
                        .arg(AKey));
            }
        } else {
            // Another archive under this name, or another name: its parts would only cost storage.
            Report(QStringLiteral("Aborting the unfinished upload of %1 (another archive)").arg(saved.Key));
            try {
                FClient.AbortMultipartUpload(saved.Key, saved.UploadId);
            } catch (const ES3Error& e) {
                if (e.Code() != u"NoSuchUpload")
                    Report(e.Message());
            }
        }
    }
    // Parts of at least the set size, and few enough for the service's limit of 10,000.
    const qint64 fit = (wanted.Size + kMaxParts - 1) / kMaxParts;
    wanted.PartSize = std::max(FDestination.PartSize, (fit + kMiB - 1) / kMiB * kMiB);
    wanted.UploadId = FClient.CreateMultipartUpload(AKey);
    WriteState(wanted);
    Report(
        QStringLiteral("Started the upload of %1 in parts of %2 MiB").arg(AKey).arg(wanted.PartSize / kMiB));
    return wanted;
}

void TS3Upload::SendParts(QFile& AFile, TState& AState) {
    const qint64 count = partCount(AState.Size, AState.PartSize);
    for (int number = 1; number <= count; ++number) {
        if (AState.Parts.contains(number))
            continue;
        const qint64 offset = (number - 1) * AState.PartSize;
        FClient.OnPartProgress = [this, offset](qint64 sent) {
            if (OnWork)
                OnWork(offset + sent);
        };
        const QByteArray data = ReadPart(AFile, number, AState.PartSize);
        AState.Parts.insert(number, FClient.UploadPart(AState.Key, AState.UploadId, number, data));
        WriteState(AState);
        Report(QStringLiteral("Part %1 of %2 sent").arg(number).arg(count));
    }
    FClient.OnPartProgress = nullptr;
}

bool TS3Upload::Run(QFile& AFile, const QString& AName) {
    const QString key = FDestination.Key(AName);
    if (!FClient.Encrypted())
        Report(
            QStringLiteral("Warning: uploading to %1 without TLS: the file travels unencrypted (use an https "
                           "endpoint where the service supports it)")
                .arg(FDestination.Endpoint));
    if (OnBegin)
        OnBegin(AFile.size());
    while (!FClient.Aborted()) {
        try {
            TState state = Prepare(AFile, key);
            SendParts(AFile, state);
            QList<TS3Part> parts;
            for (auto it = state.Parts.cbegin(); it != state.Parts.cend(); ++it)
                parts << TS3Part{it.key(), it.value(), 0};
            FClient.CompleteMultipartUpload(key, state.UploadId, parts);
            QFile::remove(FResumeFile);
            const qint64 stored = FClient.ObjectSize(key);
            if (stored != AFile.size()) {
                Report(QStringLiteral("The service's copy of %1 has %2 bytes, the archive %3")
                           .arg(key)
                           .arg(stored)
                           .arg(AFile.size()));
                return false;
            }
            if (OnWork)
                OnWork(AFile.size());
            Report(QStringLiteral("Uploaded %1 (%2 bytes) to bucket %3")
                       .arg(key)
                       .arg(stored)
                       .arg(FDestination.Bucket));
            return true;
        } catch (const ES3Error& e) {
            Report(e.Message());
            if (!e.Transient() || ++FFailures >= MaxAttempts)
                return false;
        }
    }
    return false;
}

} // namespace orvo
