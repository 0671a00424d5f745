#pragma once
// One client connection: pre-login, login, then requests until the client leaves. Runs on its
// own thread; a protocol violation ends only this connection, with the reason logged.
#include "Catalog.h"
#include "ServerConfig.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace sqlstandin {

class Connection {
public:
    Connection(int fd, Catalog& catalog, const ServerConfig& config, int spid, QString peer);
    ~Connection();
    // Serves the client until it disconnects, the protocol breaks or stop() is called.
    void run();
    // Wakes a blocked read so that run() returns (server shutdown).
    void stop();

private:
    // Lets another session end this one (ROLLBACK IMMEDIATE, KILL) for as long as the socket is
    // open: the catalog keeps a copy, so the socket is shut only while it is still ours.
    struct Ender {
        std::mutex mutex;
        int fd = -1;
        std::atomic<bool> ended = false;
    };
    std::shared_ptr<Ender> FEnder = std::make_shared<Ender>();
    int FFd;
    Catalog& FCatalog;
    const ServerConfig& FConfig;
    int FSpid;
    QString FPeer;
    std::atomic<bool> FStopping{false};
};

void logLine(const QString& text);

} // namespace sqlstandin
