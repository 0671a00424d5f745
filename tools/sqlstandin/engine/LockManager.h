#pragma once
// The server's locks, shared by all sessions: shared (S), update (U) and exclusive (X) locks on
// whole tables, held for a statement or to the end of the session's transaction. A request that
// conflicts with another session's lock waits, for as long as SET LOCK_TIMEOUT allows (1222), and
// a request that would close a cycle of waiting sessions fails as the deadlock victim (1205).
//
// Beside the tables' locks each database has a writer lock (not shown in sys.dm_tran_locks): the
// SQLite file takes one writing transaction at a time, so a session that changes data holds it to
// the end of its transaction and another writer of the same database waits for it here, under
// the same time-out and deadlock rules, instead of inside SQLite.
#include <QString>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace sqlstandin::locks {

enum class Mode { Shared, Update, Exclusive };
enum class Duration { Statement, Transaction };

struct Resource {
    QString database; // as the catalog names it
    int databaseId = 0;
    QString object; // table name; empty for the database's writer lock
    int objectId = 0;
    QString key() const;
};

// One row of sys.dm_tran_locks.
struct LockRow {
    Resource resource;
    Mode mode = Mode::Shared;
    bool granted = true;
    int spid = 0;
};

// A session waiting for a lock: what for, since how long, and a session whose lock it waits for.
struct WaitRow {
    int spid = 0;
    Resource resource; // object empty: the database's writer lock
    Mode mode = Mode::Shared;
    int blockedBy = 0;
    qint64 waitedMs = 0;
};

QString modeName(Mode m); // "S", "U", "X"

class LockManager {
public:
    static LockManager& instance();

    // Waits until the lock is granted. timeoutMs: -1 for ever, 0 not at all. `cancelled` is asked
    // while waiting (the client's attention, the session ended); true ends the wait with an error.
    // Throws SqlError 1222 when the time-out expires, 1205 when waiting would deadlock.
    void acquire(int spid, const Resource& r, Mode mode, Duration duration, qint64 timeoutMs,
                 const std::function<bool()>& cancelled);
    // Whether another session holds a lock on the table that conflicts with `mode`.
    bool heldByOther(int spid, const Resource& r, Mode mode) const;
    // The sessions granted a lock on the resource (the database's writer lock: object empty).
    std::vector<int> holders(const Resource& r) const;
    void releaseStatementLocks(int spid);
    void releaseAll(int spid);
    std::vector<LockRow> snapshot() const;
    std::vector<WaitRow> waits() const;

private:
    struct Held {
        int spid;
        Mode mode;
        Duration duration;
    };
    struct Waiter {
        QString key;
        Mode mode;
        std::chrono::steady_clock::time_point since;
    };
    struct Entry {
        Resource resource;
        std::vector<Held> granted;
    };
    // The sessions holding `key` in a mode that conflicts with `mode`, other than `spid`.
    std::vector<int> blockers(const QString& key, Mode mode, int spid) const;
    bool wouldDeadlock(int spid, const QString& key, Mode mode) const;

    mutable std::mutex FMutex;
    std::condition_variable FChanged;
    std::map<QString, Entry> FEntries;
    std::map<int, Waiter> FWaiting; // session -> what it waits for
};

} // namespace sqlstandin::locks
