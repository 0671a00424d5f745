#pragma once
// TCP peers for the tests of clients that must not hang: a port that accepts connections and never
// answers, and a port with nothing listening on it.
#include <atomic>
#include <thread>

namespace orvo::test {

// Listens on a free loopback port and accepts every connection, but never sends a byte.
class SilentListener {
public:
    SilentListener();
    ~SilentListener();
    int port() const { return FPort; }
    int accepted() const { return FAccepted.load(); }

private:
    int FFd = -1;
    int FPort = 0;
    std::atomic<int> FAccepted{0};
    std::atomic<bool> FStop{false};
    std::thread FThread;
};

// A free loopback port with nothing listening on it.
int unusedPort();

} // namespace orvo::test
