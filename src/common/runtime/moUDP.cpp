#include "runtime/moUDP.h"

#include "runtime/moLogging.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

QByteArray toAscii7(const QString& text) {
    QByteArray out;
    out.reserve(text.size());
    for (const QChar c : text)
        out.append(c.unicode() < 0x80 ? static_cast<char>(c.unicode()) : '?');
    return out;
}

// Closes the socket on every path.
struct Socket {
    int fd = -1;
    ~Socket() {
        if (fd >= 0)
            ::close(fd);
    }
};

QString sendDatagram(const QString& host, int port, const QByteArray& payload) {
    if (port <= 0 || port > 65535)
        return QStringLiteral("Invalid port %1").arg(port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    const QByteArray hostBytes = host.toUtf8();
    const QByteArray portText = QByteArray::number(port);
    const int rc = ::getaddrinfo(hostBytes.constData(), portText.constData(), &hints, &found);
    if (rc != 0)
        return QStringLiteral("Host %1 not found: %2").arg(host, QString::fromLocal8Bit(gai_strerror(rc)));
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> guard(found, &::freeaddrinfo);
    Socket sock;
    sock.fd = ::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
    if (sock.fd < 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    const ssize_t sent = ::sendto(sock.fd, payload.constData(), static_cast<size_t>(payload.size()),
                                  MSG_NOSIGNAL, found->ai_addr, found->ai_addrlen);
    if (sent < 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    return {};
}

} // namespace

bool moUDPSend(const QString& host, int port, const QString& text) {
    QString error;
    try {
        error = sendDatagram(host, port, toAscii7(text));
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    if (error.isEmpty())
        return true;
    GlobalDebugOutput(QStringLiteral("[UDPSend] Error: %s"), error);
    return false;
}
