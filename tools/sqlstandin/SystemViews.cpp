// The catalog views the tools read, as temp tables refreshed before each statement that uses
// them: sys.databases, sys.master_files, master..sysdatabases, sysaltfiles, sys.tables,
// sys.objects, sys.triggers.
#include "SqlError.h"
#include "Statements.h"

#include <sqlite3.h>

namespace sqlstandin {

namespace {

int stateCode(const QString& state) {
    static const char* const states[] = {"ONLINE",  "RESTORING", "RECOVERING", "RECOVERY_PENDING",
                                         "SUSPECT", "EMERGENCY", "OFFLINE"};
    for (int i = 0; i < int(std::size(states)); ++i)
        if (state == QLatin1String(states[i]))
            return i;
    return 0;
}

int userAccessCode(const QString& access) {
    return access == u"SINGLE_USER" ? 1 : access == u"RESTRICTED_USER" ? 2 : 0;
}

void exec(Session& s, const QString& sql) {
    char* msg = nullptr;
    if (sqlite3_exec(s.db(), sql.toUtf8().constData(), nullptr, nullptr, &msg) != SQLITE_OK) {
        const QString text = QString::fromUtf8(msg);
        sqlite3_free(msg);
        throw SqlError(50000, 16, QStringLiteral("catalog view: %1").arg(text));
    }
}

void fill(Session& s, const QString& table, const QString& columns,
          const std::vector<std::vector<QVariant>>& rows) {
    exec(s, QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS %1 (%2)").arg(table, columns));
    exec(s, QStringLiteral("DELETE FROM temp.%1").arg(table));
    if (rows.empty())
        return;
    QString marks;
    for (std::size_t i = 0; i < rows[0].size(); ++i)
        marks += i ? QStringLiteral(",?") : QStringLiteral("?");
    SqliteStatement st(s.db(), QStringLiteral("INSERT INTO temp.%1 VALUES (%2)").arg(table, marks));
    for (const auto& r : rows) {
        for (std::size_t i = 0; i < r.size(); ++i)
            st.bind(int(i) + 1, r[i]);
        st.step();
        st.reset();
    }
}

void fillDatabases(Session& s) {
    std::vector<std::vector<QVariant>> rows;
    for (const DatabaseInfo& d : s.catalog().all())
        rows.push_back({d.name, d.id, QStringLiteral("0x01"), d.createDate, d.compatibilityLevel,
                        QStringLiteral("SQL_Latin1_General_CP1_CI_AS"), userAccessCode(d.userAccess),
                        d.userAccess, 0, stateCode(d.state), d.state,
                        d.recoveryModel == u"FULL"          ? 1
                        : d.recoveryModel == u"BULK_LOGGED" ? 2
                                                            : 3,
                        d.recoveryModel, d.owner});
    fill(s, QStringLiteral("sys_databases"),
         QStringLiteral(
             "name nvarchar(128), database_id int, owner_sid nvarchar(85), create_date datetime, "
             "compatibility_level tinyint, collation_name nvarchar(128), user_access tinyint, "
             "user_access_desc nvarchar(60), is_read_only bit, state tinyint, state_desc nvarchar(60), "
             "recovery_model tinyint, recovery_model_desc nvarchar(60), owner_name nvarchar(128)"),
         rows);
}

void fillMasterFiles(Session& s) {
    std::vector<std::vector<QVariant>> rows;
    for (const DatabaseInfo& d : s.catalog().all()) {
        rows.push_back({d.id, 1, 0, QStringLiteral("ROWS"), 1, d.logicalData, d.dataPath, stateCode(d.state),
                        d.state, pagesOf(d.dataPath), -1, 8192, 0});
        rows.push_back({d.id, 2, 1, QStringLiteral("LOG"), 0, d.logicalLog, d.logPath, stateCode(d.state),
                        d.state, pagesOf(d.logPath), 268435456, 8192, 0});
    }
    fill(s, QStringLiteral("sys_master_files"),
         QStringLiteral(
             "database_id int, file_id int, type tinyint, type_desc nvarchar(60), data_space_id int, "
             "name nvarchar(128), physical_name nvarchar(260), state tinyint, state_desc nvarchar(60), "
             "size int, max_size int, growth int, is_percent_growth bit"),
         rows);
}

void fillSysDatabases(Session& s) {
    std::vector<std::vector<QVariant>> rows;
    for (const DatabaseInfo& d : s.catalog().all()) {
        const int status = d.state == u"OFFLINE"     ? 512
                           : d.state == u"SUSPECT"   ? 256
                           : d.state == u"EMERGENCY" ? 32768
                                                     : 65536;
        rows.push_back({d.name, d.id, QStringLiteral("0x01"), 0, status, 0, d.createDate, d.createDate, 0,
                        d.compatibilityLevel, d.dataPath, 904});
    }
    fill(s, QStringLiteral("sysdatabases"),
         QStringLiteral(
             "name nvarchar(128), dbid smallint, sid nvarchar(85), mode smallint, status int, status2 int, "
             "crdate datetime, reserved datetime, category int, cmptlevel tinyint, filename nvarchar(260), "
             "version smallint"),
         rows);
}

void fillSysAltFiles(Session& s) {
    std::vector<std::vector<QVariant>> rows;
    for (const DatabaseInfo& d : s.catalog().all()) {
        rows.push_back({1, 1, pagesOf(d.dataPath), -1, 1024, 2, 0, d.id, d.logicalData, d.dataPath});
        rows.push_back({2, 0, pagesOf(d.logPath), 268435456, 10, 66, 0, d.id, d.logicalLog, d.logPath});
    }
    fill(s, QStringLiteral("sysaltfiles"),
         QStringLiteral(
             "fileid smallint, groupid smallint, size int, maxsize int, growth int, status int, perf int, "
             "dbid smallint, name nvarchar(128), filename nvarchar(260)"),
         rows);
}

void fillObjects(Session& s, const QString& view) {
    std::vector<std::vector<QVariant>> rows;
    const bool triggersOnly = view == u"sys_triggers";
    if (!triggersOnly) {
        SqliteStatement st(s.db(),
                           QStringLiteral("SELECT rowid, name, type, tbl_name FROM main.sqlite_master "
                                          "WHERE type IN ('table', 'view') AND name NOT LIKE 'sqlite_%' "
                                          "AND name NOT LIKE 'standin_%'"));
        while (st.step()) {
            const bool table = st.textAt(2) == u"table";
            if (view == u"sys_tables" && !table)
                continue;
            rows.push_back({st.textAt(1), 1000 + st.intAt(0), 1,
                            table ? QStringLiteral("U") : QStringLiteral("V"),
                            table ? QStringLiteral("USER_TABLE") : QStringLiteral("VIEW"), QVariant(), 0});
        }
    }
    if (view != u"sys_tables") {
        // Triggers as the T-SQL side knows them (each may be several SQLite triggers).
        SqliteStatement st(s.db(),
                           QStringLiteral("SELECT t.rowid, t.name, t.table_name, t.enabled, m.rowid FROM "
                                          "main.standin_triggers t LEFT JOIN main.sqlite_master m "
                                          "ON m.type = 'table' AND lower(m.name) = lower(t.table_name)"));
        while (st.ok() && st.step())
            rows.push_back({st.textAt(1), 100000 + st.intAt(0), 1, QStringLiteral("TR"),
                            QStringLiteral("SQL_TRIGGER"), 1000 + st.intAt(4), st.intAt(3) ? 0 : 1});
    }
    fill(s, view,
         QStringLiteral(
             "name nvarchar(128), object_id int, schema_id int, type nvarchar(2), type_desc nvarchar(60), "
             "parent_id int, is_disabled bit"),
         rows);
}

} // namespace

void refreshSystemViews(Session& session, const std::set<QString>& views) {
    for (const QString& v : views) {
        if (v == u"sys_databases")
            fillDatabases(session);
        else if (v == u"sys_master_files")
            fillMasterFiles(session);
        else if (v == u"sysdatabases")
            fillSysDatabases(session);
        else if (v == u"sysaltfiles")
            fillSysAltFiles(session);
        else if (v == u"sys_tables" || v == u"sys_objects" || v == u"sysobjects" || v == u"sys_triggers")
            fillObjects(session, v);
        else
            throw err::invalidObject(v);
    }
}

} // namespace sqlstandin
