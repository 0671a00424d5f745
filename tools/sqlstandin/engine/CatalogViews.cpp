// The catalog views' registry, their materialization, and the server-wide views (databases, files,
// traces) that read the server's list of databases rather than a database's metadata.
#include "engine/CatalogViews.h"

#include "DatabaseFiles.h"
#include "Session.h"
#include "engine/CatalogPlace.h"
#include "engine/CatalogTypes.h"
#include "engine/Parser.h"
#include "engine/ServerStateViews.h"
#include "engine/SessionViews.h"
#include "engine/TraceRegistry.h"

namespace sqlstandin::views {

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

int recoveryModelCode(const QString& model) {
    return model == u"FULL" ? 1 : model == u"BULK_LOGGED" ? 2 : 3;
}

int pageVerifyCode(const QString& option) {
    return option == u"NONE" ? 0 : option == u"TORN_PAGE_DETECTION" ? 1 : 2;
}

const QByteArray SaSid("\x01", 1);

std::vector<QVariantList> databases(const Snapshot& s) {
    std::vector<QVariantList> rows;
    for (const DatabaseInfo& d : s.session.catalog().all())
        rows.push_back({d.name,
                        d.id,
                        QVariant(),
                        SaSid,
                        d.createDate,
                        d.compatibilityLevel,
                        QLatin1String(DefaultCollation),
                        userAccessCode(d.userAccess),
                        d.userAccess,
                        0,
                        int(d.autoClose),
                        int(d.autoShrink),
                        stateCode(d.state),
                        d.state,
                        0,
                        0,
                        recoveryModelCode(d.recoveryModel),
                        d.recoveryModel,
                        pageVerifyCode(d.pageVerify),
                        d.pageVerify,
                        1,
                        1,
                        0,
                        0,
                        0,
                        0,
                        QStringLiteral("NOTHING"),
                        0, // row versioning is not offered: ALLOW_SNAPSHOT_ISOLATION stays OFF
                        QStringLiteral("OFF"),
                        0});
    return rows;
}

std::vector<QVariantList> masterFiles(const Snapshot& s) {
    std::vector<QVariantList> rows;
    for (const DatabaseInfo& d : s.session.catalog().all()) {
        rows.push_back({d.id, 1, QVariant(), 0, QStringLiteral("ROWS"), 1, d.logicalData, d.dataPath,
                        stateCode(d.state), d.state, pagesOf(d.dataPath), -1, 8192, 0, 0, 0, 0, 0});
        rows.push_back({d.id, 2, QVariant(), 1, QStringLiteral("LOG"), 0, d.logicalLog, d.logPath,
                        stateCode(d.state), d.state, pagesOf(d.logPath), 268435456, 8192, 0, 0, 0, 0, 0});
    }
    return rows;
}

std::vector<QVariantList> sysDatabases(const Snapshot& s) {
    std::vector<QVariantList> rows;
    for (const DatabaseInfo& d : s.session.catalog().all()) {
        const int status = d.state == u"OFFLINE"     ? 512
                           : d.state == u"SUSPECT"   ? 256
                           : d.state == u"EMERGENCY" ? 32768
                                                     : 65536;
        rows.push_back({d.name, d.id, SaSid, 0, status, 0, d.createDate, d.createDate, 0,
                        d.compatibilityLevel, d.dataPath, 904});
    }
    return rows;
}

std::vector<QVariantList> sysAltFiles(const Snapshot& s) {
    std::vector<QVariantList> rows;
    for (const DatabaseInfo& d : s.session.catalog().all()) {
        rows.push_back({1, 1, pagesOf(d.dataPath), -1, 1024, 2, 0, d.id, d.logicalData, d.dataPath});
        rows.push_back({2, 0, pagesOf(d.logPath), 268435456, 10, 66, 0, d.id, d.logicalLog, d.logPath});
    }
    return rows;
}

// The rows of a view of the files of the database the view was named in.
std::vector<QVariantList> filesOf(const Snapshot& s, std::vector<QVariantList> (*rows)(const DatabaseInfo&)) {
    const auto db = s.session.catalog().findById(s.place.databaseId);
    return db ? rows(*db) : std::vector<QVariantList>{};
}

// sys.traces: the server's trace registry.
std::vector<QVariantList> traces(const Snapshot&) {
    std::vector<QVariantList> rows;
    for (const Row& r : trace::sysTracesRows().rows)
        rows.emplace_back(r.begin(), r.end());
    return rows;
}

struct ParsedColumn {
    QString name, type;
};

std::vector<ParsedColumn> parseColumns(const char* text) {
    std::vector<ParsedColumn> out;
    for (const QString& part : QString::fromLatin1(text).split(QStringLiteral(", "))) {
        const QString p = part.trimmed();
        const int space = p.indexOf(u' ');
        out.push_back({p.left(space), p.mid(space + 1)});
    }
    return out;
}

// The view name without its schema for the old compatibility views ("sysobjects").
bool isOldView(const ViewDef& v) {
    return !QString::fromLatin1(v.name).contains(u'.');
}

const ViewDef* findView(const QString& schema, const QString& object) {
    const QString key = (schema.toLower() + u'.' + object.toLower());
    for (const auto* list : {&serverViews(), &objectViews(), &sessionViews(), &lockViews(),
                             &serverStateViews(), &securityViews()})
        for (const ViewDef& v : *list) {
            const QString name = QString::fromLatin1(v.name);
            if (isOldView(v) ? (object.compare(name, Qt::CaseInsensitive) == 0 &&
                                (schema.isEmpty() || schema.compare(u"dbo", Qt::CaseInsensitive) == 0 ||
                                 schema.compare(u"sys", Qt::CaseInsensitive) == 0))
                             : key == name)
                return &v;
        }
    return nullptr;
}

} // namespace

const meta::ObjectRow* Snapshot::object(int id) const {
    for (const meta::ObjectRow& o : objects)
        if (o.id == id)
            return &o;
    return nullptr;
}

const meta::TableMeta* Snapshot::table(int id) const {
    for (const meta::TableMeta& t : tables)
        if (t.info.objectId == id)
            return &t;
    return nullptr;
}

const std::vector<ViewDef>& serverViews() {
    static const std::vector<ViewDef> all = {
        {"sys.databases",
         "name nvarchar(128), database_id int, source_database_id int, owner_sid varbinary(85), create_date "
         "datetime, compatibility_level tinyint, collation_name nvarchar(128), user_access tinyint, "
         "user_access_desc nvarchar(60), is_read_only bit, is_auto_close_on bit, is_auto_shrink_on bit, "
         "state "
         "tinyint, state_desc nvarchar(60), is_in_standby bit, is_cleanly_shutdown bit, recovery_model "
         "tinyint, "
         "recovery_model_desc nvarchar(60), page_verify_option tinyint, page_verify_option_desc "
         "nvarchar(60), "
         "is_auto_create_stats_on bit, is_auto_update_stats_on bit, is_fulltext_enabled bit, "
         "is_trustworthy_on "
         "bit, is_broker_enabled bit, log_reuse_wait tinyint, log_reuse_wait_desc nvarchar(60), "
         "snapshot_isolation_state tinyint, snapshot_isolation_state_desc nvarchar(60), "
         "is_read_committed_snapshot_on bit",
         false, databases},
        {"sys.master_files",
         "database_id int, file_id int, file_guid uniqueidentifier, type tinyint, type_desc nvarchar(60), "
         "data_space_id int, name nvarchar(128), physical_name nvarchar(260), state tinyint, state_desc "
         "nvarchar(60), size int, max_size int, growth int, is_media_read_only bit, is_read_only bit, "
         "is_sparse "
         "bit, is_percent_growth bit, is_name_reserved bit",
         false, masterFiles},
        {"sys.traces",
         "id int, status int, path nvarchar(260), max_size bigint, stop_time datetime, max_files int, "
         "is_rowset bit, is_rollover bit, is_shutdown bit, is_default bit, buffer_count int, buffer_size "
         "int, "
         "file_position bigint, reader_spid int, start_time datetime, last_event_time datetime, event_count "
         "bigint, dropped_event_count int",
         false, traces},
        {"sys.database_files",
         "file_id int, type tinyint, type_desc nvarchar(60), data_space_id int, name nvarchar(128), "
         "physical_name nvarchar(260), state tinyint, state_desc nvarchar(60), size int, max_size int, "
         "growth "
         "int, is_percent_growth bit, is_read_only bit",
         false, [](const Snapshot& s) { return filesOf(s, databaseFilesRows); }},
        {"sys.dm_db_file_space_usage",
         "database_id smallint, file_id smallint, filegroup_id smallint, total_page_count bigint, "
         "allocated_extent_page_count bigint, unallocated_extent_page_count bigint, "
         "version_store_reserved_page_count bigint, user_object_reserved_page_count bigint, "
         "internal_object_reserved_page_count bigint, mixed_extent_page_count bigint, "
         "modified_extent_page_count bigint",
         false, [](const Snapshot& s) { return filesOf(s, fileSpaceUsageRows); }},
        {"sysdatabases",
         "name nvarchar(128), dbid smallint, sid varbinary(85), mode smallint, status int, status2 int, "
         "crdate "
         "datetime, reserved datetime, category int, cmptlevel tinyint, filename nvarchar(260), version "
         "smallint",
         false, sysDatabases},
        {"sysaltfiles",
         "fileid smallint, groupid smallint, size int, maxsize int, growth int, status int, perf int, dbid "
         "smallint, name nvarchar(128), filename nvarchar(260)",
         false, sysAltFiles},
    };
    return all;
}

bool isCatalogView(const QString& schema, const QString& object) {
    return findView(schema, object) != nullptr;
}

std::optional<TableInfo> materialize(Session& session, const QString& database, const QString& schema,
                                     const QString& object) {
    const ViewDef* def = findView(schema, object);
    if (!def)
        return std::nullopt;
    Snapshot snap{session, placeFor(session, database), {}, {}};
    if (def->needsObjects) {
        snap.objects = meta::objects(snap.place);
        for (const meta::ObjectRow& o : snap.objects)
            if (o.type == u"U")
                if (auto t = meta::loadTableById(snap.place, o.id))
                    snap.tables.push_back(std::move(*t));
    }
    const std::vector<QVariantList> rows = def->rows(snap);

    const QString defName = QString::fromLatin1(def->name);
    TableInfo info;
    info.kind = TableInfo::Kind::CatalogView;
    info.database = snap.place.database;
    info.schema = isOldView(*def) ? QStringLiteral("sys") : defName.section(u'.', 0, 0);
    if (info.schema == u"information_schema")
        info.schema = QStringLiteral("INFORMATION_SCHEMA");
    info.name = defName.section(u'.', -1);
    const QString tempName = QStringLiteral("standin_view_%1_%2").arg(defName).arg(snap.place.databaseId);
    info.sqliteName = QStringLiteral("temp.") + quoteName(tempName);
    info.readOnly = true;
    QStringList ddl;
    for (const ParsedColumn& c : parseColumns(def->columns)) {
        ColumnInfo col;
        col.name = c.name;
        col.type = meta::typeFromText(c.type);
        col.columnId = int(info.columns.size()) + 1;
        info.columns.push_back(col);
        ddl << quoteName(c.name) + u' ' + meta::declaredStorageType(c.type) +
                   (meta::isTextType(col.type) ? QStringLiteral(" COLLATE NOCASE") : QString());
    }
    meta::exec(
        session.db(),
        QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS %1 (%2)").arg(quoteName(tempName), ddl.join(u", ")));
    meta::exec(session.db(), QStringLiteral("DELETE FROM %1").arg(info.sqliteName));
    const QString insert =
        QStringLiteral("INSERT INTO %1 VALUES (%2)")
            .arg(info.sqliteName,
                 QStringList(qsizetype(info.columns.size()), QStringLiteral("?")).join(u','));
    for (const QVariantList& r : rows)
        meta::exec(session.db(), insert, r);
    return info;
}

} // namespace sqlstandin::views
