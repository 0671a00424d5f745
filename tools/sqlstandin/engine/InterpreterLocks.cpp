// The locks a statement takes on the tables it reads and changes, by the session's isolation level
// and the table hints, and their release at the end of the statement or transaction.
#include "engine/InterpreterImpl.h"

#include "SqlError.h"
#include "engine/LockManager.h"

namespace sqlstandin {

namespace {

bool hasHint(const QStringList& hints, const char* hint) {
    return hints.contains(QLatin1String(hint), Qt::CaseInsensitive);
}

} // namespace

void Interpreter::Impl::lockTable(const TableInfo& table, const QStringList& hints, bool write) {
    // Temp tables, table variables and the catalog's views belong to the session itself.
    if (table.kind != TableInfo::Kind::Table)
        return;
    using locks::Duration;
    using locks::Mode;
    locks::LockManager& manager = locks::LockManager::instance();
    const SessionState& st = FSession.state();
    const auto database = FSession.catalog().find(table.database);
    const int databaseId = database ? database->id : 0;
    const locks::Resource resource{table.database, databaseId, table.name, table.objectId};
    const int spid = FSession.spid();
    const qint64 timeout = hasHint(hints, "nowait") ? 0 : st.lockTimeout;
    const auto cancelled = [this] { return FOut->cancelled(); };
    const auto take = [&](const locks::Resource& r, Mode mode, Duration duration) {
        manager.acquire(spid, r, mode, duration, timeout, cancelled);
    };
    // No database allows snapshot isolation (ALLOW_SNAPSHOT_ISOLATION stays OFF): a snapshot
    // transaction fails at its first access to one, reading or writing.
    if (st.isolationLevel == u"snapshot")
        throw SqlError(
            3952, 16,
            QStringLiteral("Snapshot isolation transaction failed accessing database '%1' because "
                           "snapshot isolation is not allowed in this database. Use ALTER DATABASE "
                           "to allow snapshot isolation.")
                .arg(table.database));
    if (write) {
        take(locks::Resource{table.database, databaseId, QString(), 0}, Mode::Exclusive,
             Duration::Transaction);
        take(resource, Mode::Exclusive, Duration::Transaction);
        return;
    }
    if (hasHint(hints, "snapshot"))
        throw err::notSupported(QStringLiteral("the SNAPSHOT table hint"));
    const bool readCommitted = hasHint(hints, "readcommitted") || hasHint(hints, "readcommittedlock");
    const bool dirty = hasHint(hints, "nolock") || hasHint(hints, "readuncommitted") ||
                       (st.isolationLevel == u"read uncommitted" && !readCommitted);
    if (dirty) {
        // Each session reads its own SQLite connection: another session's uncommitted rows cannot be
        // shown, so such a read is refused rather than answered with the committed ones.
        if (manager.heldByOther(spid, resource, Mode::Shared))
            throw err::notSupported(
                QStringLiteral("reading uncommitted changes of another session (NOLOCK, READ UNCOMMITTED) of "
                               "table '%1'")
                    .arg(table.display()));
        return;
    }
    // Locks are whole tables: skipping the locked rows would skip them all.
    if (hasHint(hints, "readpast") && manager.heldByOther(spid, resource, Mode::Shared))
        throw err::notSupported(
            QStringLiteral("READPAST on table '%1' while another session holds a lock on it")
                .arg(table.display()));
    if (hasHint(hints, "tablockx") || hasHint(hints, "xlock")) {
        take(resource, Mode::Exclusive, Duration::Transaction);
        return;
    }
    if (hasHint(hints, "updlock")) {
        take(resource, Mode::Update, Duration::Transaction);
        return;
    }
    const bool hold =
        hasHint(hints, "holdlock") || hasHint(hints, "serializable") || hasHint(hints, "repeatableread") ||
        ((st.isolationLevel == u"repeatable read" || st.isolationLevel == u"serializable") && !readCommitted);
    take(resource, Mode::Shared, hold ? Duration::Transaction : Duration::Statement);
}

void Interpreter::Impl::releaseLocks() {
    locks::LockManager& manager = locks::LockManager::instance();
    if (FSession.state().tranCount == 0)
        manager.releaseAll(FSession.spid());
    else
        manager.releaseStatementLocks(FSession.spid());
}

} // namespace sqlstandin
