// CREATE TABLE, DROP of every kind, TRUNCATE TABLE, CREATE INDEX, and the objects kept as their
// definition text (views, procedures, triggers). ALTER TABLE is in AlterTable.cpp.
#include "engine/SchemaStatements.h"

#include "BatchOutput.h"
#include "Decimal.h"
#include "Session.h"
#include "SqlError.h"
#include "engine/CatalogPlace.h"
#include "engine/ExpressionText.h"
#include "engine/Identity.h"
#include "engine/NameResolution.h"
#include "engine/Parser.h"
#include "engine/Schema.h"
#include "engine/TableDefinition.h"

namespace sqlstandin {

namespace {

SqlError alreadyExists(const QString& name) {
    return SqlError(2714, 16,
                    QStringLiteral("There is already an object named '%1' in the database.").arg(name));
}

SqlError cannotDrop(const char* what, const QString& name) {
    return SqlError(
        3701, 11,
        QStringLiteral("Cannot drop the %1 '%2', because it does not exist or you do not have permission.")
            .arg(QLatin1String(what), name));
}

// The database a new object goes to; 2760 for schemas other than dbo.
meta::Place placeForNew(Session& s, const ast::ObjectName& name) {
    checkServer(s, name.server);
    if (!isDboSchema(name.schema))
        throw SqlError(
            2760, 16,
            QStringLiteral("The specified schema name \"%1\" either does not exist or you do not have "
                           "permission to use it.")
                .arg(name.schema));
    return placeFor(s, name.isTemp() ? QStringLiteral("tempdb") : name.database);
}

void createTable(ExecutionContext& ctx, const ast::CreateTableStmt& st) {
    if (st.name.isTableVariable())
        throw err::syntaxNear(st.name.object);
    const meta::Place p = placeForNew(ctx.session(), st.name);
    if (meta::objectByName(p, st.name.object))
        throw alreadyExists(st.name.object);
    tabledef::Definition d =
        tabledef::define(schema::sink(ctx), p, st.name.object, st.columns, st.constraints);
    schema::atomically(p, [&] { tabledef::create(p, d); });
    if (st.name.isTemp())
        ctx.tempTableCreated(st.name.object);
}

void dropTable(ExecutionContext& ctx, const ast::ObjectName& name, bool ifExists) {
    auto found = findStoredTable(ctx.session(), name);
    if (!found) {
        if (ifExists)
            return;
        throw cannotDrop("table", name.display());
    }
    const meta::TableMeta& t = found->table;
    if (t.info.kind == TableInfo::Kind::View || t.sqliteView)
        throw SqlError(
            3705, 16,
            QStringLiteral("Cannot use DROP TABLE with '%1' because '%1' is a view. Use DROP VIEW.")
                .arg(name.object));
    for (const ForeignKeyInfo& fk : t.info.referencedBy)
        if (fk.table.compare(t.info.name, Qt::CaseInsensitive) != 0)
            throw SqlError(
                3726, 16,
                QStringLiteral(
                    "Could not drop object '%1' because it is referenced by a FOREIGN KEY constraint.")
                    .arg(t.info.display()));
    const meta::Place& p = found->place;
    schema::atomically(p, [&] {
        meta::exec(p.db, QStringLiteral("DROP TABLE %1").arg(t.info.sqliteName));
        for (const TriggerInfo& tr : t.info.triggers)
            schema::forgetOldTrigger(p, tr.name);
        meta::deleteObject(p, t.info.objectId);
    });
}

// A view, procedure or trigger by name (the type it must have), with its place.
std::optional<std::pair<meta::Place, meta::ObjectRow>> findObject(Session& s, const ast::ObjectName& name,
                                                                  const QString& type) {
    checkServer(s, name.server);
    if (!isDboSchema(name.schema))
        return std::nullopt;
    const meta::Place p = placeFor(s, name.isTemp() ? QStringLiteral("tempdb") : name.database);
    const auto o = meta::objectByName(p, name.object, {type});
    if (!o)
        return std::nullopt;
    return std::pair(p, *o);
}

void dropDefined(ExecutionContext& ctx, const ast::ObjectName& name, bool ifExists, const char* what,
                 const QString& type) {
    const auto found = findObject(ctx.session(), name, type);
    if (!found) {
        if (ifExists)
            return;
        throw cannotDrop(what, name.display());
    }
    // Named members rather than a structured binding: the fuzzing build's clang cannot capture one.
    const meta::Place& p = found->first;
    const meta::ObjectRow& o = found->second;
    schema::atomically(p, [&] {
        if (type == u"V" && o.definition.isNull())
            meta::exec(p.db, QStringLiteral("DROP VIEW %1").arg(p.qualify(o.name)));
        if (type == u"TR")
            schema::forgetOldTrigger(p, o.name);
        meta::deleteObject(p, o.id);
    });
}

QString sqliteIndexName(const QString& table, const QString& index) {
    return table + u'$' + index;
}

void dropIndex(ExecutionContext& ctx, const ast::ObjectName& index, const ast::ObjectName& table,
               bool ifExists) {
    const QString display = table.object + u'.' + index.object;
    auto found = findStoredTable(ctx.session(), table);
    if (!found) {
        if (ifExists)
            return;
        throw cannotDrop("index", display);
    }
    const meta::Place& p = found->place;
    for (const meta::ObjectRow& c : found->table.constraints)
        if ((c.type == u"PK" || c.type == u"UQ") && c.name.compare(index.object, Qt::CaseInsensitive) == 0)
            throw SqlError(
                3723, 16,
                QStringLiteral("An explicit DROP INDEX is not allowed on index '%1'. It is being used for %2 "
                               "constraint enforcement.")
                    .arg(display,
                         c.type == u"PK" ? QStringLiteral("PRIMARY KEY") : QStringLiteral("UNIQUE KEY")));
    for (const QString& candidate : {sqliteIndexName(found->table.info.name, index.object), index.object}) {
        const auto rows =
            meta::query(p.db,
                        QStringLiteral("SELECT name FROM %1.sqlite_master WHERE type = 'index' AND name = ? "
                                       "COLLATE NOCASE AND tbl_name = ? COLLATE NOCASE")
                            .arg(quoteName(p.alias)),
                        {candidate, found->table.info.name});
        if (!rows.empty()) {
            meta::exec(p.db, QStringLiteral("DROP INDEX %1").arg(p.qualify(rows[0][0].toString())));
            return;
        }
    }
    if (!ifExists)
        throw cannotDrop("index", display);
}

void dropObjects(ExecutionContext& ctx, const ast::DropObjectsStmt& st) {
    using T = ast::DropObjectsStmt::ObjectType;
    for (std::size_t i = 0; i < st.names.size(); ++i) {
        const ast::ObjectName& n = st.names[i];
        switch (st.objectType) {
        case T::Table:
            dropTable(ctx, n, st.ifExists);
            break;
        case T::View:
            dropDefined(ctx, n, st.ifExists, "view", QStringLiteral("V"));
            break;
        case T::Procedure:
            dropDefined(ctx, n, st.ifExists, "procedure", QStringLiteral("P"));
            break;
        case T::Trigger:
            dropDefined(ctx, n, st.ifExists, "trigger", QStringLiteral("TR"));
            break;
        case T::Function:
            if (!st.ifExists)
                throw cannotDrop("function", n.display());
            break;
        case T::Index:
            dropIndex(ctx, n, i < st.indexTables.size() ? st.indexTables[i] : ast::ObjectName(), st.ifExists);
            break;
        }
    }
}

void truncate(ExecutionContext& ctx, const ast::TruncateStmt& st) {
    auto found = findStoredTable(ctx.session(), st.table);
    if (!found)
        throw SqlError(4701, 16,
                       QStringLiteral("Cannot find the object \"%1\" because it does not exist or you do not "
                                      "have permissions.")
                           .arg(st.table.object));
    const meta::TableMeta& t = found->table;
    if (t.info.kind == TableInfo::Kind::View || t.sqliteView)
        throw SqlError(4708, 16,
                       QStringLiteral("Could not truncate object '%1' because it is not a table.")
                           .arg(t.info.display()));
    // Any key referencing the table, enabled or not, forbids TRUNCATE; a key to itself does not.
    for (const ForeignKeyInfo& fk : t.info.referencedBy)
        if (fk.table.compare(t.info.name, Qt::CaseInsensitive) != 0)
            throw SqlError(
                4712, 16,
                QStringLiteral("Cannot truncate table '%1' because it is being referenced by a FOREIGN KEY "
                               "constraint.")
                    .arg(t.info.display()));
    const meta::Place& p = found->place;
    schema::atomically(p, [&] {
        meta::exec(p.db, QStringLiteral("DELETE FROM %1").arg(t.info.sqliteName));
        identity::reset(p, t);
    });
}

void createIndex(ExecutionContext& ctx, const ast::CreateIndexStmt& st) {
    auto found = findStoredTable(ctx.session(), st.table);
    if (!found || found->table.info.kind == TableInfo::Kind::View)
        throw SqlError(1088, 16,
                       QStringLiteral("Cannot find the object \"%1\" because it does not exist or you do not "
                                      "have permissions.")
                           .arg(st.table.display()));
    const meta::Place& p = found->place;
    const meta::TableMeta& t = found->table;
    bool clustered = false;
    for (const meta::ObjectRow& c : t.constraints) {
        if ((c.type == u"PK" || c.type == u"UQ") && c.name.compare(st.name, Qt::CaseInsensitive) == 0)
            throw SqlError(
                1913, 16,
                QStringLiteral("The operation failed because an index or statistics with name '%1' "
                               "already exists on table '%2'.")
                    .arg(st.name, t.info.display()));
        clustered = clustered || c.sqliteText == u"CLUSTERED";
    }
    if (st.clustered && clustered)
        throw SqlError(1902, 16,
                       QStringLiteral("Cannot create more than one clustered index on table '%1'. Drop the "
                                      "existing clustered index before creating another.")
                           .arg(t.info.display()));
    const QString storage = sqliteIndexName(t.info.name, st.name);
    if (!meta::query(
             p.db,
             QStringLiteral("SELECT 1 FROM %1.sqlite_master WHERE type = 'index' AND name = ? COLLATE NOCASE")
                 .arg(quoteName(p.alias)),
             {storage})
             .empty())
        throw SqlError(1913, 16,
                       QStringLiteral("The operation failed because an index or statistics with name '%1' "
                                      "already exists on table '%2'.")
                           .arg(st.name, t.info.display()));
    QStringList keys;
    for (const auto& [column, descending] : st.columns) {
        if (!t.info.column(column))
            throw SqlError(
                1911, 16,
                QStringLiteral("Column name '%1' does not exist in the target table or view.").arg(column));
        keys << quoteName(column) + (descending ? QStringLiteral(" DESC") : QString());
    }
    for (const QString& column : st.include)
        if (!t.info.column(column))
            throw SqlError(
                1911, 16,
                QStringLiteral("Column name '%1' does not exist in the target table or view.").arg(column));
    QString where;
    if (st.where)
        where = QStringLiteral(" WHERE ") + exprtext::toSqlite(
                                                *st.where,
                                                [&](const QString& c) -> std::optional<TypeSpec> {
                                                    const ColumnInfo* col = t.info.column(c);
                                                    return col ? std::optional(col->type) : std::nullopt;
                                                },
                                                QStringLiteral("an index filter"))
                                                .text;
    if (st.unique) {
        QStringList columns;
        for (const auto& c : st.columns)
            columns << c.first;
        schema::checkUnique(p, t, columns, st.name, QStringLiteral("CREATE UNIQUE INDEX"));
    }
    meta::exec(p.db, QStringLiteral("CREATE %1INDEX %2 ON %3 (%4)%5")
                         .arg(st.unique ? QStringLiteral("UNIQUE ") : QString(), p.qualify(storage),
                              quoteName(t.info.name), keys.join(QStringLiteral(", ")), where));
}

// CREATE / ALTER / CREATE OR ALTER of an object kept as its text (V, P, TR).
void defineObject(ExecutionContext& ctx, const ast::Stmt& st, const ast::ObjectName& name, bool isAlter,
                  bool orAlter, const QString& type, int parentId, const QStringList& events,
                  const meta::Place& p) {
    const auto existing = meta::objectByName(p, name.object);
    if (existing && existing->type != type && !(isAlter || orAlter))
        throw alreadyExists(name.object);
    if (existing && existing->type != type)
        throw SqlError(
            2010, 16,
            QStringLiteral("Cannot perform alter on '%1' because it is an incompatible object type.")
                .arg(name.object));
    if (existing && !isAlter && !orAlter)
        throw alreadyExists(name.object);
    if (!existing && isAlter)
        throw err::invalidObject(name.object);
    schema::atomically(p, [&] {
        if (existing) {
            if (type == u"V" && existing->definition.isNull())
                meta::exec(p.db, QStringLiteral("DROP VIEW %1").arg(p.qualify(existing->name)));
            meta::exec(
                p.db,
                QStringLiteral(
                    "UPDATE %1.standin_objects SET definition = ?, version = version + 1, modify_date = ?, "
                    "parent_id = ?, columns = ? WHERE object_id = ?")
                    .arg(quoteName(p.alias)),
                {st.text, meta::now(), parentId, events.join(u'\t'), existing->id});
            return;
        }
        meta::ObjectRow row{.name = name.object,
                            .type = type,
                            .parentId = parentId,
                            .definition = st.text,
                            .columns = events};
        meta::insertObject(p, row);
    });
    Q_UNUSED(ctx);
}

void createTrigger(ExecutionContext& ctx, const ast::CreateTriggerStmt& st) {
    auto found = findStoredTable(ctx.session(), st.table);
    if (!found)
        throw SqlError(8197, 16,
                       QStringLiteral("The object '%1' does not exist or is invalid for this operation.")
                           .arg(st.table.display()));
    if (found->table.info.kind == TableInfo::Kind::View && !st.insteadOf)
        throw SqlError(8197, 16,
                       QStringLiteral("The object '%1' does not exist or is invalid for this operation.")
                           .arg(st.table.display()));
    QStringList events;
    if (st.onInsert)
        events << QStringLiteral("insert");
    if (st.onUpdate)
        events << QStringLiteral("update");
    if (st.onDelete)
        events << QStringLiteral("delete");
    if (st.insteadOf)
        events << QStringLiteral("instead");
    defineObject(ctx, st, st.name, st.isAlter, st.orAlter, QStringLiteral("TR"), found->table.info.objectId,
                 events, found->place);
}

} // namespace

namespace schema {

MessageSink sink(ExecutionContext& ctx) {
    return [&ctx](const ServerMessage& m) { ctx.out().message(m); };
}

void atomically(const meta::Place& p, const std::function<void()>& work) {
    meta::exec(p.db, QStringLiteral("SAVEPOINT standin_schema"));
    try {
        work();
    } catch (...) {
        meta::exec(p.db, QStringLiteral("ROLLBACK TO standin_schema"));
        meta::exec(p.db, QStringLiteral("RELEASE standin_schema"));
        throw;
    }
    meta::exec(p.db, QStringLiteral("RELEASE standin_schema"));
}

void forgetOldTrigger(const meta::Place& p, const QString& name) {
    if (!meta::query(p.db, QStringLiteral("SELECT 1 FROM %1.sqlite_master WHERE name = 'standin_triggers'")
                               .arg(quoteName(p.alias)))
             .empty())
        meta::exec(p.db,
                   QStringLiteral("DELETE FROM %1.standin_triggers WHERE name = ? COLLATE NOCASE")
                       .arg(quoteName(p.alias)),
                   {name});
}

void checkUnique(const meta::Place& p, const meta::TableMeta& t, const QStringList& columns,
                 const QString& name, const QString& statement) {
    QStringList quoted;
    for (const QString& c : columns)
        quoted << quoteName(c);
    const auto dup =
        meta::query(p.db, QStringLiteral("SELECT %1 FROM %2 GROUP BY %1 HAVING count(*) > 1 LIMIT 1")
                              .arg(quoted.join(u','), t.info.sqliteName));
    if (dup.empty())
        return;
    QStringList values;
    for (const QVariant& v : dup[0]) {
        QString text = v.isNull() ? QStringLiteral("<NULL>") : v.toString();
        if (text.endsWith(WideMark) && Decimal::fromVariant(v))
            text.chop(1); // a wide decimal's digits
        values << text;
    }
    throw SqlError(
        1505, 16,
        QStringLiteral(
            "The %1 statement terminated because a duplicate key was found for the object name '%2' "
            "and the index name '%3'. The duplicate key value is (%4).")
            .arg(statement, t.info.display(), name, values.join(QStringLiteral(", "))));
}

void dropTempTable(ExecutionContext& ctx, const QString& name) {
    ast::ObjectName n;
    n.object = name;
    n.parts = 1;
    dropTable(ctx, n, true);
}

} // namespace schema

void executeSchemaStatement(ExecutionContext& ctx, const ast::Stmt& statement) {
    using K = ast::StmtKind;
    switch (statement.kind) {
    case K::CreateTable:
        createTable(ctx, statement.as<ast::CreateTableStmt>());
        break;
    case K::AlterTable:
        schema::alterTable(ctx, statement.as<ast::AlterTableStmt>());
        break;
    case K::DropObjects:
        dropObjects(ctx, statement.as<ast::DropObjectsStmt>());
        break;
    case K::CreateIndex:
        createIndex(ctx, statement.as<ast::CreateIndexStmt>());
        break;
    case K::CreateView: {
        const auto& v = statement.as<ast::CreateViewStmt>();
        defineObject(ctx, v, v.name, v.isAlter, v.orAlter, QStringLiteral("V"), 0, {},
                     placeForNew(ctx.session(), v.name));
        break;
    }
    case K::CreateProcedure: {
        const auto& pr = statement.as<ast::CreateProcedureStmt>();
        if (pr.name.isTemp())
            throw err::notSupported(QStringLiteral("temporary procedures"));
        defineObject(ctx, pr, pr.name, pr.isAlter, pr.orAlter, QStringLiteral("P"), 0, {},
                     placeForNew(ctx.session(), pr.name));
        break;
    }
    case K::CreateTrigger:
        createTrigger(ctx, statement.as<ast::CreateTriggerStmt>());
        break;
    case K::Truncate:
        truncate(ctx, statement.as<ast::TruncateStmt>());
        break;
    default:
        throw SqlError(50000, 16,
                       QStringLiteral("Internal error: %1 is not a schema statement.")
                           .arg(ast::statementName(statement)));
    }
    ctx.out().statementDone(0, curcmd::Other, 0);
}

} // namespace sqlstandin
