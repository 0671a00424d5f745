#pragma once
// The session's transaction as T-SQL sees it (@@TRANCOUNT, named transactions, savepoints, a
// doomed transaction) over the one SQLite transaction of the session's connection: BEGIN TRAN
// opens the SQLite transaction only at 0 -> 1, COMMIT commits it only at 1 -> 0, ROLLBACK undoes
// everything, SAVE TRAN / ROLLBACK TRAN name use SQLite savepoints.
#include <QString>
#include <QStringList>

namespace sqlstandin {

class Session;

class Transactions {
public:
    explicit Transactions(Session& session) : FSession(session) {}

    int count() const;
    // BEGIN TRAN [name]
    void begin(const QString& name = {});
    // COMMIT: 3902 without a transaction, 3930 when the transaction is doomed.
    void commit();
    // ROLLBACK [name]: everything, or to the savepoint of that name; 3903 without a transaction,
    // 6401 for an unknown name.
    void rollback(const QString& name = {});
    // SAVE TRAN name: 628 without a transaction.
    void save(const QString& name);
    // Undoes whatever is open (XACT_ABORT, severe errors); nothing when none is.
    void rollbackAll();
    // XACT_STATE(): 0 none, 1 committable, -1 doomed.
    int xactState() const;
    void doom();

private:
    void exec(const QString& sql);
    Session& FSession;
    QString FName;           // the outermost BEGIN TRAN's name
    QStringList FSavepoints; // lower-case names, oldest first
};

} // namespace sqlstandin
