// sp_statistics and sp_special_columns: a table's indexes (its primary key and unique constraints
// and the indexes made with CREATE INDEX) as SQLStatistics and SQLSpecialColumns read them. The
// stand-in keeps no page counts: PAGES is NULL, as ODBC allows when it is not known.
#include "Session.h"
#include "SqlError.h"
#include "engine/CatalogProcSupport.h"
#include "engine/CatalogProcedures.h"
#include "engine/OdbcTypes.h"
#include "engine/Parser.h"
#include "engine/TableIndexes.h"

namespace sqlstandin::catalogproc {

// The table's indexes: its keys in object order, then the indexes of CREATE INDEX.
std::vector<IndexFacts> indexesOf(const meta::Place& place, const meta::TableMeta& t) {
    std::vector<IndexFacts> out;
    for (const meta::ObjectRow& c : t.constraints)
        if (c.type == u"PK" || c.type == u"UQ")
            out.push_back({c.name, true, c.sqliteText == u"CLUSTERED", c.columns});
    const QString prefix = t.info.name + u'$';
    for (const QVariantList& i : meta::query(
             place.db,
             QStringLiteral("SELECT name, sql FROM %1.sqlite_master WHERE type = 'index' AND tbl_name = ? "
                            "AND sql IS NOT NULL ORDER BY rowid")
                 .arg(quoteName(place.alias)),
             {t.info.name})) {
        IndexFacts f;
        const QString stored = i[0].toString();
        f.name = stored.startsWith(prefix, Qt::CaseInsensitive) ? stored.mid(prefix.size()) : stored;
        f.unique = i[1].toString().startsWith(u"CREATE UNIQUE", Qt::CaseInsensitive);
        for (const QVariantList& c :
             meta::query(place.db, QStringLiteral("SELECT name FROM pragma_index_info(?, ?) ORDER BY seqno"),
                         {stored, place.alias}))
            f.columns << c[0].toString();
        out.push_back(std::move(f));
    }
    return out;
}

namespace {

const char* const Sysname = "nvarchar(128)";

// A one-letter option (upper case) that must be one of two letters; 15251 otherwise.
QString choice(const ProcCall& call, std::size_t index, const char* name, const char (&letters)[3]) {
    const QString value = text(call, index).toUpper();
    if (value != QLatin1Char(letters[0]) && value != QLatin1Char(letters[1]))
        throw SqlError(15251, 16,
                       QStringLiteral("Invalid '%1' specified. It must be '%2' or '%3'.")
                           .arg(QLatin1String(name), QString(QLatin1Char(letters[0])),
                                QString(QLatin1Char(letters[1]))));
    return value;
}

std::optional<meta::TableMeta> userTable(ProcCall& call, const meta::Place& place, const QString& name,
                                         const QString& owner, const QString& qualifier) {
    checkQualifier(call, qualifier);
    if (!ownerMatches(owner, false))
        return std::nullopt;
    auto t = meta::loadTable(place, name);
    if (!t || t->info.kind == TableInfo::Kind::View || t->sqliteView)
        return std::nullopt;
    return t;
}

enum StatisticsArg { SName, SOwner, SQualifier, SIndex, SUnique, SAccuracy };

int spStatistics(ProcCall& call) {
    ResultSet rs = resultWithColumns({{"TABLE_QUALIFIER", Sysname},
                                      {"TABLE_OWNER", Sysname},
                                      {"TABLE_NAME", Sysname},
                                      {"NON_UNIQUE", "smallint"},
                                      {"INDEX_QUALIFIER", Sysname},
                                      {"INDEX_NAME", Sysname},
                                      {"TYPE", "smallint"},
                                      {"SEQ_IN_INDEX", "smallint"},
                                      {"COLUMN_NAME", Sysname},
                                      {"COLLATION", "char(1)"},
                                      {"CARDINALITY", "int"},
                                      {"PAGES", "int"},
                                      {"FILTER_CONDITION", "varchar(128)"}});
    const QString unique = choice(call, SUnique, "is_unique", "YN");
    choice(call, SAccuracy, "accuracy", "QE");
    const meta::Place place = currentPlace(call);
    const auto table = userTable(call, place, text(call, SName), text(call, SOwner), text(call, SQualifier));
    if (table) {
        const qint64 rows =
            meta::query(place.db, QStringLiteral("SELECT COUNT(*) FROM %1").arg(table->info.sqliteName))
                .front()[0]
                .toLongLong();
        const QString database = call.session.database(), name = table->info.name;
        rs.rows.push_back({database, QStringLiteral("dbo"), name, QVariant(), QVariant(), QVariant(), 0,
                           QVariant(), QVariant(), QVariant(), rows, QVariant(), QVariant()});
        for (const IndexFacts& i : indexesOf(place, *table)) {
            if ((unique == u"Y" && !i.unique) || !nameMatches(i.name, text(call, SIndex), true))
                continue;
            for (int c = 0; c < i.columns.size(); ++c)
                rs.rows.push_back({database, QStringLiteral("dbo"), name, int(!i.unique), name, i.name,
                                   i.clustered ? 1 : 3, c + 1, i.columns[c], QStringLiteral("A"), rows,
                                   QVariant(), QVariant()});
        }
    }
    sortRows(rs.rows, {3, 6, 5, 7});
    sendResult(call, rs);
    return 0;
}

enum SpecialArg { XName, XOwner, XQualifier, XColType, XScope, XNullable, XOdbcVer };

// The best row identifier: the primary key, else the unique constraint or index with the fewest
// columns (none with a nullable column when `noNulls`).
const IndexFacts* bestRowId(const std::vector<IndexFacts>& indexes, const meta::TableMeta& t, bool noNulls) {
    auto hasNullable = [&](const IndexFacts& i) {
        for (const QString& name : i.columns)
            for (const meta::ColumnMeta& c : t.columns)
                if (c.info.name.compare(name, Qt::CaseInsensitive) == 0 && c.info.nullable)
                    return true;
        return false;
    };
    const IndexFacts* best = nullptr;
    for (const meta::ObjectRow& c : t.constraints)
        if (c.type == u"PK")
            for (const IndexFacts& i : indexes)
                if (i.name == c.name)
                    return &i;
    for (const IndexFacts& i : indexes)
        if (i.unique && !(noNulls && hasNullable(i)) && (!best || i.columns.size() < best->columns.size()))
            best = &i;
    return best;
}

int spSpecialColumns(ProcCall& call) {
    ResultSet rs = resultWithColumns({{"SCOPE", "smallint"},
                                      {"COLUMN_NAME", Sysname},
                                      {"DATA_TYPE", "smallint"},
                                      {"TYPE_NAME", Sysname},
                                      {"PRECISION", "int"},
                                      {"LENGTH", "int"},
                                      {"SCALE", "smallint"},
                                      {"PSEUDO_COLUMN", "smallint"}});
    const QString colType = choice(call, XColType, "col_type", "RV");
    choice(call, XScope, "scope", "CT");
    const QString nulls = choice(call, XNullable, "nullable", "UO");
    const meta::Place place = currentPlace(call);
    const auto table = userTable(call, place, text(call, XName), text(call, XOwner), text(call, XQualifier));
    // 'V', the columns a change updates by itself, are rowversion columns: this server has none.
    if (table && colType == u"R") {
        const std::vector<IndexFacts> indexes = indexesOf(place, *table);
        if (const IndexFacts* key = bestRowId(indexes, *table, nulls == u"O"))
            for (const QString& name : key->columns)
                for (const meta::ColumnMeta& c : table->columns)
                    if (c.info.name.compare(name, Qt::CaseInsensitive) == 0) {
                        const odbc::ColumnType ty =
                            odbc::describeColumn(c.info.type, c.declaredType, c.info.identity,
                                                 c.info.nullable, int(number(call, XOdbcVer, 2)));
                        rs.rows.push_back(
                            {0, c.info.name, ty.dataType, ty.typeName, ty.precision, ty.length, ty.scale, 1});
                    }
    }
    sendResult(call, rs);
    return 0;
}

SqlValue letter(const char* c) {
    return SqlValue::ofString(QLatin1String(c), false);
}

} // namespace

void registerIndexProcedures() {
    const TypeSpec char1(TypeId::Char, 1);
    registerSystemProcedure(
        {QStringLiteral("sp_statistics"),
         {required("@table_name", sysname()), optional("@table_owner", sysname()),
          optional("@table_qualifier", sysname()),
          optional("@index_name", sysname(), SqlValue::ofString(QStringLiteral("%"))),
          optional("@is_unique", char1, letter("N")), optional("@accuracy", char1, letter("Q"))},
         spStatistics});
    registerSystemProcedure(
        {QStringLiteral("sp_special_columns"),
         {required("@table_name", sysname()), optional("@table_owner", sysname()),
          optional("@qualifier", sysname()), optional("@col_type", char1, letter("R")),
          optional("@scope", char1, letter("T")), optional("@nullable", char1, letter("U")),
          optional("@ODBCVer", TypeSpec(TypeId::Int), SqlValue::ofInt(2))},
         spSpecialColumns});
}

} // namespace sqlstandin::catalogproc
