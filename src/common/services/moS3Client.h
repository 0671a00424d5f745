#pragma once
// A small client of S3-compatible object storage over libcurl: the calls of a multipart upload
// (create, upload part, list parts, complete, abort) and the object's size. Requests are signed
// with AWS Signature Version 4 by libcurl itself; certificates are always verified. Every failure
// raises ES3Error naming the HTTP status and the service's own error code and message; neither key
// ever appears in a message.
#include "platform/Exception.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <atomic>
#include <functional>

using CURL = void;

namespace orvo {

class ES3Error : public Exception {
public:
    ES3Error(const QString& message, long status, QString code)
        : Exception(message), FStatus(status), FCode(std::move(code)) {}
    // The HTTP status (0: no answer), and the service's error code ("NoSuchUpload"...).
    long Status() const noexcept { return FStatus; }
    const QString& Code() const noexcept { return FCode; }
    // Worth another attempt: no answer, a cut connection, the service busy or failing.
    bool Transient() const noexcept;

private:
    long FStatus;
    QString FCode;
};

struct TS3Part {
    int PartNumber = 0;
    QString ETag; // without the surrounding quotes
    qint64 Size = 0;
};

class TmoS3Client {
public:
    TmoS3Client();
    ~TmoS3Client();
    TmoS3Client(const TmoS3Client&) = delete;
    TmoS3Client& operator=(const TmoS3Client&) = delete;

    // Connection settings, set before the first call.
    QString Endpoint; // "https://host[:port]" (http only when the endpoint says so)
    QString Region = QStringLiteral("us-east-1");
    QString Bucket;
    QString AccessKey;
    QString SecretKey;
    bool PathStyle = true; // endpoint/bucket/key; false: bucket.endpoint/key
    QString StorageClass;  // empty: the service's default
    QString CaFile;        // empty: the system's certificate store
    int Timeout = 60;      // seconds to connect, and of a stalled transfer
    qint64 MaxSendBytesPerSecond = 0;

    // Bytes of the current part sent so far (on the calling thread).
    std::function<void(qint64)> OnPartProgress;

    // Stops the running request from another thread; later requests fail at once.
    void Abort() { FAborted = true; }
    bool Aborted() const { return FAborted.load(); }
    bool Encrypted() const;

    QString CreateMultipartUpload(const QString& key);
    // Sends one part with its MD5 (Content-MD5) and SHA-256 (signed payload hash); the service's
    // ETag is compared with the part's MD5. Returns the ETag.
    QString UploadPart(const QString& key, const QString& uploadId, int partNumber, const QByteArray& data);
    // Every part the service holds for the upload, in part-number order.
    QList<TS3Part> ListParts(const QString& key, const QString& uploadId);
    void CompleteMultipartUpload(const QString& key, const QString& uploadId, const QList<TS3Part>& parts);
    void AbortMultipartUpload(const QString& key, const QString& uploadId);
    // The object's size, or -1 when the service has no such object.
    qint64 ObjectSize(const QString& key);

    // The address of an object (no query), as requested.
    QByteArray ObjectUrl(const QString& key) const;

private:
    struct TResponse {
        long Status = 0;
        QByteArray Body;
        QByteArray ETag;
        qint64 ContentLength = -1;
    };
    TResponse Perform(const char* method, const QString& key, const QByteArray& query, const QByteArray& body,
                      const QList<QByteArray>& headers, const char* operation, bool bodyless = false);
    [[noreturn]] void Fail(const char* operation, const TResponse& r) const;

    CURL* FCurl = nullptr; // one handle: its connection is reused between requests
    std::atomic<bool> FAborted{false};
    friend struct S3Callbacks;
    QByteArray* FSink = nullptr;
    QByteArray* FHeaders = nullptr;
};

// The text of the first element named AName anywhere in an XML document (empty: none).
QString S3XmlText(const QByteArray& AXml, const QString& AName);

} // namespace orvo
