#include "services/moSendGrid.h"

#include "platform/CodePage.h"
#include "platform/Exception.h"
#include "platform/Settings.h"
#include "runtime/moSynLog.h"

#include <QFileInfo>
#include <curl/curl.h>
#include <memory>
#include <mutex>

namespace orvo {
namespace {

size_t collect(char* data, size_t size, size_t count, void* target) {
    static_cast<QByteArray*>(target)->append(data, static_cast<qsizetype>(size * count));
    return size * count;
}

// Keeps the Retry-After header of the answer (a service that limits its callers says when to come
// back); header names are case-insensitive.
size_t keepRetryAfter(char* data, size_t size, size_t count, void* target) {
    const QByteArray line(data, static_cast<qsizetype>(size * count));
    static const QByteArray name("retry-after:");
    if (line.size() > name.size() && line.left(name.size()).toLower() == name)
        *static_cast<QByteArray*>(target) = line.mid(name.size()).trimmed();
    return size * count;
}

struct CurlDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// One HTTPS POST: the response body and the HTTP status. Certificates are always verified.
QByteArray httpsPost(const QByteArray& url, const QByteArray& body, const QList<QByteArray>& headers,
                     const QString& caFile, long timeoutSeconds, long& status, QByteArray& retryAfter) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::unique_ptr<CURL, CurlDeleter> h(curl_easy_init());
    if (!h)
        throw Exception(QStringLiteral("The HTTPS client could not be created"));
    std::unique_ptr<curl_slist, SlistDeleter> list;
    for (const QByteArray& header : headers)
        list.reset(curl_slist_append(list.release(), header.constData()));
    QByteArray response;
    char error[CURL_ERROR_SIZE] = {};
    CURL* c = h.get();
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https"); // the key never travels in the clear
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.constData());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.get());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &response);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &keepRetryAfter);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &retryAfter);
    // The connection (with its TLS handshake) gets twice the time-out; a transfer that stalls for
    // the time-out is given up, also when the service takes the request and never answers.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 2 * timeoutSeconds);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, timeoutSeconds);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    if (!caFile.isEmpty())
        curl_easy_setopt(c, CURLOPT_CAINFO, caFile.toLocal8Bit().constData());
    const CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK)
        throw Exception(QStringLiteral("The request to %1 failed: %2")
                            .arg(QString::fromUtf8(url), error[0]
                                                             ? QString::fromUtf8(error)
                                                             : QString::fromUtf8(curl_easy_strerror(rc))));
    status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    return response;
}

} // namespace

TSendGrid::TSendGrid() {
    FURL = settings::value(QStringLiteral("SendGrid/URL"));
    FAuthUsername = settings::value(QStringLiteral("SendGrid/User"));
    FAuthPassword = settings::value(QStringLiteral("SendGrid/ApiKey"));
    FCaFile = settings::value(QStringLiteral("SendGrid/CaFile"));
    bool ok = false;
    const int timeout = settings::value(QStringLiteral("SendGrid/TimeoutSeconds")).toInt(&ok);
    if (ok && timeout > 0)
        FTimeoutSeconds = timeout;
}

TSendGrid::~TSendGrid() = default;

bool TSendGrid::ValidateMessage(QString& AResponse) {
    AResponse.clear();
    if (FRecipientAddresses.isEmpty()) {
        AResponse = QStringLiteral("There is no recipient address specified.");
        return false;
    }
    if (FRecipientNames.size() != FRecipientAddresses.size()) {
        AResponse =
            QStringLiteral("There the number of recipient names does not match the number of recipients");
        return false;
    }
    return true;
}

bool TSendGrid::SendMail(QString& AResponse) {
    AResponse.clear();
    PrepareRequest();
    const QString suffix = FRecipientAddresses.size() > 1 ? QStringLiteral("[]") : QString();
    for (qsizetype i = 0; i < FRecipientAddresses.size(); ++i) {
        AddField(QStringLiteral("to") + suffix, FRecipientAddresses[i]);
        if (i < FRecipientNames.size())
            AddField(QStringLiteral("toname") + suffix, FRecipientNames[i]);
    }
    for (const QString& bcc : FBCCAddresses)
        AddField(QStringLiteral("bcc"), bcc);
    AddField(QStringLiteral("subject"), FSubject);
    QString text;
    for (const QString& line : FBody)
        text += line + QStringLiteral("\r\n");
    AddField(QStringLiteral("text"), text);
    AddField(QStringLiteral("from"), FSenderAddresses);
    if (!FSenderName.trimmed().isEmpty())
        AddField(QStringLiteral("fromname"), FSenderName);
    for (const QString& attachment : FAttachments)
        AddFile(QStringLiteral("files[%1]").arg(QFileInfo(attachment).fileName()), attachment);
    AResponse = PostData(QStringLiteral("mail.send"));
    // A status outside 2xx is a refusal whatever the body says (an error page, or nothing at all).
    if (FLastStatus < 200 || FLastStatus > 299) {
        const QString retry =
            FLastRetryAfter.isEmpty()
                ? QString()
                : QStringLiteral(" (Retry-After: %1)").arg(QString::fromLatin1(FLastRetryAfter));
        AResponse = QStringLiteral("The e-mail service answered with HTTP status %1%2: %3")
                        .arg(FLastStatus)
                        .arg(retry, AResponse.trimmed().isEmpty() ? QStringLiteral("(no text)")
                                                                  : AResponse.trimmed());
        return false;
    }
    if (AResponse.contains(QLatin1String("\"error\"")))
        return false;
    return !AResponse.isEmpty();
}

void TSendGrid::PrepareRequest() {
    FRequestBody.clear();
    FSecretValues.clear();
    AddField(QStringLiteral("api_user"), FAuthUsername);
    AddField(QStringLiteral("api_key"), FAuthPassword);
}

void TSendGrid::AddField(const QString& AName, const QString& AValue) {
    WriteFormField(AName, AValue, FRequestBody);
    // Passwords and keys stay out of the log: remember where the value sits (before its CR LF).
    if (AName == u"api_key" || AName == u"password") {
        const qsizetype end = FRequestBody.size() - 2;
        FSecretValues.append({end - ToAscii(AValue).size(), end});
    }
}

void TSendGrid::AddFile(const QString& AName, const QString& AFileName) {
    WriteFilePart(AName, AFileName, FRequestBody);
}

QByteArray TSendGrid::LoggableBody() const {
    QByteArray out;
    qsizetype from = 0;
    for (const auto& [start, end] : FSecretValues) {
        out += FRequestBody.mid(from, start - from);
        from = end;
    }
    return out + FRequestBody.mid(from);
}

QString TSendGrid::PostData(const QString& ACallName) {
    WriteClosingBoundary(FRequestBody);
    const QString address = FURL + ACallName + QLatin1Char('.') +
                            (FResponseType == rtXML ? QStringLiteral("xml") : QStringLiteral("json"));
    auto& log = synlog::ProcessLog::instance();
    log.add(synlog::Level::Info, QStringLiteral("[TSendGrid.PostData] Sending to: ") + address);
    log.add(synlog::Level::Info,
            QStringLiteral("[TSendGrid.PostData] Content: ") + codepage::decode(LoggableBody()));
    if (FURL.isEmpty())
        throw Exception(QStringLiteral("The SendGrid address is not configured (setting SendGrid/URL in %1)")
                            .arg(settings::filePath()));
    const QByteArray credentials = codepage::encode(FAuthUsername + QLatin1Char(':') + FAuthPassword);
    const QList<QByteArray> headers = {
        "Authorization: Basic " + credentials.toBase64(),
        "Content-Type: multipart/form-data; boundary=" + ToAscii(FCurrentBoundary),
        "Expect:", // no 100-continue round trip
    };
    FLastStatus = 0;
    FLastRetryAfter.clear();
    return codepage::decode(httpsPost(address.toUtf8(), FRequestBody, headers, FCaFile, FTimeoutSeconds,
                                      FLastStatus, FLastRetryAfter));
}

QString TSendGrid::Call(const QString& ACallName, const TFields& AFields) {
    PrepareRequest();
    for (const auto& [name, value] : AFields)
        AddField(name, value);
    return PostData(ACallName);
}

} // namespace orvo
