#pragma once
// The listening socket and one thread per client connection.
#include "Catalog.h"
#include "ServerConfig.h"

#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace sqlstandin {

class Connection;

class Server {
public:
    Server(const ServerConfig& config, Catalog& catalog);
    ~Server();
    // Binds and listens; the chosen port is port() (config port 0 picks a free one).
    bool listen(QString* error);
    quint16 port() const { return FPort; }
    // Accepts clients until stopFd becomes readable (a byte written by the signal handler).
    void serve(int stopFd);

private:
    struct Client {
        std::unique_ptr<Connection> connection;
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };
    void reap(bool all);
    const ServerConfig& FConfig;
    Catalog& FCatalog;
    int FListenFd = -1;
    quint16 FPort = 0;
    int FNextSpid = 51;
    std::list<Client> FClients;
};

} // namespace sqlstandin
