#include "services/moS3Client.h"

#include <QCryptographicHash>
#include <QUrl>
#include <QXmlStreamReader>
#include <curl/curl.h>
#include <memory>
#include <mutex>

namespace orvo {

namespace {

void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// S3's own URI encoding: everything but the unreserved characters, each segment on its own.
QByteArray encodeKey(const QString& key) {
    QByteArrayList segments;
    for (const QString& segment : key.split(QLatin1Char('/')))
        segments << QUrl::toPercentEncoding(segment);
    return segments.join('/');
}

QByteArray xmlEscape(const QString& text) {
    return text.toHtmlEscaped().toUtf8();
}

} // namespace

struct S3Callbacks {
    static size_t write(char* data, size_t size, size_t count, void* self) {
        auto* c = static_cast<TmoS3Client*>(self);
        c->FSink->append(data, static_cast<qsizetype>(size * count));
        return size * count;
    }
    static size_t header(char* data, size_t size, size_t count, void* self) {
        auto* c = static_cast<TmoS3Client*>(self);
        c->FHeaders->append(data, static_cast<qsizetype>(size * count));
        return size * count;
    }
    static int progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow) {
        auto* c = static_cast<TmoS3Client*>(self);
        if (c->FAborted)
            return 1;
        if (c->OnPartProgress)
            c->OnPartProgress(ulnow);
        return 0;
    }
};

bool ES3Error::Transient() const noexcept {
    return FStatus == 0 || FStatus == 408 || FStatus == 429 || FStatus >= 500;
}

QString S3XmlText(const QByteArray& AXml, const QString& AName) {
    QXmlStreamReader xml(AXml);
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == AName)
            return xml.readElementText(QXmlStreamReader::IncludeChildElements);
    }
    return {};
}

TmoS3Client::TmoS3Client() {
    globalInit();
}

TmoS3Client::~TmoS3Client() {
    if (FCurl)
        curl_easy_cleanup(FCurl);
}

bool TmoS3Client::Encrypted() const {
    return !Endpoint.startsWith(QLatin1String("http:"), Qt::CaseInsensitive);
}

QByteArray TmoS3Client::ObjectUrl(const QString& key) const {
    QUrl base(Endpoint.endsWith(QLatin1Char('/')) ? Endpoint.chopped(1) : Endpoint);
    const QByteArray path = base.path(QUrl::FullyEncoded).toUtf8();
    if (!PathStyle)
        base.setHost(Bucket + QLatin1Char('.') + base.host());
    const QByteArray root = base.adjusted(QUrl::RemovePath | QUrl::RemoveQuery).toEncoded();
    return root + path + (PathStyle ? '/' + encodeKey(Bucket) : QByteArray()) + '/' + encodeKey(key);
}

TmoS3Client::TResponse TmoS3Client::Perform(const char* method, const QString& key, const QByteArray& query,
                                            const QByteArray& body, const QList<QByteArray>& headers,
                                            const char* operation, bool bodyless) {
    if (FAborted)
        throw ES3Error(QStringLiteral("%1 was aborted").arg(QLatin1String(operation)), 0, {});
    if (!FCurl) {
        FCurl = curl_easy_init();
        if (!FCurl)
            throw ES3Error(QStringLiteral("The object storage client could not be created"), 0, {});
    } else {
        curl_easy_reset(FCurl); // options only: the open connection stays
    }
    CURL* h = FCurl;
    char error[CURL_ERROR_SIZE] = {};
    const QByteArray url = ObjectUrl(key) + (query.isEmpty() ? QByteArray() : '?' + query);
    const QByteArray sigv4 = "aws:amz:" + Region.toUtf8() + ":s3";
    const QByteArray userpwd = AccessKey.toUtf8() + ':' + SecretKey.toUtf8();
    std::unique_ptr<curl_slist, SlistDeleter> list;
    QList<QByteArray> all = headers;
    // The payload's hash is signed with the request (empty body included).
    all << "x-amz-content-sha256: " + QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex();
    for (const QByteArray& header : all)
        list.reset(curl_slist_append(list.release(), header.constData()));
    TResponse r;
    QByteArray received;
    FSink = &r.Body;
    FHeaders = &received;
    curl_easy_setopt(h, CURLOPT_URL, url.constData());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, Encrypted() ? "https" : "http,https");
    curl_easy_setopt(h, CURLOPT_AWS_SIGV4, sigv4.constData());
    curl_easy_setopt(h, CURLOPT_USERPWD, userpwd.constData());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(Timeout));
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(Timeout));
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &S3Callbacks::write);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &S3Callbacks::header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &S3Callbacks::progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
    if (MaxSendBytesPerSecond > 0)
        curl_easy_setopt(h, CURLOPT_MAX_SEND_SPEED_LARGE, static_cast<curl_off_t>(MaxSendBytesPerSecond));
    if (!CaFile.isEmpty())
        curl_easy_setopt(h, CURLOPT_CAINFO, CaFile.toLocal8Bit().constData());
    if (qstrcmp(method, "HEAD") == 0) {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else if (bodyless) {
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method);
    } else {
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method);
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.constData());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    }
    const CURLcode rc = curl_easy_perform(h);
    FSink = nullptr;
    FHeaders = nullptr;
    if (rc != CURLE_OK) {
        const QString reason = rc == CURLE_ABORTED_BY_CALLBACK ? QStringLiteral("aborted")
                               : error[0]                      ? QString::fromUtf8(error)
                                                               : QString::fromUtf8(curl_easy_strerror(rc));
        throw ES3Error(QStringLiteral("%1 at %2 failed: %3")
                           .arg(QLatin1String(operation), QString::fromUtf8(url), reason),
                       0, {});
    }
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &r.Status);
    // Headers of the final answer only (a "100 Continue" comes first).
    for (const QByteArray& line : received.split('\n')) {
        const int colon = line.indexOf(':');
        if (colon < 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "etag")
            r.ETag = QByteArray(value).replace('"', "");
        else if (name == "content-length")
            r.ContentLength = value.toLongLong();
    }
    if (r.Status < 200 || r.Status > 299)
        Fail(operation, r);
    return r;
}

void TmoS3Client::Fail(const char* operation, const TResponse& r) const {
    const QString code = S3XmlText(r.Body, QStringLiteral("Code"));
    const QString message = S3XmlText(r.Body, QStringLiteral("Message"));
    QString text =
        QStringLiteral("The object storage refused %1: HTTP %2").arg(QLatin1String(operation)).arg(r.Status);
    if (!code.isEmpty())
        text += QStringLiteral(", %1").arg(code);
    if (!message.isEmpty())
        text += QStringLiteral(": %1").arg(message.simplified());
    throw ES3Error(text, r.Status, code);
}

QString TmoS3Client::CreateMultipartUpload(const QString& key) {
    QList<QByteArray> headers{"Content-Type: application/octet-stream"};
    if (!StorageClass.isEmpty())
        headers << "x-amz-storage-class: " + StorageClass.toUtf8();
    const TResponse r = Perform("POST", key, "uploads=", {}, headers, "CreateMultipartUpload");
    const QString id = S3XmlText(r.Body, QStringLiteral("UploadId"));
    if (id.isEmpty())
        throw ES3Error(QStringLiteral("CreateMultipartUpload gave no upload ID"), r.Status, {});
    return id;
}

QString TmoS3Client::UploadPart(const QString& key, const QString& uploadId, int partNumber,
                                const QByteArray& data) {
    const QByteArray md5 = QCryptographicHash::hash(data, QCryptographicHash::Md5);
    const QByteArray query =
        "partNumber=" + QByteArray::number(partNumber) + "&uploadId=" + QUrl::toPercentEncoding(uploadId);
    const TResponse r =
        Perform("PUT", key, query, data,
                {"Content-Type: application/octet-stream", "Content-MD5: " + md5.toBase64()}, "UploadPart");
    // The ETag of a part is its MD5 unless the service encrypts with its own keys; then only the
    // Content-MD5 that the service checked vouches for the bytes.
    const bool md5Form = r.ETag.size() == 32 && QByteArray::fromHex(r.ETag).toHex() == r.ETag.toLower();
    if (r.ETag.isEmpty() || (md5Form && r.ETag.toLower() != md5.toHex()))
        throw ES3Error(
            QStringLiteral("Part %1 arrived altered: the service's ETag \"%2\" is not the part's MD5 %3")
                .arg(partNumber)
                .arg(QString::fromLatin1(r.ETag), QString::fromLatin1(md5.toHex())),
            r.Status, QStringLiteral("BadDigest"));
    return QString::fromLatin1(r.ETag);
}

QList<TS3Part> TmoS3Client::ListParts(const QString& key, const QString& uploadId) {
    QList<TS3Part> parts;
    QString marker;
    for (;;) {
        QByteArray query;
        if (!marker.isEmpty())
            query = "part-number-marker=" + QUrl::toPercentEncoding(marker) + '&';
        query += "uploadId=" + QUrl::toPercentEncoding(uploadId);
        const TResponse r = Perform("GET", key, query, {}, {}, "ListParts", true);
        QXmlStreamReader xml(r.Body);
        bool truncated = false;
        QString next;
        TS3Part part;
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isEndElement() && xml.name() == u"Part") {
                parts << part;
                part = {};
            }
            if (!xml.isStartElement())
                continue;
            const auto name = xml.name();
            if (name == u"PartNumber")
                part.PartNumber = xml.readElementText().toInt();
            else if (name == u"ETag")
                part.ETag = xml.readElementText().remove(QLatin1Char('"'));
            else if (name == u"Size")
                part.Size = xml.readElementText().toLongLong();
            else if (name == u"IsTruncated")
                truncated = xml.readElementText().compare(u"true", Qt::CaseInsensitive) == 0;
            else if (name == u"NextPartNumberMarker")
                next = xml.readElementText();
        }
        if (xml.hasError())
            throw ES3Error(QStringLiteral("ListParts gave an unreadable answer: %1").arg(xml.errorString()),
                           r.Status, {});
        if (!truncated || next.isEmpty() || next == marker)
            break;
        marker = next;
    }
    std::sort(parts.begin(), parts.end(),
              [](const TS3Part& a, const TS3Part& b) { return a.PartNumber < b.PartNumber; });
    return parts;
}

void TmoS3Client::CompleteMultipartUpload(const QString& key, const QString& uploadId,
                                          const QList<TS3Part>& parts) {
    QByteArray body = "<CompleteMultipartUpload>";
    for (const TS3Part& p : parts)
        body += "<Part><PartNumber>" + QByteArray::number(p.PartNumber) + "</PartNumber><ETag>\"" +
                xmlEscape(p.ETag) + "\"</ETag></Part>";
    body += "</CompleteMultipartUpload>";
    const TResponse r = Perform("POST", key, "uploadId=" + QUrl::toPercentEncoding(uploadId), body,
                                {"Content-Type: application/xml"}, "CompleteMultipartUpload");
    // The service may answer 200 and still report an error in the body.
    if (!S3XmlText(r.Body, QStringLiteral("Code")).isEmpty() &&
        S3XmlText(r.Body, QStringLiteral("ETag")).isEmpty())
        Fail("CompleteMultipartUpload", r);
}

void TmoS3Client::AbortMultipartUpload(const QString& key, const QString& uploadId) {
    Perform("DELETE", key, "uploadId=" + QUrl::toPercentEncoding(uploadId), {}, {}, "AbortMultipartUpload",
            true);
}

qint64 TmoS3Client::ObjectSize(const QString& key) {
    try {
        return Perform("HEAD", key, {}, {}, {}, "HeadObject").ContentLength;
    } catch (const ES3Error& e) {
        if (e.Status() == 404)
            return -1;
        throw;
    }
}

} // namespace orvo
