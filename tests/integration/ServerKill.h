#pragma once
// Fault injection for the tools' database work: the stand-in server frozen at the moment a tool
// announces a step (so that the step's statement waits in the server's socket) and then killed
// with SIGKILL, as a crash or a power cut would end it; and the data check that does not trust the
// tool nor the server: every table of a database file read by Python's sqlite3.
#include "StandinServer.h"

#include <QString>
#include <atomic>
#include <chrono>
#include <functional>

namespace orvo::test {

// "table rows sha256" per table of an SQLite database file (rows sorted, so that the order of
// storage does not matter), or "failed: ..." with Python's answer. Opening the file also rolls back
// what a killed server left half-written, as the server does when it opens the file again.
QString tableDigests(const QString& AFile);

// Freezes the server when a tool's progress line starts with the armed text; kill() then waits for
// that moment and ends the frozen server. Lines may arrive on any thread.
class ServerKiller {
public:
    ServerKiller(StandinServer& AServer, QString AKillAt) : FServer(AServer), FKillAt(std::move(AKillAt)) {}

    // To be called with every progress line of the tool, before the tool goes on.
    void observe(const QString& ALine);
    // Waits until the server was frozen (or AEnded answers true first) and kills it a moment later,
    // while the step's statement is waiting for its answer. Answers whether the server was killed.
    // On a thread that does not own the server (the tool blocks the test's thread) only the signal
    // is sent: the owner's StandinServer::kill() then collects the ended process.
    bool kill(const std::function<bool()>& AEnded,
              std::chrono::milliseconds ATimeout = std::chrono::seconds(120));
    bool frozen() const { return FFrozen; }

private:
    StandinServer& FServer;
    const QString FKillAt;
    std::atomic<bool> FFrozen = false;
    std::atomic<qint64> FPid = 0;
};

} // namespace orvo::test
