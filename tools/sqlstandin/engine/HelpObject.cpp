// sp_help [@objname]: without a name the objects of the current database and its user-defined
// types (none: this server has no CREATE TYPE); with the name of a table, its description in
// SQL Server's result sets: the object, its columns, identity, rowguidcol and filegroup, then
// sp_helpindex's and sp_helpconstraint's output and the schema-bound views that reference it.
// Constraints and triggers get the object's row alone, as on SQL Server. Views and procedures
// (whose column and parameter lists this server does not keep apart from their text), data
// types and catalog views are refused. Blank PRINT lines separate the parts, as SQL Server's
// procedure prints them.
#include "engine/SupportProcedures.h"

#include "Session.h"
#include "SqlError.h"
#include "engine/CatalogProcSupport.h"
#include "engine/CatalogTypes.h"
#include "engine/CatalogViews.h"
#include "engine/NameResolution.h"
#include "engine/TableIndexes.h"

#include <algorithm>

namespace sqlstandin {

namespace {

const char* const Sysname = "nvarchar(128)";
const char* const Flag = "varchar(35)";
const char* const KeyList = "nvarchar(2126)";

QString flag(bool yes) {
    return yes ? QStringLiteral("yes") : QStringLiteral("no");
}

const QString dbo = QStringLiteral("dbo");

QString orDefault(const QString& name, const QString& fallback) {
    return name.isEmpty() ? fallback : name;
}

int compareText(const QVariant& a, const QVariant& b) {
    return QString::compare(a.toString(), b.toString(), Qt::CaseInsensitive);
}

void print(ProcCall& call) {
    call.out.message(ServerMessage{0, 1, 0, QStringLiteral(" "), QStringLiteral("sp_help"), 1});
}

void note(ProcCall& call, int number, const QString& text) {
    call.out.message(ServerMessage{number, 1, 10, text, QStringLiteral("sp_help"), 1});
}

// The object type as sp_help names it (SQL Server's spt_values 'O9T' texts).
QString typeText(const QString& type) {
    static const std::pair<const char*, const char*> texts[] = {
        {"U", "user table"},          {"V", "view"},
        {"P", "stored procedure"},    {"TR", "trigger"},
        {"PK", "primary key cns"},    {"UQ", "unique key cns"},
        {"F", "foreign key cns"},     {"C", "check cns"},
        {"D", "default (maybe cns)"}, {"FN", "scalar function"},
        {"IF", "inline function"},    {"TF", "table function"},
    };
    for (const auto& [code, text] : texts)
        if (type == QLatin1String(code))
            return QLatin1String(text);
    return type;
}

void objectList(ProcCall& call) {
    const meta::Place place = catalogproc::currentPlace(call);
    ResultSet objects =
        resultWithColumns({{"Name", Sysname}, {"Owner", Sysname}, {"Object_type", "nvarchar(31)"}});
    for (const meta::ObjectRow& o : meta::objects(place))
        objects.rows.push_back({o.name, dbo, typeText(o.type)});
    // Owner, then the type text descending, then the name.
    std::sort(objects.rows.begin(), objects.rows.end(), [](const Row& a, const Row& b) {
        if (const int c = compareText(a[2], b[2]))
            return c > 0;
        return compareText(a[0], b[0]) < 0;
    });
    catalogproc::sendResult(call, objects);
    print(call);
    catalogproc::sendResult(call, resultWithColumns({{"User_type", Sysname},
                                                     {"Storage_type", Sysname},
                                                     {"Length", "smallint"},
                                                     {"Prec", "int"},
                                                     {"Scale", "int"},
                                                     {"Nullable", Flag},
                                                     {"Default_name", Sysname},
                                                     {"Rule_name", Sysname},
                                                     {"Collation", Sysname}}));
}

bool oneOf(const QString& name, std::initializer_list<const char*> names) {
    return std::any_of(names.begin(), names.end(), [&](const char* n) { return name == QLatin1String(n); });
}

ResultSet columnsOf(const meta::TableMeta& t) {
    ResultSet rs = resultWithColumns({{"Column_name", Sysname},
                                      {"Type", Sysname},
                                      {"Computed", Flag},
                                      {"Length", "int"},
                                      {"Prec", "char(5)"},
                                      {"Scale", "char(5)"},
                                      {"Nullable", Flag},
                                      {"TrimTrailingBlanks", Flag},
                                      {"FixedLenNullInSource", Flag},
                                      {"Collation", Sysname}});
    for (const meta::ColumnMeta& c : t.columns) {
        const TypeFacts f = typeFacts(c.info.type);
        // Precision and scale show for the numeric and the newer date and time types only; the
        // approximate numbers have no scale.
        const bool numeric =
            oneOf(f.name, {"tinyint", "smallint", "int", "bigint", "real", "float", "money", "smallmoney",
                           "date", "decimal", "numeric", "time", "datetime2", "datetimeoffset"});
        const QString blank(5, u' ');
        const QVariant prec =
            numeric ? QVariant(QString::number(f.precision).leftJustified(5)) : QVariant(blank);
        const QVariant scale = !numeric ? QVariant(blank)
                               : oneOf(f.name, {"real", "float"})
                                   ? QVariant()
                                   : QVariant(QString::number(f.scale).leftJustified(5));
        const bool padded = oneOf(f.name, {"char", "varchar", "binary", "varbinary"});
        const QString notApplicable = QStringLiteral("(n/a)");
        rs.rows.push_back({c.info.name, f.name, flag(c.info.computed), f.maxLength, prec, scale,
                           flag(c.info.nullable), padded ? flag(false) : notApplicable,
                           padded ? flag(c.info.nullable) : notApplicable,
                           f.text ? QVariant(QLatin1String(DefaultCollation)) : QVariant()});
    }
    return rs;
}

ResultSet identityOf(const meta::TableMeta& t) {
    ResultSet rs = resultWithColumns({{"Identity", Sysname},
                                      {"Seed", "numeric(38,0)"},
                                      {"Increment", "numeric(38,0)"},
                                      {"Not For Replication", "int"}});
    const auto c = std::find_if(t.columns.begin(), t.columns.end(),
                                [](const meta::ColumnMeta& m) { return m.info.identity; });
    if (c == t.columns.end())
        rs.rows.push_back(
            {QStringLiteral("No identity column defined."), QVariant(), QVariant(), QVariant()});
    else
        rs.rows.push_back({c->info.name, QString::number(c->seed), QString::number(c->increment), 0});
    return rs;
}

const meta::ObjectRow* keyConstraint(const meta::TableMeta& t, const QString& name) {
    for (const meta::ObjectRow& c : t.constraints)
        if ((c.type == u"PK" || c.type == u"UQ") && c.name.compare(name, Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

void indexesPart(ProcCall& call, const meta::Place& place, const meta::TableMeta& t, const QString& objname) {
    ResultSet rs = resultWithColumns(
        {{"index_name", Sysname}, {"index_description", "varchar(210)"}, {"index_keys", KeyList}});
    for (const catalogproc::IndexFacts& i : catalogproc::indexesOf(place, t)) {
        const meta::ObjectRow* key = keyConstraint(t, i.name);
        QString description = i.clustered ? QStringLiteral("clustered") : QStringLiteral("nonclustered");
        if (i.unique)
            description += QStringLiteral(", unique");
        if (key)
            description +=
                key->type == u"PK" ? QStringLiteral(", primary key") : QStringLiteral(", unique key");
        rs.rows.push_back({i.name, description + QStringLiteral(" located on PRIMARY"),
                           i.columns.join(QStringLiteral(", "))});
    }
    if (rs.rows.empty())
        return note(
            call, 15472,
            QStringLiteral("The object '%1' does not have any indexes, or you do not have permissions.")
                .arg(objname));
    std::sort(rs.rows.begin(), rs.rows.end(),
              [](const Row& a, const Row& b) { return compareText(a[0], b[0]) < 0; });
    catalogproc::sendResult(call, rs);
}

QString actionText(ast::ReferentialAction a) {
    switch (a) {
    case ast::ReferentialAction::Cascade:
        return QStringLiteral("Cascade");
    case ast::ReferentialAction::SetNull:
        return QStringLiteral("Set Null");
    case ast::ReferentialAction::SetDefault:
        return QStringLiteral("Set Default");
    case ast::ReferentialAction::NoAction:
        break;
    }
    return QStringLiteral("No Action");
}

// One constraint's rows (a foreign key adds its REFERENCES line), keyed by the name they sort by.
struct ConstraintRows {
    QString name;
    std::vector<Row> rows;
};

std::vector<ConstraintRows> constraintRows(const meta::TableMeta& t) {
    const QString na = QStringLiteral("(n/a)");
    std::vector<ConstraintRows> out;
    for (const meta::ObjectRow& c : t.constraints) {
        const QString column = c.columns.value(0);
        if (c.type == u"PK" || c.type == u"UQ") {
            const QString kind = c.type == u"PK" ? QStringLiteral("PRIMARY KEY") : QStringLiteral("UNIQUE");
            const QString clustering = c.sqliteText == u"CLUSTERED" ? QStringLiteral(" (clustered)")
                                                                    : QStringLiteral(" (non-clustered)");
            out.push_back(
                {c.name,
                 {{kind + clustering, c.name, na, na, na, na, c.columns.join(QStringLiteral(", "))}}});
        } else if (c.type == u"C") {
            const QString kind = column.isEmpty() ? QStringLiteral("CHECK Table Level ")
                                                  : QStringLiteral("CHECK on column ") + column;
            out.push_back(
                {c.name,
                 {{kind, c.name, na, na, c.disabled ? QStringLiteral("Disabled") : QStringLiteral("Enabled"),
                   QStringLiteral("Is_For_Replication"), c.definition}}});
        } else if (c.type == u"D") {
            out.push_back(
                {c.name,
                 {{QStringLiteral("DEFAULT on column ") + column, c.name, na, na, na, na, c.definition}}});
        }
    }
    for (const ForeignKeyInfo& fk : t.info.foreignKeys) {
        const QString blank = QStringLiteral(" ");
        out.push_back(
            {fk.name,
             {{QStringLiteral("FOREIGN KEY"), fk.name, actionText(fk.onDelete), actionText(fk.onUpdate),
               fk.enabled ? QStringLiteral("Enabled") : QStringLiteral("Disabled"),
               QStringLiteral("Is_For_Replication"), fk.columns.join(QStringLiteral(", "))},
              {blank, blank, blank, blank, blank, blank,
               QStringLiteral("REFERENCES %1.%2.%3 (%4)")
                   .arg(orDefault(fk.refDatabase, t.info.database), orDefault(fk.refSchema, dbo), fk.refTable,
                        fk.refColumns.join(QStringLiteral(", ")))}}});
    }
    std::sort(out.begin(), out.end(), [](const ConstraintRows& a, const ConstraintRows& b) {
        return QString::compare(a.name, b.name, Qt::CaseInsensitive) < 0;
    });
    return out;
}

void constraintsPart(ProcCall& call, const meta::TableMeta& t, const QString& objname) {
    ResultSet rs = resultWithColumns({{"constraint_type", "nvarchar(146)"},
                                      {"constraint_name", Sysname},
                                      {"delete_action", "nvarchar(9)"},
                                      {"update_action", "nvarchar(9)"},
                                      {"status_enabled", "varchar(8)"},
                                      {"status_for_replication", "varchar(19)"},
                                      {"constraint_keys", KeyList}});
    for (ConstraintRows& c : constraintRows(t))
        for (Row& r : c.rows)
            rs.rows.push_back(std::move(r));
    if (rs.rows.empty())
        note(call, 15469,
             QStringLiteral("No constraints are defined on object '%1', or you do not have permissions.")
                 .arg(objname));
    else
        catalogproc::sendResult(call, rs);
    ResultSet referencing = resultWithColumns({{"Table is referenced by foreign key", "nvarchar(516)"}});
    for (const ForeignKeyInfo& fk : t.info.referencedBy)
        referencing.rows.push_back({QStringLiteral("%1.%2.%3: %4")
                                        .arg(orDefault(fk.database, t.info.database),
                                             orDefault(fk.schema, dbo), fk.table, fk.name)});
    if (referencing.rows.empty())
        return note(call, 15470,
                    QStringLiteral("No foreign keys reference table '%1', or you do not have permissions on "
                                   "referencing tables.")
                        .arg(objname));
    std::sort(referencing.rows.begin(), referencing.rows.end(),
              [](const Row& a, const Row& b) { return compareText(a[0], b[0]) < 0; });
    catalogproc::sendResult(call, referencing);
}

void describeTable(ProcCall& call, const meta::Place& place, const meta::TableMeta& t,
                   const QString& objname) {
    print(call);
    catalogproc::sendResult(call, columnsOf(t));
    print(call);
    catalogproc::sendResult(call, identityOf(t));
    print(call);
    ResultSet rowGuid = resultWithColumns({{"RowGuidCol", Sysname}});
    rowGuid.rows.push_back({QStringLiteral("No rowguidcol column defined.")});
    catalogproc::sendResult(call, rowGuid);
    print(call);
    ResultSet filegroup = resultWithColumns({{"Data_located_on_filegroup", Sysname}});
    filegroup.rows.push_back({QStringLiteral("PRIMARY")});
    catalogproc::sendResult(call, filegroup);
    print(call);
    indexesPart(call, place, t, objname);
    print(call);
    constraintsPart(call, t, objname);
    // Views are not schema-bound on this server.
    note(call, 15647, QStringLiteral("No views with schema binding reference table '%1'.").arg(objname));
}

bool isSystemTypeName(const QString& name) {
    const auto& types = systemTypes();
    return name.compare(u"sysname", Qt::CaseInsensitive) == 0 ||
           std::any_of(types.begin(), types.end(),
                       [&](const TypeFacts& f) { return f.name.compare(name, Qt::CaseInsensitive) == 0; });
}

void describeObject(ProcCall& call, const QString& objname) {
    const ast::ObjectName n = parseObjectName(objname);
    catalogproc::checkQualifier(call, n.database);
    const meta::Place place = catalogproc::currentPlace(call);
    const auto o = n.isTemp() ? std::nullopt : meta::objectByName(place, n.object);
    if (!o) {
        if (n.parts == 1 && isSystemTypeName(n.object))
            throw err::notSupported(QStringLiteral("sp_help of a data type"));
        if (views::isCatalogView(n.schema, n.object))
            throw err::notSupported(QStringLiteral("sp_help of a catalog view"));
        throw SqlError(
            15009, 16,
            QStringLiteral(
                "The object '%1' does not exist in database '%2' or is invalid for this operation.")
                .arg(objname, place.database));
    }
    if (o->type == u"V" || o->type == u"P")
        throw err::notSupported(QStringLiteral("sp_help of a %1").arg(typeText(o->type)));
    const auto table = o->type == u"U" ? meta::loadTableById(place, o->id) : std::nullopt;
    ResultSet head = resultWithColumns(
        {{"Name", Sysname}, {"Owner", Sysname}, {"Type", "nvarchar(31)"}, {"Created_datetime", "datetime"}});
    head.rows.push_back({o->name, dbo, typeText(o->type), o->createDate});
    catalogproc::sendResult(call, head);
    print(call);
    if (table)
        describeTable(call, place, *table, objname);
}

int spHelp(ProcCall& call) {
    const QString objname = catalogproc::text(call, 0);
    if (objname.isNull())
        objectList(call);
    else
        describeObject(call, objname);
    return 0;
}

} // namespace

void registerHelpObject() {
    registerSystemProcedure(
        {QStringLiteral("sp_help"), {catalogproc::optional("@objname", catalogproc::nvarchar(776))}, spHelp});
}

} // namespace sqlstandin
