#include "services/moSlack.h"

#include "platform/Settings.h"

#include <atomic>
#include <curl/curl.h>
#include <memory>
#include <mutex>

namespace {

std::atomic<int> gRunning{0};

void appendJsonString(QByteArray& out, const QString& text) {
    out += '"';
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        switch (c) {
        case u'"':
            out += "\\\"";
            break;
        case u'\\':
            out += "\\\\";
            break;
        case u'\n':
            out += "\\n";
            break;
        case u'\r':
            out += "\\r";
            break;
        case u'\t':
            out += "\\t";
            break;
        case u'\b':
            out += "\\b";
            break;
        case u'\f':
            out += "\\f";
            break;
        default:
            if (c < 0x20 || c > 0x7E)
                out +=
                    QStringLiteral("\\u%1").arg(static_cast<unsigned>(c), 4, 16, QLatin1Char('0')).toLatin1();
            else
                out += static_cast<char>(c);
        }
    }
    out += '"';
}

size_t discard(char*, size_t size, size_t count, void*) {
    return size * count;
}

void ensureCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

QByteArray moSlackBody(const QString& AChannel, const QString& AMessage) {
    QByteArray body = "{\"channel\":";
    appendJsonString(body, AChannel);
    body += ",\"text\":";
    appendJsonString(body, AMessage);
    body += '}';
    return body;
}

TSlackThread::TSlackThread() {
    SetFreeOnTerminate(true);
    ++gRunning;
}

TSlackThread::~TSlackThread() {
    --gRunning;
}

int moSlackThreadsRunning() {
    return gRunning.load();
}

void TSlackThread::Execute() {
    // Every failure is dropped here: the notifier never logs, shows or raises.
    try {
        if (WebhookURL.trimmed().isEmpty())
            return;
        const QByteArray address = WebhookURL.trimmed().toUtf8();
        const QByteArray body = moSlackBody(Channel, TheMessage);
        const QByteArray caFile = CAFile.toLocal8Bit();
        ensureCurl();
        std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
        if (!curl)
            return;
        curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
        std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerGuard(headers,
                                                                                &curl_slist_free_all);
        CURL* h = curl.get();
        curl_easy_setopt(h, CURLOPT_URL, address.constData());
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.constData());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
        curl_easy_setopt(h, CURLOPT_TIMEOUT, kSlackTimeoutSeconds);
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &discard);
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
        if (!caFile.isEmpty())
            curl_easy_setopt(h, CURLOPT_CAINFO, caFile.constData());
        curl_easy_perform(h);
    } catch (...) {
    }
}

void SendSlack(const QString& AMessage, const QString& AChannel) {
    try {
        const QString url = orvo::settings::value(QStringLiteral("Slack/WebhookURL")).trimmed();
        if (url.isEmpty())
            return; // nowhere to post: a post could only fail
        auto* thread = new TSlackThread;
        thread->TheMessage = AMessage;
        thread->Channel = AChannel;
        thread->WebhookURL = url;
        thread->CAFile = orvo::settings::value(QStringLiteral("Slack/CAFile"));
        thread->Start();
    } catch (...) {
        // A thread that cannot start loses the message, as a failed post would.
    }
}
