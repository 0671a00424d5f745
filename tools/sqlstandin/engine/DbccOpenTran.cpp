// DBCC OPENTRAN: the oldest active transaction of a database, that is, one that has changed data
// in it (a transaction that has only read has written nothing to the log and is not listed). The
// stand-in lets one transaction at a time write to a database (its writer lock), so the oldest
// active transaction is the one holding that lock. Its LSN is a number of the stand-in's own: the
// log file is a placeholder that records nothing.
#include "engine/SupportProcedures.h"

#include "AdminStatements.h"
#include "Session.h"
#include "SqlError.h"
#include "StatementCursor.h"
#include "engine/LockManager.h"
#include "engine/OpenTransactions.h"

namespace sqlstandin {

namespace {

void message(Session& s, int number, const QString& text, int line) {
    s.output()->message(ServerMessage{number, 1, 0, text, QString(), line});
}

// The open transaction of the session that holds the database's writer lock, if any.
std::optional<opentran::OpenTransaction> oldestActive(const DatabaseInfo& db) {
    const locks::Resource writer{db.name, db.id, QString(), 0};
    for (const int spid : locks::LockManager::instance().holders(writer))
        if (auto t = opentran::of(spid))
            return t;
    return std::nullopt;
}

} // namespace

void dbccOpenTran(Session& s, StatementCursor& c, int line) {
    QString name = s.database();
    if (c.accept("(")) {
        if (c.peek().kind == SqlToken::Number) {
            const int id = c.value().toInt();
            if (id != 0) {
                const auto byId = s.catalog().findById(id);
                name = byId ? byId->name : QString::number(id);
            }
        } else if (!c.isOp(")")) {
            name = c.name();
        }
        c.expect(")");
    }
    const DbccWithOptions options = readDbccWithOptions(c);
    const bool tableResults = options.tableResults, noInfo = options.noInfo;
    const DatabaseInfo db = dbccDatabase(s, name);
    const auto t = oldestActive(db);
    const QString sid = QStringLiteral("0x01"); // the server login's; a SQL login's own SID is not looked up
    if (!t) {
        if (!noInfo)
            message(s, 7969, QStringLiteral("No active open transactions."), line);
    } else if (tableResults) {
        ResultSet rs =
            resultWithColumns({{"Transaction Property", "varchar(25)"}, {"Value", "nvarchar(128)"}});
        rs.rows = {{QStringLiteral("OLDACT_SPID"), QString::number(t->spid)},
                   {QStringLiteral("OLDACT_UID"), QStringLiteral("-1")},
                   {QStringLiteral("OLDACT_NAME"), t->name},
                   {QStringLiteral("OLDACT_LSN"), opentran::lsnText(*t)},
                   {QStringLiteral("OLDACT_STARTTIME"), opentran::startText(t->started)},
                   {QStringLiteral("OLDACT_SID"), sid}};
        s.output()->resultSet(rs);
        s.output()->statementDone(s.state().noCount ? done::Final : done::Count, curcmd::Select,
                                  rs.rows.size());
    } else if (!noInfo) {
        const std::pair<int, QString> lines[] = {
            {7968, QStringLiteral("Transaction information for database '%1'.").arg(db.name)},
            {7970, QStringLiteral("Oldest active transaction:")},
            {7971, QStringLiteral("SPID (server process ID): %1").arg(t->spid)},
            {7972, QStringLiteral("UID (user ID) : -1")},
            {7974, QStringLiteral("Name          : %1").arg(t->name)},
            {7975, QStringLiteral("LSN           : %1").arg(opentran::lsnText(*t))},
            {7977, QStringLiteral("Start time    : %1").arg(opentran::startText(t->started))},
            {7978, QStringLiteral("SID           : %1").arg(sid)},
        };
        for (const auto& [number, text] : lines)
            message(s, number, text, line);
    }
    if (!noInfo)
        message(
            s, 2528,
            QStringLiteral("DBCC execution completed. If DBCC printed error messages, contact your system "
                           "administrator."),
            line);
    if (!tableResults || !t)
        s.output()->statementDone(0, curcmd::Other, 0);
}

} // namespace sqlstandin
