// sp_spaceused: the space of the current database (its size, the unallocated part, and what its
// objects reserve) or of one table (rows, reserved, data, index size, unused), in SQL Server's
// text forms ("16.00 MB", "152 KB"). A table's pages are SQLite's own (dbstat): the pages of its
// b-tree are its data, those of its indexes (primary and unique keys included) its index size.
// SQLite gives a b-tree its pages one at a time, so a table reserves no page beyond those it uses
// and its unused space is 0 KB; a table without rows reserves nothing, as on SQL Server.
#include "engine/SupportProcedures.h"

#include "DatabaseFiles.h"
#include "Session.h"
#include "SqlError.h"
#include "engine/CatalogPlace.h"
#include "engine/CatalogProcSupport.h"
#include "engine/NameResolution.h"

#include <algorithm>

namespace sqlstandin {

namespace {

const char* const Sysname = "nvarchar(128)";
const char* const Amount = "varchar(18)";

struct BtreeSpace {
    qint64 dataKb = 0;
    qint64 indexKb = 0;
};

// "152 KB" as ltrim(str(n, 15, 0)) + ' KB'.
QString kbText(qint64 kb) {
    return QStringLiteral("%1 KB").arg(kb);
}

// "16.00 MB" as ltrim(str(pages * 8192 / 1048576, 15, 2)) + ' MB'.
QString mbText(qint64 pages) {
    return QStringLiteral("%1 MB").arg(double(pages) * 8.0 / 1024.0, 0, 'f', 2);
}

// The KB of the b-trees of the schema; `table` empty: every b-tree, else the table's own and its
// indexes'. A b-tree without a cell (an empty table or index) counts nothing.
BtreeSpace btreeSpace(const meta::Place& place, const QString& table) {
    const QString sql =
        QStringLiteral("SELECT s.type, SUM(d.pgsize), SUM(d.ncell) FROM dbstat AS d JOIN %1 AS s "
                       "ON s.name = d.name WHERE d.schema = ?1 %2 GROUP BY d.name, s.type")
            .arg(place.qualify(QStringLiteral("sqlite_schema")),
                 table.isEmpty() ? QString() : QStringLiteral("AND s.tbl_name = ?2"));
    QVariantList args{place.alias};
    if (!table.isEmpty())
        args << table;
    BtreeSpace space;
    for (const QVariantList& row : meta::query(place.db, sql, args)) {
        if (row[2].toLongLong() == 0)
            continue;
        const qint64 kb = row[1].toLongLong() / 1024;
        (row[0].toString() == u"index" ? space.indexKb : space.dataKb) += kb;
    }
    return space;
}

// The sqlite_schema name of the table's b-tree ("Customer" for "db_5"."Customer").
QString btreeName(const TableInfo& t) {
    const qsizetype dot = t.sqliteName.lastIndexOf(QLatin1String("\"."));
    QString name = dot < 0 ? t.sqliteName : t.sqliteName.mid(dot + 2);
    if (name.startsWith(u'"') && name.endsWith(u'"'))
        name = name.mid(1, name.size() - 2).replace(QLatin1String("\"\""), QLatin1String("\""));
    return name;
}

void tableSpace(ProcCall& call, const QString& objname) {
    const catalogproc::NamedObject named = catalogproc::namedObject(call, objname);
    const meta::Place& place = named.place;
    const meta::ObjectRow* o = &named.object;
    if (o->type == u"V") // an indexed view has space on SQL Server; this server has none
        throw err::notSupported(QStringLiteral("sp_spaceused of a view"));
    const auto t = o->type == u"U" ? meta::loadTableById(place, o->id) : std::nullopt;
    if (!t)
        throw SqlError(15234, 16, QStringLiteral("Objects of this type have no space allocated."));
    const qint64 rows =
        meta::query(place.db, QStringLiteral("SELECT COUNT(*) FROM %1").arg(t->info.sqliteName))
            .front()
            .front()
            .toLongLong();
    const BtreeSpace space = btreeSpace(place, btreeName(t->info));
    ResultSet rs = resultWithColumns({{"name", Sysname},
                                      {"rows", "char(20)"},
                                      {"reserved", Amount},
                                      {"data", Amount},
                                      {"index_size", Amount},
                                      {"unused", Amount}});
    rs.rows.push_back({t->info.name, QString::number(rows).leftJustified(20),
                       kbText(space.dataKb + space.indexKb), kbText(space.dataKb), kbText(space.indexKb),
                       kbText(0)});
    catalogproc::sendResult(call, rs);
}

void databaseSpace(ProcCall& call, bool oneResultSet) {
    const meta::Place place = catalogproc::currentPlace(call);
    const auto db = call.session.catalog().find(place.database);
    if (!db)
        throw err::databaseDoesNotExist(place.database);
    const FileSpace data = dataFileSpace(*db), log = logFileSpace(*db);
    const BtreeSpace space = btreeSpace(place, QString());
    const qint64 reservedKb = data.usedPages * 8;
    const qint64 unusedKb = std::max<qint64>(0, reservedKb - space.dataKb - space.indexKb);
    const Row size{db->name, mbText(data.totalPages + log.totalPages),
                   mbText(std::max<qint64>(0, data.totalPages - data.usedPages))};
    const Row usage{kbText(reservedKb), kbText(space.dataKb), kbText(space.indexKb), kbText(unusedKb)};
    if (oneResultSet) {
        ResultSet rs = resultWithColumns({{"database_name", Sysname},
                                          {"database_size", Amount},
                                          {"unallocated space", Amount},
                                          {"reserved", Amount},
                                          {"data", Amount},
                                          {"index_size", Amount},
                                          {"unused", Amount}});
        Row both = size;
        both.insert(both.end(), usage.begin(), usage.end());
        rs.rows.push_back(both);
        catalogproc::sendResult(call, rs);
        return;
    }
    ResultSet first = resultWithColumns(
        {{"database_name", Sysname}, {"database_size", Amount}, {"unallocated space", Amount}});
    first.rows.push_back(size);
    catalogproc::sendResult(call, first);
    ResultSet second = resultWithColumns(
        {{"reserved", Amount}, {"data", Amount}, {"index_size", Amount}, {"unused", Amount}});
    second.rows.push_back(usage);
    catalogproc::sendResult(call, second);
}

int spSpaceUsed(ProcCall& call) {
    const QString objname = catalogproc::text(call, 0);
    const QString updateUsage = catalogproc::text(call, 1);
    const QString mode = catalogproc::text(call, 2);
    if (!updateUsage.isNull() && updateUsage.compare(u"true", Qt::CaseInsensitive) != 0 &&
        updateUsage.compare(u"false", Qt::CaseInsensitive) != 0)
        throw SqlError(
            15143, 16,
            QStringLiteral("'%1' is not a valid option for the @updateusage parameter. Enter either "
                           "'true' or 'false'.")
                .arg(updateUsage.toLower()));
    const QString modeKey = mode.isNull() ? QStringLiteral("all") : mode.toLower();
    if (modeKey != u"all" && modeKey != u"local_only" && modeKey != u"remote_only")
        throw SqlError(14822, 16,
                       QStringLiteral("'%1' is not a valid option for the @mode parameter. Enter  'ALL', "
                                      "'LOCAL_ONLY' or 'REMOTE_ONLY'.")
                           .arg(mode));
    // No table is stretched to a remote part: LOCAL_ONLY is everything.
    if (modeKey == u"remote_only")
        throw SqlError(
            14821, 16,
            QStringLiteral("Cannot execute in REMOTE_ONLY mode since remote part does not exist or is "
                           "invalid for this operation."),
            objname.isNull() ? 1 : 2);
    if (catalogproc::number(call, 4, 0) != 0)
        throw err::notSupported(QStringLiteral("sp_spaceused with @include_total_xtp_storage = 1"));
    const bool oneResultSet = catalogproc::number(call, 3, 0) != 0;
    if (!objname.isNull()) {
        if (oneResultSet)
            throw err::notSupported(QStringLiteral("sp_spaceused with @objname and @oneresultset = 1"));
        tableSpace(call, objname);
    } else {
        databaseSpace(call, oneResultSet);
    }
    return 0;
}

} // namespace

void registerSpaceUsed() {
    using catalogproc::optional;
    const TypeSpec text = catalogproc::nvarchar(776);
    registerSystemProcedure(
        {QStringLiteral("sp_spaceused"),
         {optional("@objname", text), optional("@updateusage", catalogproc::nvarchar(5)),
          optional("@mode", catalogproc::nvarchar(11)), optional("@oneresultset", TypeSpec(TypeId::Bit)),
          optional("@include_total_xtp_storage", TypeSpec(TypeId::Bit))},
         spSpaceUsed});
}

} // namespace sqlstandin
