#include "engine/LockManager.h"

#include "SqlError.h"

#include <algorithm>
#include <chrono>
#include <set>

namespace sqlstandin::locks {

namespace {

bool compatible(Mode held, Mode wanted) {
    if (held == Mode::Exclusive || wanted == Mode::Exclusive)
        return false;
    return held == Mode::Shared || wanted == Mode::Shared; // U-U conflicts
}

int strength(Mode m) {
    return m == Mode::Shared ? 0 : m == Mode::Update ? 1 : 2;
}

} // namespace

QString Resource::key() const {
    return database.toLower() + u'\x1f' + object.toLower();
}

QString modeName(Mode m) {
    return m == Mode::Shared   ? QStringLiteral("S")
           : m == Mode::Update ? QStringLiteral("U")
                               : QStringLiteral("X");
}

LockManager& LockManager::instance() {
    static LockManager manager;
    return manager;
}

std::vector<int> LockManager::blockers(const QString& key, Mode mode, int spid) const {
    std::vector<int> out;
    const auto it = FEntries.find(key);
    if (it == FEntries.end())
        return out;
    for (const Held& h : it->second.granted)
        if (h.spid != spid && !compatible(h.mode, mode))
            out.push_back(h.spid);
    return out;
}

bool LockManager::wouldDeadlock(int spid, const QString& key, Mode mode) const {
    // Follows the sessions that block this request, and those that block them in turn; reaching
    // the requester again closes a cycle.
    std::vector<int> pending = blockers(key, mode, spid);
    std::set<int> seen;
    while (!pending.empty()) {
        const int s = pending.back();
        pending.pop_back();
        if (s == spid)
            return true;
        if (!seen.insert(s).second)
            continue;
        const auto w = FWaiting.find(s);
        if (w == FWaiting.end())
            continue;
        for (const int b : blockers(w->second.key, w->second.mode, s))
            pending.push_back(b);
    }
    return false;
}

void LockManager::acquire(int spid, const Resource& r, Mode mode, Duration duration, qint64 timeoutMs,
                          const std::function<bool()>& cancelled) {
    using Clock = std::chrono::steady_clock;
    const QString key = r.key();
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max<qint64>(0, timeoutMs));
    std::unique_lock lock(FMutex);
    struct NotWaiting {
        std::map<int, Waiter>& waiting;
        int spid;
        ~NotWaiting() { waiting.erase(spid); }
    } notWaiting{FWaiting, spid};
    for (;;) {
        if (blockers(key, mode, spid).empty())
            break;
        if (wouldDeadlock(spid, key, mode))
            throw SqlError(1205, 13,
                           QStringLiteral("Transaction (Process ID %1) was deadlocked on lock resources with "
                                          "another process and has been chosen as the deadlock victim. Rerun "
                                          "the transaction.")
                               .arg(spid),
                           51);
        if (timeoutMs == 0 || (timeoutMs > 0 && Clock::now() >= deadline))
            throw SqlError(1222, 16, QStringLiteral("Lock request time out period exceeded."), 51);
        FWaiting.try_emplace(spid, Waiter{key, mode, Clock::now()});
        // Wakes at every release, and at least every 100 ms to notice a cancel.
        auto until = Clock::now() + std::chrono::milliseconds(100);
        if (timeoutMs > 0)
            until = std::min(until, deadline);
        FChanged.wait_until(lock, until);
        if (cancelled && cancelled())
            throw SqlError(3617, 25, QStringLiteral("The request was cancelled while it waited for a lock."));
    }
    Entry& e = FEntries[key];
    e.resource = r;
    for (Held& h : e.granted)
        if (h.spid == spid) {
            if (strength(mode) > strength(h.mode))
                h.mode = mode;
            if (duration == Duration::Transaction)
                h.duration = Duration::Transaction;
            return;
        }
    e.granted.push_back(Held{spid, mode, duration});
}

bool LockManager::heldByOther(int spid, const Resource& r, Mode mode) const {
    std::lock_guard lock(FMutex);
    return !blockers(r.key(), mode, spid).empty();
}

std::vector<int> LockManager::holders(const Resource& r) const {
    std::lock_guard lock(FMutex);
    std::vector<int> out;
    if (const auto it = FEntries.find(r.key()); it != FEntries.end())
        for (const Held& h : it->second.granted)
            out.push_back(h.spid);
    return out;
}

void LockManager::releaseStatementLocks(int spid) {
    std::lock_guard lock(FMutex);
    bool changed = false;
    for (auto it = FEntries.begin(); it != FEntries.end();) {
        auto& g = it->second.granted;
        const auto end = std::remove_if(g.begin(), g.end(), [&](const Held& h) {
            return h.spid == spid && h.duration == Duration::Statement;
        });
        changed |= end != g.end();
        g.erase(end, g.end());
        it = g.empty() ? FEntries.erase(it) : std::next(it);
    }
    if (changed)
        FChanged.notify_all();
}

void LockManager::releaseAll(int spid) {
    std::lock_guard lock(FMutex);
    bool changed = false;
    for (auto it = FEntries.begin(); it != FEntries.end();) {
        auto& g = it->second.granted;
        const auto end = std::remove_if(g.begin(), g.end(), [&](const Held& h) { return h.spid == spid; });
        changed |= end != g.end();
        g.erase(end, g.end());
        it = g.empty() ? FEntries.erase(it) : std::next(it);
    }
    if (changed)
        FChanged.notify_all();
}

std::vector<LockRow> LockManager::snapshot() const {
    std::lock_guard lock(FMutex);
    std::vector<LockRow> rows;
    for (const auto& [key, e] : FEntries) {
        if (e.resource.object.isEmpty())
            continue; // the writer lock is the stand-in's own
        for (const Held& h : e.granted)
            rows.push_back(LockRow{e.resource, h.mode, true, h.spid});
    }
    for (const auto& [spid, w] : FWaiting) {
        const auto e = FEntries.find(w.key);
        if (e != FEntries.end() && !e->second.resource.object.isEmpty())
            rows.push_back(LockRow{e->second.resource, w.mode, false, spid});
    }
    return rows;
}

std::vector<WaitRow> LockManager::waits() const {
    std::lock_guard lock(FMutex);
    std::vector<WaitRow> rows;
    const auto now = std::chrono::steady_clock::now();
    for (const auto& [spid, w] : FWaiting) {
        WaitRow row;
        row.spid = spid;
        row.mode = w.mode;
        if (const auto e = FEntries.find(w.key); e != FEntries.end())
            row.resource = e->second.resource;
        const std::vector<int> by = blockers(w.key, w.mode, spid);
        row.blockedBy = by.empty() ? 0 : by.front();
        row.waitedMs = std::chrono::duration_cast<std::chrono::milliseconds>(now - w.since).count();
        rows.push_back(row);
    }
    return rows;
}

} // namespace sqlstandin::locks
