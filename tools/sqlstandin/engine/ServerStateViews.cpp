// What support staff read about running work: sys.dm_exec_requests (the session's own request and
// every session waiting for a lock, with the session it waits for), sys.dm_exec_connections (each
// client's addresses and protocol), sys.dm_os_sys_info (the
// machine and the server's start), sp_who2, sp_lock over the lock manager, and sp_helptext.
// Statistics the stand-in does not keep (CPU time, reads, a request's start) are left out of the
// views and NULL in sp_who2 rather than invented.
#include "engine/ServerStateViews.h"

#include "Session.h"
#include "SqlError.h"
#include "engine/CatalogPlace.h"
#include "engine/CatalogProcSupport.h"
#include "engine/LockManager.h"
#include "engine/NameResolution.h"
#include "engine/SessionViews.h"

#include <QDateTime>
#include <ctime>
#include <unistd.h>

namespace sqlstandin {

namespace {

// Milliseconds since the machine started, as ms_ticks counts them.
qint64 msTicks() {
    timespec t{};
    clock_gettime(CLOCK_BOOTTIME, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

struct ServerStart {
    QString time = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    qint64 ticks = msTicks();
};

// Taken when the program loads, before the server accepts its first client.
const ServerStart Started;

QString waitResource(const locks::Resource& r) {
    return r.object.isEmpty() ? QStringLiteral("DATABASE: %1 ").arg(r.databaseId)
                              : QStringLiteral("OBJECT: %1:%2:0 ").arg(r.databaseId).arg(r.objectId);
}

std::vector<QVariantList> execRequests(const views::Snapshot& s) {
    std::vector<QVariantList> rows;
    const std::vector<locks::WaitRow> waits = locks::LockManager::instance().waits();
    for (const SessionFacts& f : s.session.catalog().sessions()) {
        const QVariant database = f.databaseId > 0 ? QVariant(f.databaseId) : QVariant();
        if (f.spid == s.session.spid()) {
            rows.push_back({f.spid, 0, QStringLiteral("running"), database, 0, QVariant(), 0, QVariant()});
            continue;
        }
        for (const locks::WaitRow& w : waits)
            if (w.spid == f.spid)
                rows.push_back({f.spid, 0, QStringLiteral("suspended"), database, w.blockedBy,
                                QStringLiteral("LCK_M_") + locks::modeName(w.mode), w.waitedMs,
                                waitResource(w.resource)});
    }
    return rows;
}

std::vector<QVariantList> execConnections(const views::Snapshot& s) {
    std::vector<QVariantList> rows;
    for (const SessionFacts& f : s.session.catalog().sessions())
        rows.push_back({f.spid, f.loginTime, QStringLiteral("TCP"), QStringLiteral("TSQL"),
                        qint64(f.tdsVersion), QStringLiteral("FALSE"), QStringLiteral("SQL"), f.clientAddress,
                        f.clientPort, f.localAddress, f.localPort, f.spid});
    return rows;
}

std::vector<QVariantList> osSysInfo(const views::Snapshot&) {
    const qint64 cpus = std::max(1L, sysconf(_SC_NPROCESSORS_ONLN));
    const qint64 memoryKb = qint64(sysconf(_SC_PHYS_PAGES)) * qint64(sysconf(_SC_PAGESIZE)) / 1024;
    return {{cpus, cpus, memoryKb, cpus, Started.time, Started.ticks, msTicks(), QStringLiteral("AUTO")}};
}

} // namespace

namespace views {

const std::vector<ViewDef>& serverStateViews() {
    static const std::vector<ViewDef> all = {
        {"sys.dm_exec_requests",
         "session_id smallint, request_id int, status nvarchar(30), database_id smallint, "
         "blocking_session_id "
         "smallint, wait_type nvarchar(60), wait_time int, wait_resource nvarchar(256)",
         false, execRequests},
        {"sys.dm_exec_connections",
         "session_id int, connect_time datetime, net_transport nvarchar(40), protocol_type nvarchar(40), "
         "protocol_version int, encrypt_option nvarchar(40), auth_scheme nvarchar(40), client_net_address "
         "varchar(48), client_tcp_port int, local_net_address varchar(48), local_tcp_port int, "
         "most_recent_session_id int",
         false, execConnections},
        {"sys.dm_os_sys_info",
         "cpu_count int, hyperthread_ratio int, physical_memory_kb bigint, scheduler_count int, "
         "sqlserver_start_time datetime, sqlserver_start_time_ms_ticks bigint, ms_ticks bigint, "
         "affinity_type_desc nvarchar(60)",
         false, osSysInfo},
    };
    return all;
}

int blockingSession(int spid) {
    for (const locks::WaitRow& w : locks::LockManager::instance().waits())
        if (w.spid == spid)
            return w.blockedBy;
    return 0;
}

} // namespace views

namespace {

// sp_who2 [@loginame]: sp_who's sessions with the columns of sp_who2.
int spWho2(ProcCall& call) {
    call.runSql(
        QStringLiteral("SELECT CAST(spid AS char(5)) AS SPID, UPPER(status) AS Status, loginame AS Login, "
                       "hostname AS HostName, CASE WHEN blocked = 0 THEN '  .' ELSE CAST(blocked AS "
                       "char(5)) END AS BlkBy, DB_NAME(dbid) AS DBName, cmd AS Command, CAST(NULL AS int) "
                       "AS CPUTime, CAST(NULL AS int) AS DiskIO, CAST(NULL AS varchar(20)) AS LastBatch, "
                       "program_name AS ProgramName, CAST(spid AS char(5)) AS SPID, CAST(0 AS int) AS "
                       "REQUESTID FROM sys.sysprocesses%1 ORDER BY spid")
            .arg(whoFilter(call.args[0].value)));
    return 0;
}

// sp_lock [@spid1 [, @spid2]]: the locks held and awaited, one table lock a row.
int spLock(ProcCall& call) {
    QStringList spids;
    for (const ProcArgument& a : call.args)
        if (!a.value.isNull())
            spids << QString::number(a.value.toInt());
    call.runSql(
        QStringLiteral("SELECT CAST(request_session_id AS smallint) AS spid, CAST(resource_database_id "
                       "AS smallint) AS dbid, CAST(resource_associated_entity_id AS int) AS ObjId, "
                       "CAST(0 AS smallint) AS IndId, CAST('TAB' AS nchar(4)) AS Type, CAST('' AS "
                       "nchar(32)) AS Resource, CAST(request_mode AS nvarchar(8)) AS Mode, "
                       "CAST(request_status AS nvarchar(5)) AS Status FROM sys.dm_tran_locks%1 "
                       "ORDER BY spid")
            .arg(spids.isEmpty()
                     ? QString()
                     : QStringLiteral(" WHERE request_session_id IN (%1)").arg(spids.join(u','))));
    return 0;
}

// sp_helptext @objname: the source of a procedure, view or trigger, a line a row (each line with its
// line break, long lines cut at 255 characters).
int spHelpText(ProcCall& call) {
    const QString name = catalogproc::text(call, 0);
    if (!call.args[1].value.isNull())
        throw err::notSupported(QStringLiteral("sp_helptext with @columnname"));
    const catalogproc::NamedObject named = catalogproc::namedObject(call, name);
    const meta::ObjectRow* o = &named.object;
    if (o->definition.isEmpty() || !(o->type == u"P" || o->type == u"V" || o->type == u"TR"))
        throw SqlError(15197, 16, QStringLiteral("There is no text for object '%1'.").arg(name));
    ResultSet rs = resultWithColumns({{"Text", "nvarchar(255)"}});
    QString rest = o->definition;
    while (!rest.isEmpty()) {
        qsizetype end = rest.indexOf(u'\n');
        end = end < 0 ? rest.size() : end + 1;
        end = std::min<qsizetype>(end, 255);
        rs.rows.push_back({rest.left(end)});
        rest = rest.mid(end);
    }
    catalogproc::sendResult(call, rs);
    return 0;
}

} // namespace

void registerServerStateProcedures() {
    using catalogproc::optional;
    registerSystemProcedure(
        {QStringLiteral("sp_who2"), {optional("@loginame", catalogproc::sysname())}, spWho2});
    registerSystemProcedure(
        {QStringLiteral("sp_lock"),
         {optional("@spid1", TypeSpec(TypeId::Int)), optional("@spid2", TypeSpec(TypeId::Int))},
         spLock});
    registerSystemProcedure({QStringLiteral("sp_helptext"),
                             {catalogproc::required("@objname", catalogproc::nvarchar(776)),
                              optional("@columnname", catalogproc::sysname())},
                             spHelpText});
}

} // namespace sqlstandin
