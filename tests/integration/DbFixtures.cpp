#include "DbFixtures.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace orvo::test {
namespace {

int boundSocket(int* port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    *port = ntohs(addr.sin_port);
    return fd;
}

const char* const kWebhookScript = R"PY(
import http.server, json, ssl, sys
folder = sys.argv[1]
class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get('Content-Length', '0')))
        with open(folder + '/posts.jsonl', 'a') as f:
            f.write(json.dumps({'type': self.headers.get('Content-Type', ''),
                                'body': body.decode('latin-1')}) + '\n')
        self.send_response(200)
        self.send_header('Content-Length', '2')
        self.end_headers()
        self.wfile.write(b'ok')
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(folder + '/cert.pem', folder + '/key.pem')
server.socket = context.wrap_socket(server.socket, server_side=True)
with open(folder + '/port.tmp', 'w') as f:
    f.write(str(server.server_address[1]))
import os
os.rename(folder + '/port.tmp', folder + '/port')
server.serve_forever()
)PY";

} // namespace

SilentListener::SilentListener() {
    FFd = boundSocket(&FPort);
    ::listen(FFd, 16);
    FThread = std::thread([this] {
        std::vector<int> held;
        while (!FStop) {
            pollfd p{FFd, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0) {
                const int c = ::accept(FFd, nullptr, nullptr);
                if (c >= 0) {
                    held.push_back(c);
                    ++FAccepted;
                }
            }
        }
        for (int c : held)
            ::close(c);
    });
}

SilentListener::~SilentListener() {
    FStop = true;
    FThread.join();
    ::close(FFd);
}

int unusedPort() {
    int port = 0;
    const int fd = boundSocket(&port);
    ::close(fd);
    return port;
}

HttpsWebhook::HttpsWebhook() {
    QProcess openssl;
    openssl.setWorkingDirectory(FFolder.path());
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                   QStringLiteral("key.pem"), QStringLiteral("-out"), QStringLiteral("cert.pem"),
                   QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"),
                   QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=IP:127.0.0.1")});
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) {
        FError = QStringLiteral("openssl failed: ") + QString::fromLocal8Bit(openssl.readAllStandardError());
        return;
    }
    writeFile(FFolder.file(QStringLiteral("webhook.py")), QByteArray(kWebhookScript));
    FProcess = std::make_unique<QProcess>();
    FProcess->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    FProcess->start(QStringLiteral("/usr/bin/python3"),
                    {FFolder.file(QStringLiteral("webhook.py")), FFolder.path()});
    const QString portFile = FFolder.file(QStringLiteral("port"));
    if (!waitUntil([&] { return QFile::exists(portFile); }, std::chrono::seconds(15))) {
        FError = QStringLiteral("the webhook fixture did not start");
        return;
    }
    FPort = readFile(portFile).trimmed().toInt();
}

HttpsWebhook::~HttpsWebhook() {
    if (FProcess) {
        FProcess->kill();
        FProcess->waitForFinished(5000);
    }
}

QString HttpsWebhook::url() const {
    return QStringLiteral("https://127.0.0.1:%1/services/T000/B000/token").arg(FPort);
}

static QList<QJsonObject> posts(const QString& file) {
    QList<QJsonObject> out;
    for (const QByteArray& line : readFile(file).split('\n'))
        if (!line.trimmed().isEmpty())
            out << QJsonDocument::fromJson(line).object();
    return out;
}

QStringList HttpsWebhook::bodies() const {
    QStringList out;
    for (const QJsonObject& o : posts(FFolder.file(QStringLiteral("posts.jsonl"))))
        out << o.value(QLatin1String("body")).toString();
    return out;
}

QStringList HttpsWebhook::contentTypes() const {
    QStringList out;
    for (const QJsonObject& o : posts(FFolder.file(QStringLiteral("posts.jsonl"))))
        out << o.value(QLatin1String("type")).toString();
    return out;
}

} // namespace orvo::test
