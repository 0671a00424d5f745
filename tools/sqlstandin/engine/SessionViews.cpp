// The server's session lists: sys.dm_exec_sessions and the old sysprocesses, made from the login
// facts every connection registers (who, from which host and program), and sp_who over them. Only
// client sessions are listed; the stand-in has no system sessions.
#include "engine/SessionViews.h"
#include "Session.h"
#include "engine/CatalogViews.h"
#include "engine/ServerStateViews.h"
#include "engine/SystemProcedures.h"

namespace sqlstandin {
namespace views {
namespace {

bool isOwn(const Snapshot& s, const SessionFacts& f) {
    return f.spid == s.session.spid();
}

// The database id, or NULL before a session entered one.
QVariant databaseId(const SessionFacts& f) {
    return f.databaseId > 0 ? QVariant(f.databaseId) : QVariant();
}

std::vector<QVariantList> execSessions(const Snapshot& s) {
    std::vector<QVariantList> rows;
    for (const SessionFacts& f : s.session.catalog().sessions())
        rows.push_back({f.spid, f.loginTime, f.hostName, f.programName, qint64(f.hostProcessId),
                        f.clientInterface, f.loginName,
                        isOwn(s, f) ? QStringLiteral("running") : QStringLiteral("sleeping"), true,
                        f.loginName, databaseId(f)});
    return rows;
}

std::vector<QVariantList> sysProcesses(const Snapshot& s) {
    std::vector<QVariantList> rows;
    for (const SessionFacts& f : s.session.catalog().sessions()) {
        const int blocked = blockingSession(f.spid);
        rows.push_back({f.spid, blocked, f.databaseId, f.loginTime, 0,
                        isOwn(s, f)   ? QStringLiteral("runnable")
                        : blocked > 0 ? QStringLiteral("suspended")
                                      : QStringLiteral("sleeping"),
                        f.hostName, f.programName, QString::number(f.hostProcessId),
                        isOwn(s, f) ? QStringLiteral("SELECT") : QStringLiteral("AWAITING COMMAND"),
                        f.loginName});
    }
    return rows;
}

} // namespace

const std::vector<ViewDef>& sessionViews() {
    static const std::vector<ViewDef> all = {
        {"sys.dm_exec_sessions",
         "session_id smallint, login_time datetime, host_name nvarchar(128), program_name nvarchar(128), "
         "host_process_id int, client_interface_name nvarchar(32), login_name nvarchar(128), status "
         "nvarchar(30), is_user_process bit, original_login_name nvarchar(128), database_id smallint",
         false, execSessions},
        {"sysprocesses",
         "spid smallint, blocked smallint, dbid smallint, login_time datetime, ecid smallint, status "
         "nchar(30), hostname nchar(128), program_name nchar(128), hostprocess nchar(10), cmd nchar(16), "
         "loginame nchar(128)",
         false, sysProcesses},
    };
    return all;
}

} // namespace views

QString whoFilter(const SqlValue& filter) {
    QString where;
    if (!filter.isNull()) {
        const QString text = filter.toText().trimmed();
        bool isNumber = false;
        const int spid = text.toInt(&isNumber);
        if (isNumber)
            where = QStringLiteral(" WHERE spid = %1").arg(spid);
        else if (text.compare(QLatin1String("active"), Qt::CaseInsensitive) == 0)
            where = QStringLiteral(" WHERE status <> 'sleeping'");
        else
            where = QStringLiteral(" WHERE loginame = N'%1'")
                        .arg(QString(text).replace(u'\'', QStringLiteral("''")));
    }
    return where;
}

namespace {

// sp_who [@loginame]: every session, or those of one login, one session id, or 'active' (those
// not waiting for a command).
int spWho(ProcCall& call) {
    call.runSql(
        QStringLiteral("SELECT spid, ecid, status, loginame, hostname, CAST(blocked AS char(5)) AS blk, "
                       "DB_NAME(dbid) AS dbname, cmd, CAST(0 AS int) AS request_id "
                       "FROM sys.sysprocesses%1 ORDER BY spid")
            .arg(whoFilter(call.args[0].value)));
    return 0;
}

} // namespace

void registerSessionProcedures() {
    registerSystemProcedure({QStringLiteral("sp_who"),
                             {ProcParameter{QStringLiteral("@loginame"), TypeSpec(TypeId::NVarChar, 128),
                                            false, SqlValue::null(TypeSpec(TypeId::NVarChar, 128))}},
                             spWho});
}

} // namespace sqlstandin
