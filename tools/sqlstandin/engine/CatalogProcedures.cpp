// sp_tables, sp_columns, sp_pkeys and sp_fkeys with SQL Server's result columns, as ODBC's
// SQLTables, SQLColumns, SQLPrimaryKeys and SQLForeignKeys call them. sp_tables lists the user
// tables, the views, and the catalog views (owner sys or INFORMATION_SCHEMA) as SQL Server lists
// its system views; sp_columns describes the columns of user tables.
#include "engine/CatalogProcedures.h"

#include "Session.h"
#include "SqlError.h"
#include "engine/CatalogProcSupport.h"
#include "engine/CatalogViews.h"
#include "engine/OdbcTypes.h"
#include "engine/ServerStateViews.h"
#include "engine/SessionViews.h"

namespace sqlstandin {

namespace catalogproc {
namespace {

const char* const Sysname = "nvarchar(128)";

// The catalog views as sp_tables names them: (owner, name).
std::vector<std::pair<QString, QString>> catalogViewNames() {
    std::vector<std::pair<QString, QString>> names;
    for (const auto* list : {&views::serverViews(), &views::objectViews(), &views::sessionViews(),
                             &views::lockViews(), &views::serverStateViews(), &views::securityViews()})
        for (const views::ViewDef& v : *list) {
            const QString full = QString::fromLatin1(v.name);
            if (!full.contains(u'.'))
                names.emplace_back(QStringLiteral("sys"), full);
            else if (full.startsWith(u"information_schema."))
                names.emplace_back(QStringLiteral("INFORMATION_SCHEMA"), full.section(u'.', 1).toUpper());
            else
                names.emplace_back(full.section(u'.', 0, 0), full.section(u'.', 1));
        }
    return names;
}

// @table_type: "'TABLE','VIEW'" (quotes optional); empty: every type.
QStringList tableTypes(const QString& list) {
    QStringList types;
    for (QString t : list.split(u',', Qt::SkipEmptyParts)) {
        t = t.trimmed();
        if (t.startsWith(u'\'') && t.endsWith(u'\'') && t.size() >= 2)
            t = t.mid(1, t.size() - 2);
        types << t.trimmed().toUpper();
    }
    return types;
}

enum TablesArg { TName, TOwner, TQualifier, TType, TUsePattern };

// The enumerations ODBC asks for with '%' and empty strings (not NULL): the databases, the owners,
// the types.
std::optional<std::vector<Row>> enumeration(ProcCall& call) {
    auto is = [&](TablesArg a, const char* value) {
        return !call.args[std::size_t(a)].value.isNull() && text(call, a) == QLatin1String(value);
    };
    if (is(TQualifier, "%") && is(TOwner, "") && is(TName, "")) {
        std::vector<Row> rows;
        for (const DatabaseInfo& d : call.session.catalog().all())
            rows.push_back({d.name, QVariant(), QVariant(), QVariant(), QVariant()});
        sortRows(rows, {0});
        return rows;
    }
    if (is(TOwner, "%") && is(TQualifier, "") && is(TName, "")) {
        std::vector<Row> rows;
        for (const char* o : {"dbo", "guest", "INFORMATION_SCHEMA", "sys"})
            rows.push_back({QVariant(), QLatin1String(o), QVariant(), QVariant(), QVariant()});
        return rows;
    }
    if (is(TType, "%") && is(TQualifier, "") && is(TOwner, "") && is(TName, "")) {
        std::vector<Row> rows;
        for (const char* t : {"SYSTEM TABLE", "TABLE", "VIEW"})
            rows.push_back({QVariant(), QVariant(), QVariant(), QLatin1String(t), QVariant()});
        return rows;
    }
    return std::nullopt;
}

int spTables(ProcCall& call) {
    ResultSet rs = resultWithColumns({{"TABLE_QUALIFIER", Sysname},
                                      {"TABLE_OWNER", Sysname},
                                      {"TABLE_NAME", Sysname},
                                      {"TABLE_TYPE", "varchar(32)"},
                                      {"REMARKS", "varchar(254)"}});
    const QString name = text(call, TName), owner = text(call, TOwner), qualifier = text(call, TQualifier);
    const QString typeList = text(call, TType);
    const bool usePattern = number(call, TUsePattern, 1) != 0;
    if (auto rows = enumeration(call)) {
        rs.rows = std::move(*rows);
        sendResult(call, rs);
        return 0;
    }
    if (qualifier != u"%")
        checkQualifier(call, qualifier);
    const QStringList types = tableTypes(typeList);
    auto wanted = [&](const char* type) { return types.isEmpty() || types.contains(QLatin1String(type)); };
    const meta::Place place = currentPlace(call);
    const QString database = call.session.database();
    for (const meta::ObjectRow& o : meta::objects(place, QStringLiteral("type IN ('U', 'V')"))) {
        const char* type = o.type == u"U" ? "TABLE" : "VIEW";
        if (wanted(type) && ownerMatches(owner, usePattern) && nameMatches(o.name, name, usePattern))
            rs.rows.push_back({database, QStringLiteral("dbo"), o.name, QLatin1String(type), QVariant()});
    }
    if (wanted("VIEW"))
        for (const auto& [viewOwner, viewName] : catalogViewNames())
            if (nameMatches(viewOwner, owner, usePattern) && nameMatches(viewName, name, usePattern))
                rs.rows.push_back({database, viewOwner, viewName, QStringLiteral("VIEW"), QVariant()});
    sortRows(rs.rows, {3, 0, 1, 2});
    sendResult(call, rs);
    return 0;
}

enum ColumnsArg { CName, COwner, CQualifier, CColumn, COdbcVer };

QVariant defaultOf(const meta::TableMeta& t, const QString& column) {
    for (const meta::ObjectRow& c : t.constraints)
        if (c.type == u"D" && c.columns.value(0).compare(column, Qt::CaseInsensitive) == 0)
            return c.definition;
    return {};
}

int spColumns(ProcCall& call) {
    ResultSet rs = resultWithColumns({{"TABLE_QUALIFIER", Sysname},
                                      {"TABLE_OWNER", Sysname},
                                      {"TABLE_NAME", Sysname},
                                      {"COLUMN_NAME", Sysname},
                                      {"DATA_TYPE", "smallint"},
                                      {"TYPE_NAME", Sysname},
                                      {"PRECISION", "int"},
                                      {"LENGTH", "int"},
                                      {"SCALE", "smallint"},
                                      {"RADIX", "smallint"},
                                      {"NULLABLE", "smallint"},
                                      {"REMARKS", "varchar(254)"},
                                      {"COLUMN_DEF", "nvarchar(4000)"},
                                      {"SQL_DATA_TYPE", "smallint"},
                                      {"SQL_DATETIME_SUB", "smallint"},
                                      {"CHAR_OCTET_LENGTH", "int"},
                                      {"ORDINAL_POSITION", "int"},
                                      {"IS_NULLABLE", "varchar(254)"},
                                      {"SS_DATA_TYPE", "tinyint"}});
    const QString name = text(call, CName), owner = text(call, COwner), column = text(call, CColumn);
    checkQualifier(call, text(call, CQualifier));
    const int odbcVersion = int(number(call, COdbcVer, 2));
    const QString database = call.session.database();
    if (ownerMatches(owner))
        for (const meta::TableMeta& t : userTables(currentPlace(call))) {
            if (!nameMatches(t.info.name, name, true))
                continue;
            for (const meta::ColumnMeta& c : t.columns) {
                if (!nameMatches(c.info.name, column, true))
                    continue;
                const odbc::ColumnType ty = odbc::describeColumn(c.info.type, c.declaredType, c.info.identity,
                                                                 c.info.nullable, odbcVersion);
                rs.rows.push_back({database, QStringLiteral("dbo"), t.info.name, c.info.name, ty.dataType,
                                   ty.typeName, ty.precision, ty.length, ty.scale, ty.radix,
                                   int(c.info.nullable), QVariant(), defaultOf(t, c.info.name),
                                   ty.sqlDataType, ty.dateTimeSub, ty.octetLength, c.info.columnId,
                                   c.info.nullable ? QStringLiteral("YES") : QStringLiteral("NO"),
                                   ty.ssDataType});
            }
        }
    sortRows(rs.rows, {0, 1, 2, 16});
    sendResult(call, rs);
    return 0;
}

enum KeysArg { KName, KOwner, KQualifier };

int spPkeys(ProcCall& call) {
    ResultSet rs = resultWithColumns({{"TABLE_QUALIFIER", Sysname},
                                      {"TABLE_OWNER", Sysname},
                                      {"TABLE_NAME", Sysname},
                                      {"COLUMN_NAME", Sysname},
                                      {"KEY_SEQ", "smallint"},
                                      {"PK_NAME", Sysname}});
    const QString name = text(call, KName);
    checkQualifier(call, text(call, KQualifier));
    const meta::Place place = currentPlace(call);
    if (ownerMatches(text(call, KOwner), false))
        if (const auto table = meta::loadTable(place, name); table && !table->info.viewDefinition.size())
            for (const meta::ObjectRow& c : table->constraints)
                if (c.type == u"PK")
                    for (int i = 0; i < c.columns.size(); ++i)
                        rs.rows.push_back({call.session.database(), QStringLiteral("dbo"), table->info.name,
                                           c.columns[i], i + 1, c.name});
    sendResult(call, rs);
    return 0;
}

enum FkeysArg { PkName, PkOwner, PkQualifier, FkName, FkOwner, FkQualifier };

// The primary key or unique constraint a foreign key refers to.
QVariant referencedKey(const std::vector<meta::TableMeta>& tables, const ForeignKeyInfo& fk) {
    for (const meta::TableMeta& t : tables)
        if (t.info.name.compare(fk.refTable, Qt::CaseInsensitive) == 0)
            for (const meta::ObjectRow& c : t.constraints)
                if ((c.type == u"PK" || c.type == u"UQ") && c.columns.size() == fk.refColumns.size() &&
                    std::equal(c.columns.begin(), c.columns.end(), fk.refColumns.begin(),
                               [](const QString& a, const QString& b) {
                                   return a.compare(b, Qt::CaseInsensitive) == 0;
                               }))
                    return c.name;
    return {};
}

// sp_fkeys' rule codes: 0 cascade, 1 no action, 2 set null, 3 set default.
int ruleCode(ast::ReferentialAction a) {
    switch (a) {
    case ast::ReferentialAction::Cascade:
        return 0;
    case ast::ReferentialAction::SetNull:
        return 2;
    case ast::ReferentialAction::SetDefault:
        return 3;
    case ast::ReferentialAction::NoAction:
        break;
    }
    return 1;
}

int spFkeys(ProcCall& call) {
    ResultSet rs = resultWithColumns({{"PKTABLE_QUALIFIER", Sysname},
                                      {"PKTABLE_OWNER", Sysname},
                                      {"PKTABLE_NAME", Sysname},
                                      {"PKCOLUMN_NAME", Sysname},
                                      {"FKTABLE_QUALIFIER", Sysname},
                                      {"FKTABLE_OWNER", Sysname},
                                      {"FKTABLE_NAME", Sysname},
                                      {"FKCOLUMN_NAME", Sysname},
                                      {"KEY_SEQ", "smallint"},
                                      {"UPDATE_RULE", "smallint"},
                                      {"DELETE_RULE", "smallint"},
                                      {"FK_NAME", Sysname},
                                      {"PK_NAME", Sysname},
                                      {"DEFERRABILITY", "smallint"}});
    const QString pkTable = text(call, PkName), fkTable = text(call, FkName);
    if (pkTable.isNull() && fkTable.isNull())
        throw SqlError(15252, 16,
                       QStringLiteral("You must specify either the primary key or foreign key table name."));
    checkQualifier(call, text(call, PkQualifier));
    checkQualifier(call, text(call, FkQualifier));
    const QString database = call.session.database();
    if (ownerMatches(text(call, PkOwner), false) && ownerMatches(text(call, FkOwner), false)) {
        const std::vector<meta::TableMeta> tables = userTables(currentPlace(call));
        for (const meta::TableMeta& t : tables)
            for (const ForeignKeyInfo& fk : t.info.foreignKeys) {
                if (!nameMatches(fk.refTable, pkTable, false) || !nameMatches(t.info.name, fkTable, false))
                    continue;
                const QVariant pkName = referencedKey(tables, fk);
                for (int i = 0; i < fk.columns.size(); ++i)
                    rs.rows.push_back({database, QStringLiteral("dbo"), fk.refTable, fk.refColumns.value(i),
                                       database, QStringLiteral("dbo"), t.info.name, fk.columns[i], i + 1,
                                       ruleCode(fk.onUpdate), ruleCode(fk.onDelete), fk.name, pkName, 7});
            }
    }
    // Rows of one primary key table come by foreign key table; otherwise by primary key table.
    if (fkTable.isNull())
        sortRows(rs.rows, {4, 5, 6, 11, 8});
    else
        sortRows(rs.rows, {0, 1, 2, 11, 8});
    sendResult(call, rs);
    return 0;
}

} // namespace
} // namespace catalogproc

void registerCatalogProcedures() {
    using namespace catalogproc;
    const TypeSpec name384 = nvarchar(384);
    registerSystemProcedure(
        {QStringLiteral("sp_tables"),
         {optional("@table_name", name384), optional("@table_owner", name384),
          optional("@table_qualifier", sysname()), optional("@table_type", TypeSpec(TypeId::VarChar, 100)),
          optional("@fUsePattern", TypeSpec(TypeId::Bit), SqlValue::ofInt(1, TypeId::Bit))},
         spTables});
    registerSystemProcedure({QStringLiteral("sp_columns"),
                             {required("@table_name", name384), optional("@table_owner", name384),
                              optional("@table_qualifier", sysname()), optional("@column_name", name384),
                              optional("@ODBCVer", TypeSpec(TypeId::Int), SqlValue::ofInt(2))},
                             spColumns});
    registerSystemProcedure({QStringLiteral("sp_pkeys"),
                             {required("@table_name", sysname()), optional("@table_owner", sysname()),
                              optional("@table_qualifier", sysname())},
                             spPkeys});
    registerSystemProcedure(
        {QStringLiteral("sp_fkeys"),
         {optional("@pktable_name", sysname()), optional("@pktable_owner", sysname()),
          optional("@pktable_qualifier", sysname()), optional("@fktable_name", sysname()),
          optional("@fktable_owner", sysname()), optional("@fktable_qualifier", sysname())},
         spFkeys});
    registerIndexProcedures();
    registerServerInfoProcedures();
}

} // namespace sqlstandin
