#include "DbFixtures.h"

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

} // namespace orvo::test
