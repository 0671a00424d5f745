#include "engine/Transactions.h"

#include "Session.h"
#include "SqlError.h"
#include "engine/OpenTransactions.h"
#include "engine/Parser.h"

#include <sqlite3.h>

namespace sqlstandin {

namespace {

QString savepointName(const QString& name) {
    // Apart from the query engine's own savepoints, and quoted: a T-SQL name may be any word.
    return quoteName(QStringLiteral("tsql_save_") + name.toLower());
}

} // namespace

int Transactions::count() const {
    return FSession.state().tranCount;
}

void Transactions::exec(const QString& sql) {
    char* msg = nullptr;
    if (sqlite3_exec(FSession.db(), sql.toUtf8().constData(), nullptr, nullptr, &msg) == SQLITE_OK)
        return;
    const QString error = QString::fromUtf8(msg ? msg : "unknown error");
    sqlite3_free(msg);
    throw SqlError(3999, 16, QStringLiteral("The transaction could not be changed: %1").arg(error));
}

void Transactions::begin(const QString& name) {
    SessionState& st = FSession.state();
    if (st.tranCount == 0) {
        exec(QStringLiteral("BEGIN"));
        FName = name.toLower();
        FSavepoints.clear();
        st.transactionDoomed = false;
        opentran::begun(FSession.spid(), !name.isEmpty()           ? name
                                         : st.implicitTransactions ? QStringLiteral("implicit_transaction")
                                                                   : QStringLiteral("user_transaction"));
    }
    ++st.tranCount;
}

void Transactions::commit() {
    SessionState& st = FSession.state();
    if (st.tranCount == 0)
        throw SqlError(
            3902, 16,
            QStringLiteral("The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION."));
    if (st.transactionDoomed)
        throw SqlError(
            3930, 16,
            QStringLiteral("The current transaction cannot be committed and cannot support operations "
                           "that write to the log file. Roll back the transaction."));
    if (st.tranCount == 1) {
        exec(QStringLiteral("COMMIT"));
        FSavepoints.clear();
        FName.clear();
        opentran::ended(FSession.spid());
    }
    --st.tranCount;
}

void Transactions::rollback(const QString& name) {
    SessionState& st = FSession.state();
    if (st.tranCount == 0)
        throw SqlError(
            3903, 16,
            QStringLiteral("The ROLLBACK TRANSACTION request has no corresponding BEGIN TRANSACTION."));
    const QString key = name.toLower();
    if (!key.isEmpty() && key != FName) {
        const qsizetype at = FSavepoints.lastIndexOf(key);
        if (at < 0)
            throw SqlError(
                6401, 16,
                QStringLiteral("Cannot roll back %1. No transaction or savepoint of that name was found.")
                    .arg(name));
        if (st.transactionDoomed)
            throw SqlError(
                3931, 16,
                QStringLiteral("The current transaction cannot be committed and cannot be rolled back "
                               "to a savepoint. Roll back the entire transaction."));
        exec(QStringLiteral("ROLLBACK TO %1").arg(savepointName(key)));
        FSavepoints.erase(FSavepoints.begin() + at + 1, FSavepoints.end());
        return;
    }
    rollbackAll();
}

void Transactions::rollbackAll() {
    SessionState& st = FSession.state();
    if (sqlite3_get_autocommit(FSession.db()) == 0)
        exec(QStringLiteral("ROLLBACK"));
    st.tranCount = 0;
    st.transactionDoomed = false;
    FSavepoints.clear();
    FName.clear();
    opentran::ended(FSession.spid());
}

void Transactions::save(const QString& name) {
    if (FSession.state().tranCount == 0)
        throw SqlError(628, 16,
                       QStringLiteral("Cannot issue SAVE TRANSACTION when there is no active transaction."));
    if (FSession.state().transactionDoomed)
        throw SqlError(3931, 16,
                       QStringLiteral("The current transaction cannot be committed and cannot be rolled back "
                                      "to a savepoint. Roll back the entire transaction."));
    exec(QStringLiteral("SAVEPOINT %1").arg(savepointName(name)));
    FSavepoints << name.toLower();
}

int Transactions::xactState() const {
    const SessionState& st = FSession.state();
    return st.tranCount == 0 ? 0 : st.transactionDoomed ? -1 : 1;
}

void Transactions::doom() {
    if (FSession.state().tranCount > 0)
        FSession.state().transactionDoomed = true;
}

} // namespace sqlstandin
