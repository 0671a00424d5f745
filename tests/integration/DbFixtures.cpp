/*
 * Gives tests two loopback TCP peers: a listener whose background thread accepts connections and
 * keeps them open without writing, and a port that was bound and then released so nothing listens
 * on it.
 */
#include "DbFixtures.h"

#include "TestSupport.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace orvo::test {

SilentListener::SilentListener() {
    FFd = bindLoopback(SOCK_STREAM, &FPort);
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
        // Accepted sockets stay open until shutdown, so clients see a live but silent peer.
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
    const int fd = bindLoopback(SOCK_STREAM, &port);
    ::close(fd);
    return port;
}

} // namespace orvo::test
