#include "Server.h"

#include "Connection.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sqlstandin {

Server::Server(const ServerConfig& config, Catalog& catalog) : FConfig(config), FCatalog(catalog) {}

Server::~Server() {
    reap(true);
    if (FListenFd >= 0)
        ::close(FListenFd);
}

bool Server::listen(QString* error) {
    FListenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (FListenFd < 0) {
        *error = QString::fromUtf8(strerror(errno));
        return false;
    }
    int one = 1;
    ::setsockopt(FListenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(FConfig.port);
    if (::inet_pton(AF_INET, FConfig.bindAddress.toLatin1().constData(), &addr.sin_addr) != 1) {
        *error = QStringLiteral("not an IPv4 address: %1").arg(FConfig.bindAddress);
        return false;
    }
    if (::bind(FListenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(FListenFd, 64) != 0) {
        *error = QStringLiteral("cannot listen on %1:%2: %3")
                     .arg(FConfig.bindAddress)
                     .arg(FConfig.port)
                     .arg(QString::fromUtf8(strerror(errno)));
        return false;
    }
    socklen_t len = sizeof addr;
    ::getsockname(FListenFd, reinterpret_cast<sockaddr*>(&addr), &len);
    FPort = ntohs(addr.sin_port);
    return true;
}

void Server::serve(int stopFd) {
    for (;;) {
        pollfd fds[2] = {{FListenFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
        const int n = ::poll(fds, 2, 1000);
        reap(false);
        if (n < 0 && errno == EINTR)
            continue;
        if (fds[1].revents)
            break;
        if (!(fds[0].revents & POLLIN))
            continue;
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        const int fd = ::accept4(FListenFd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        char host[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &peer.sin_addr, host, sizeof host);
        const QString peerName = QStringLiteral("%1:%2").arg(QLatin1String(host)).arg(ntohs(peer.sin_port));
        Client c;
        c.connection = std::make_unique<Connection>(fd, FCatalog, FConfig, FNextSpid++, peerName);
        c.finished = std::make_shared<std::atomic<bool>>(false);
        Connection* conn = c.connection.get();
        auto finished = c.finished;
        c.thread = std::thread([conn, finished] {
            conn->run();
            *finished = true;
        });
        FClients.push_back(std::move(c));
    }
    logLine(QStringLiteral("stopping: %1 connection(s) open").arg(FClients.size()));
    reap(true);
}

void Server::reap(bool all) {
    for (auto it = FClients.begin(); it != FClients.end();) {
        if (all && !*it->finished)
            it->connection->stop();
        if (all || *it->finished) {
            it->thread.join();
            it = FClients.erase(it);
        } else
            ++it;
    }
}

} // namespace sqlstandin
