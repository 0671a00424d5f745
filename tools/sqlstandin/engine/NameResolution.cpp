// What a name in a statement denotes: a table, view, #temp table, @table variable or catalog view of
// the database the name says, and the user procedures.
#include "engine/NameResolution.h"

#include "Session.h"
#include "SqlError.h"
#include "engine/CatalogPlace.h"
#include "engine/CatalogViews.h"
#include "engine/Parser.h"
#include "engine/Schema.h"
#include "engine/Security.h"
#include "engine/TableDefinition.h"
#include "engine/TraceTable.h"

#include <QStringEncoder>

namespace sqlstandin {

void checkServer(Session& session, const QString& server) {
    if (!server.isEmpty() && server.compare(session.config().serverName, Qt::CaseInsensitive) != 0)
        throw SqlError(
            7202, 11,
            QStringLiteral("Could not find server '%1' in sys.servers. Verify that the correct server name "
                           "was provided. If necessary, execute the stored procedure sp_addlinkedserver to "
                           "add the server to sys.servers.")
                .arg(server));
}

ast::ObjectName parseObjectName(const QString& text) {
    QStringList parts{QString()};
    QChar close;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        if (!close.isNull()) {
            if (ch == close && i + 1 < text.size() && text[i + 1] == close)
                parts.last() += text[++i];
            else if (ch == close)
                close = QChar();
            else
                parts.last() += ch;
        } else if (ch == u'[')
            close = u']';
        else if (ch == u'"')
            close = u'"';
        else if (ch == u'.')
            parts << QString();
        else if (!ch.isSpace())
            parts.last() += ch;
    }
    ast::ObjectName n;
    n.parts = int(std::min<qsizetype>(4, parts.size()));
    QString* slots[] = {&n.server, &n.database, &n.schema, &n.object};
    for (int i = 0; i < n.parts; ++i)
        *slots[4 - n.parts + i] = parts[parts.size() - n.parts + i];
    return n;
}

bool isDboSchema(const QString& schema) {
    return schema.isEmpty() || schema.compare(u"dbo", Qt::CaseInsensitive) == 0;
}

std::optional<StoredTable> findStoredTable(Session& session, const ast::ObjectName& name) {
    checkServer(session, name.server);
    if (!isDboSchema(name.schema) || name.object.isEmpty())
        return std::nullopt;
    const meta::Place p = placeFor(session, name.isTemp() ? QStringLiteral("tempdb") : name.database);
    auto t = meta::loadTable(p, name.object);
    if (!t)
        return std::nullopt;
    return StoredTable{p, std::move(*t)};
}

std::optional<TableInfo> findTable(ExecutionContext& ctx, const ast::ObjectName& name) {
    Session& s = ctx.session();
    checkServer(s, name.server);
    if (name.isTableVariable()) {
        Variable* v = ctx.variable(name.object);
        return v && v->table ? v->table : std::nullopt;
    }
    // A trigger's pseudo-tables inserted and deleted are table variables of its scope.
    if (name.parts == 1)
        if (Variable* v = ctx.variable(name.object); v && v->table)
            return v->table;
    if (views::isCatalogView(name.schema, name.object)) {
        security::requireViewRight(s, name.database, name.object);
        return views::materialize(s, name.database, name.schema, name.object);
    }
    auto t = findStoredTable(s, name);
    return t ? std::optional(t->table.info) : std::nullopt;
}

TableInfo resolveTable(ExecutionContext& ctx, const ast::ObjectName& name) {
    if (name.isTableVariable() && !ctx.variable(name.object))
        throw SqlError(1087, 15, QStringLiteral("Must declare the table variable \"%1\".").arg(name.object));
    auto t = findTable(ctx, name);
    if (!t)
        throw err::invalidObject(name.display());
    return *t;
}

namespace {

// A function's result as a session temp table, filled anew for each statement.
TableInfo materializeResult(Session& s, const QString& function, const ResultSet& rs) {
    TableInfo info;
    info.kind = TableInfo::Kind::FunctionResult;
    info.database = QStringLiteral("tempdb");
    info.schema = QStringLiteral("sys");
    info.name = function;
    const QString storage = QStringLiteral("standin_fn_") + function;
    info.sqliteName = QStringLiteral("temp.") + quoteName(storage);
    info.readOnly = true;
    QStringList ddl;
    for (const Column& c : rs.columns) {
        ColumnInfo col;
        col.name = c.name;
        col.type = meta::typeFromText(declaredTypeOf(c));
        col.columnId = int(info.columns.size()) + 1;
        info.columns.push_back(col);
        ddl << quoteName(c.name) + u' ' + meta::declaredStorageType(declaredTypeOf(c));
    }
    meta::exec(s.db(), QStringLiteral("DROP TABLE IF EXISTS %1").arg(info.sqliteName));
    meta::exec(s.db(), QStringLiteral("CREATE TEMP TABLE %1 (%2)").arg(quoteName(storage), ddl.join(u", ")));
    const QString insert =
        QStringLiteral("INSERT INTO %1 VALUES (%2)")
            .arg(info.sqliteName, QStringList(qsizetype(rs.columns.size()), QStringLiteral("?")).join(u','));
    for (const Row& r : rs.rows)
        meta::exec(s.db(), insert, QVariantList(r.begin(), r.end()));
    return info;
}

} // namespace

TableInfo resolveTableFunction(ExecutionContext& ctx, const ast::ObjectName& name,
                               const std::vector<SqlValue>& args) {
    checkServer(ctx.session(), name.server);
    const bool sysSchema = name.schema.isEmpty() || name.schema.compare(u"sys", Qt::CaseInsensitive) == 0 ||
                           name.schema.compare(u"dbo", Qt::CaseInsensitive) == 0;
    if (sysSchema && name.object.compare(u"fn_trace_gettable", Qt::CaseInsensitive) == 0) {
        if (args.size() != 2)
            throw SqlError(216, 16,
                           QStringLiteral("Parameters supplied for object 'fn_trace_gettable' which is not a "
                                          "function. If the parameters are intended as a table hint, a WITH "
                                          "keyword is required."));
        const std::optional<int> files =
            args[1].isNull() ? std::nullopt : std::optional(int(args[1].toInt()));
        // A varchar path holds only what the default collation's code page can: other characters
        // arrive as '?', and such a path names another file.
        QString path = args[0].toText();
        const auto inCodePage = [](QChar c) {
            QStringEncoder encode("windows-1252");
            const QByteArray b = encode(QString(c));
            return !encode.hasError() && b.size() == 1 && (b[0] != '?' || c == u'?');
        };
        if (!args[0].type().isUnicode())
            for (QChar& c : path)
                if (!inCodePage(c))
                    c = u'?';
        return materializeResult(ctx.session(), QStringLiteral("fn_trace_gettable"),
                                 trace::readTraceTable(path, files));
    }
    throw err::invalidObject(name.display());
}

std::optional<ProcedureDefinition> findProcedure(ExecutionContext& ctx, const ast::ObjectName& name) {
    Session& s = ctx.session();
    checkServer(s, name.server);
    if (!isDboSchema(name.schema) || name.isTemp())
        return std::nullopt;
    const meta::Place p = placeFor(s, name.database);
    const auto o = meta::objectByName(p, name.object, {QStringLiteral("P")});
    if (!o)
        return std::nullopt;
    return ProcedureDefinition{p.database, QStringLiteral("dbo"), o->name, o->id, o->definition, o->version};
}

TableInfo createTableVariable(ExecutionContext& ctx, const ast::VariableDecl& declaration) {
    const meta::Place p = placeFor(ctx.session(), QStringLiteral("tempdb"));
    const QString storage = QStringLiteral("standin_var_%1").arg(-meta::newObjectId(p));
    tabledef::Definition d =
        tabledef::define([&](const ServerMessage& m) { ctx.out().message(m); }, p, storage,
                         declaration.tableColumns, declaration.tableConstraints);
    if (!d.foreignKeys.empty())
        throw SqlError(
            1758, 16,
            QStringLiteral("Only UNIQUE or PRIMARY KEY constraints can be created on table variables."));
    tabledef::create(p, d);
    TableInfo t = d.table.info;
    t.kind = TableInfo::Kind::TableVariable;
    t.name = declaration.name;
    t.database = QStringLiteral("tempdb");
    return t;
}

void dropTableVariable(ExecutionContext& ctx, const TableInfo& table) {
    const meta::Place p = placeFor(ctx.session(), QStringLiteral("tempdb"));
    meta::exec(p.db, QStringLiteral("DROP TABLE IF EXISTS %1").arg(table.sqliteName));
    meta::deleteObject(p, table.objectId);
}

} // namespace sqlstandin
