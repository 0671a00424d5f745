#include "engine/DmlRules.h"

#include "Session.h"
#include "engine/CatalogPlace.h"
#include "engine/Metadata.h"
#include "engine/QueryResults.h"
#include "engine/Schema.h"
#include "engine/SqlRun.h"

#include <QRegularExpression>
#include <sqlite3.h>

namespace sqlstandin {

namespace {

thread_local int captureCounter = 0;

ast::ObjectName objectName(const QString& database, const QString& schema, const QString& table) {
    ast::ObjectName n;
    n.database = database;
    n.schema = schema;
    n.object = table;
    n.parts = database.isEmpty() ? (schema.isEmpty() ? 1 : 2) : 3;
    return n;
}

bool intersects(const QStringList& a, const QStringList& b) {
    for (const QString& x : a)
        if (b.contains(x, Qt::CaseInsensitive))
            return true;
    return false;
}

// "p"."rc" = "c"."c" for each pair of key columns, under the TSQL collation for text.
QString keyMatch(const QString& left, const QStringList& leftCols, const QString& right,
                 const QStringList& rightCols, const TableInfo& leftTable) {
    QStringList parts;
    for (qsizetype i = 0; i < leftCols.size() && i < rightCols.size(); ++i) {
        const ColumnInfo* c = leftTable.column(leftCols[i]);
        parts << QStringLiteral("%1.%2 = %3.%4%5")
                     .arg(left, quoteName(leftCols[i]), right, quoteName(rightCols[i]),
                          c && c->type.isString() ? QStringLiteral(" COLLATE TSQL") : QString());
    }
    return parts.join(QStringLiteral(" AND "));
}

QString notNull(const QString& alias, const QStringList& cols) {
    QStringList parts;
    for (const QString& c : cols)
        parts << QStringLiteral("%1.%2 IS NOT NULL").arg(alias, quoteName(c));
    return parts.join(QStringLiteral(" AND "));
}

QString databaseOf(const QString& given, const TableInfo& t) {
    return given.isEmpty() ? t.database : given;
}

SqlError foreignKeyConflict(const QString& verb, const ForeignKeyInfo& fk, const TableInfo& parent) {
    return SqlError(
        547, 16,
        QStringLiteral("The %1 statement conflicted with the FOREIGN KEY constraint \"%2\". The conflict "
                       "occurred in database \"%3\", table \"%4\", column '%5'.")
            .arg(verb, fk.name, databaseOf(fk.refDatabase, parent), parent.display(), fk.refColumns.value(0)),
        0);
}

SqlError referenceConflict(const QString& verb, const ForeignKeyInfo& fk, const TableInfo& child) {
    return SqlError(
        547, 16,
        QStringLiteral("The %1 statement conflicted with the REFERENCE constraint \"%2\". The conflict "
                       "occurred in database \"%3\", table \"%4\", column '%5'.")
            .arg(verb, fk.name, databaseOf(fk.database, child), child.display(), fk.columns.value(0)),
        0);
}

// The schema alias and table name of a compiled name ("db_5"."t", temp."#t").
std::pair<QString, QString> splitSqliteName(const QString& sqliteName) {
    static const QRegularExpression re(QStringLiteral(R"(^("(?:[^"]|"")*"|\w+)\.("(?:[^"]|"")*"|\w+)$)"));
    const auto m = re.match(sqliteName);
    auto unquote = [](QString s) {
        if (s.startsWith(u'"'))
            s = s.mid(1, s.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
        return s;
    };
    if (!m.hasMatch())
        return {QStringLiteral("main"), unquote(sqliteName)};
    return {unquote(m.captured(1)), unquote(m.captured(2))};
}

} // namespace

QString dmlVerb(DmlEvent e) {
    switch (e) {
    case DmlEvent::Insert:
        return QStringLiteral("INSERT");
    case DmlEvent::Update:
        return QStringLiteral("UPDATE");
    case DmlEvent::Delete:
        return QStringLiteral("DELETE");
    }
    return QString();
}

TableInfo dmlTarget(ExecutionContext& ctx, const ast::ObjectName& name) {
    TableInfo t = resolveTable(ctx, name);
    if (t.kind == TableInfo::Kind::CatalogView || t.readOnly)
        throw SqlError(259, 16, QStringLiteral("Ad hoc updates to system catalogs are not allowed."));
    if (t.kind == TableInfo::Kind::View)
        throw err::notSupported(QStringLiteral("data changes through a view"));
    ctx.lockTable(t, {}, true);
    return t;
}

QString qualifiedName(const TableInfo& t) {
    return QStringLiteral("%1.%2.%3").arg(t.database, t.schema, t.name);
}

ChangeCapture::ChangeCapture(ExecutionContext& ctx, const TableInfo& table, DmlEvent event) : FCtx(ctx) {
    const int n = ++captureCounter;
    FInserted = QStringLiteral("temp.\"__inserted%1\"").arg(n);
    FDeleted = QStringLiteral("temp.\"__deleted%1\"").arg(n);
    FTrigger = QStringLiteral("\"__capture%1\"").arg(n);
    QStringList cols, newCols, oldCols;
    for (const ColumnInfo& c : table.columns) {
        cols << quoteName(c.name);
        newCols << QStringLiteral("NEW.") + quoteName(c.name);
        oldCols << QStringLiteral("OLD.") + quoteName(c.name);
    }
    sqlite3* db = ctx.session().db();
    const QString list = cols.join(QStringLiteral(", "));
    execSql(db, QStringLiteral("CREATE TABLE %1 AS SELECT %2 FROM %3 WHERE 0")
                    .arg(FInserted, list, table.sqliteName));
    execSql(
        db,
        QStringLiteral("CREATE TABLE %1 AS SELECT %2 FROM %3 WHERE 0").arg(FDeleted, list, table.sqliteName));
    // SQLite takes only unqualified names inside a trigger; the temp schema is searched first.
    // SQLite takes only unqualified names inside a trigger; the temp schema is searched first.
    QString body;
    if (event != DmlEvent::Delete)
        body += QStringLiteral("INSERT INTO \"__inserted%1\" VALUES (%2); ")
                    .arg(n)
                    .arg(newCols.join(QStringLiteral(", ")));
    if (event != DmlEvent::Insert)
        body += QStringLiteral("INSERT INTO \"__deleted%1\" VALUES (%2); ")
                    .arg(n)
                    .arg(oldCols.join(QStringLiteral(", ")));
    execSql(db, QStringLiteral("CREATE TEMP TRIGGER %1 AFTER %2 ON %3 BEGIN %4END")
                    .arg(FTrigger, dmlVerb(event), table.sqliteName, body));
}

void ChangeCapture::stop() {
    if (!FCapturing)
        return;
    FCapturing = false;
    execSql(FCtx.session().db(), QStringLiteral("DROP TRIGGER IF EXISTS temp.%1").arg(FTrigger));
}

ChangeCapture::~ChangeCapture() {
    try {
        stop();
        execSql(FCtx.session().db(), QStringLiteral("DROP TABLE IF EXISTS %1").arg(FInserted));
        execSql(FCtx.session().db(), QStringLiteral("DROP TABLE IF EXISTS %1").arg(FDeleted));
    } catch (...) {
        // The statement's savepoint rollback removes them.
    }
}

bool DmlPlan::needsCapture() const {
    return !parents.empty() || !children.empty() || !triggers.empty();
}

DmlPlan planDml(ExecutionContext& ctx, const TableInfo& target, DmlEvent event, const ast::OutputClause*) {
    DmlPlan p;
    p.target = target;
    p.event = event;
    if (event != DmlEvent::Delete)
        for (const ForeignKeyInfo& fk : target.foreignKeys)
            if (fk.enabled)
                p.parents.emplace_back(
                    fk, resolveTable(ctx, objectName(fk.refDatabase, fk.refSchema, fk.refTable)));
    if (event != DmlEvent::Insert)
        for (const ForeignKeyInfo& fk : target.referencedBy)
            if (fk.enabled) {
                p.children.emplace_back(fk, resolveTable(ctx, objectName(fk.database, fk.schema, fk.table)));
                // A cascade changes the referencing rows; a check only reads them.
                const auto action = event == DmlEvent::Delete ? fk.onDelete : fk.onUpdate;
                ctx.lockTable(p.children.back().second, {}, action != ast::ReferentialAction::NoAction);
            }
    for (const TriggerInfo& t : target.triggers) {
        const bool matches = (event == DmlEvent::Insert && t.onInsert) ||
                             (event == DmlEvent::Update && t.onUpdate) ||
                             (event == DmlEvent::Delete && t.onDelete);
        if (!matches || !t.enabled)
            continue;
        if (t.insteadOf)
            throw err::notSupported(QStringLiteral("INSTEAD OF triggers"));
        p.triggers.push_back(t);
    }
    return p;
}

void afterChange(ExecutionContext& ctx, const DmlPlan& plan, const ChangeCapture& capture,
                 const QStringList& changedColumns) {
    sqlite3* db = ctx.session().db();
    for (const auto& [fk, parent] : plan.parents) {
        if (plan.event == DmlEvent::Update && !intersects(fk.columns, changedColumns))
            continue;
        const QString sql =
            QStringLiteral("SELECT 1 FROM %1 AS \"i\" WHERE %2 AND NOT EXISTS (SELECT 1 FROM %3 AS "
                           "\"p\" WHERE %4) LIMIT 1")
                .arg(capture.inserted(), notNull(QStringLiteral("\"i\""), fk.columns), parent.sqliteName,
                     keyMatch(QStringLiteral("\"p\""), fk.refColumns, QStringLiteral("\"i\""), fk.columns,
                              parent));
        if (!queryValue(db, sql).isNull())
            throw foreignKeyConflict(plan.verb.isEmpty() ? dmlVerb(plan.event) : plan.verb, fk, parent);
    }
    for (const auto& [fk, child] : plan.children) {
        if (plan.event == DmlEvent::Update && !intersects(fk.refColumns, changedColumns))
            continue;
        const QString rows =
            QStringLiteral("EXISTS (SELECT 1 FROM %1 AS \"d\" WHERE %2) AND NOT EXISTS (SELECT 1 FROM "
                           "%3 AS \"p\" WHERE %4)")
                .arg(capture.deleted(),
                     keyMatch(QStringLiteral("\"d\""), fk.refColumns, child.sqliteName, fk.columns,
                              plan.target),
                     plan.target.sqliteName,
                     keyMatch(QStringLiteral("\"p\""), fk.refColumns, child.sqliteName, fk.columns,
                              plan.target));
        const ast::ReferentialAction action = plan.event == DmlEvent::Delete ? fk.onDelete : fk.onUpdate;
        if (action == ast::ReferentialAction::Cascade && plan.event == DmlEvent::Delete) {
            execSql(db, QStringLiteral("DELETE FROM %1 WHERE %2").arg(child.sqliteName, rows));
        } else if (action == ast::ReferentialAction::SetNull) {
            QStringList sets;
            for (const QString& c : fk.columns)
                sets << QStringLiteral("%1 = NULL").arg(quoteName(c));
            execSql(db, QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                            .arg(child.sqliteName, sets.join(QStringLiteral(", ")), rows));
        } else if (action == ast::ReferentialAction::NoAction) {
            if (!queryValue(db,
                            QStringLiteral("SELECT 1 FROM %1 WHERE %2 LIMIT 1").arg(child.sqliteName, rows))
                     .isNull())
                throw referenceConflict(plan.verb.isEmpty() ? dmlVerb(plan.event) : plan.verb, fk, child);
        } else {
            throw err::notSupported(
                QStringLiteral("this referential action of foreign key '%1'").arg(fk.name));
        }
    }
    for (const TriggerInfo& t : plan.triggers)
        ctx.fireTrigger(t, plan.target, capture.inserted(), capture.deleted());
}

OutputPlan planOutput(ExecutionContext& ctx, const TableInfo& target, const ast::OutputClause* output) {
    OutputPlan p;
    if (!output)
        return p;
    p.present = true;
    if (output->into) {
        p.into = dmlTarget(ctx, *output->into);
        p.intoColumns = output->intoColumns;
    } else if (target.hasEnabledTrigger()) {
        throw SqlError(
            334, 16,
            QStringLiteral("The target table '%1' of the DML statement cannot have any enabled triggers if "
                           "the statement contains an OUTPUT clause without INTO clause.")
                .arg(target.display()));
    }
    return p;
}

void runOutput(ExecutionContext& ctx, const OutputPlan& plan, const ast::OutputClause& output,
               const TableInfo& target, const ChangeCapture& capture, DmlEvent event) {
    Compiler c(ctx);
    Scope scope;
    auto pseudo = [&](const QString& name, const QString& alias) {
        Source s;
        s.exposedName = name;
        s.sqlAlias = alias;
        s.table = std::make_shared<TableInfo>(target);
        for (const ColumnInfo& col : s.table->columns)
            s.columns.push_back({col.name, col.name, col.type, &col});
        scope.sources.push_back(std::move(s));
    };
    QString from;
    if (event != DmlEvent::Delete) {
        pseudo(QStringLiteral("inserted"), QStringLiteral("__i"));
        from = QStringLiteral("%1 AS \"__i\"").arg(capture.inserted());
    }
    if (event != DmlEvent::Insert) {
        pseudo(QStringLiteral("deleted"), QStringLiteral("__d"));
        from = from.isEmpty() ? QStringLiteral("%1 AS \"__d\"").arg(capture.deleted())
                              : from + QStringLiteral(" JOIN %1 AS \"__d\" ON \"__i\".rowid = \"__d\".rowid")
                                           .arg(capture.deleted());
    }
    const QString order =
        event == DmlEvent::Delete ? QStringLiteral("\"__d\".rowid") : QStringLiteral("\"__i\".rowid");
    emitOutput(ctx, c, plan, output, scope, from, order);
}

void emitOutput(ExecutionContext& ctx, Compiler& c, const OutputPlan& plan, const ast::OutputClause& output,
                const Scope& scope, const QString& from, const QString& order) {
    std::vector<OutputColumn> columns;
    QStringList list;
    std::vector<CompiledExpr> values;
    auto add = [&](const QString& name, const CompiledExpr& v) {
        OutputColumn o;
        o.name = name;
        o.sqlName = QStringLiteral("c%1").arg(columns.size() + 1);
        o.type = v.type;
        columns.push_back(o);
        values.push_back(v);
    };
    for (const ast::SelectItem& item : output.items) {
        if (item.kind == ast::SelectItem::Kind::Star) {
            for (const Source& s : scope.sources) {
                if (!item.starQualifier.isEmpty() &&
                    item.starQualifier.last().compare(s.exposedName, Qt::CaseInsensitive) != 0)
                    continue;
                for (const SourceColumn& col : s.columns)
                    add(col.name, {s.render(col), col.type});
            }
            continue;
        }
        const CompiledExpr v = c.expr(*item.expr, scope);
        QString name = item.alias;
        if (name.isEmpty() && item.expr->kind == ast::ExprKind::Column)
            name = item.expr->as<ast::ColumnExpr>().column();
        add(name, v);
    }
    if (!plan.into) {
        for (std::size_t i = 0; i < values.size(); ++i)
            list << QStringLiteral("%1 AS %2").arg(values[i].sql, quoteName(columns[i].sqlName));
        sendQuery(
            ctx,
            QStringLiteral("SELECT %1 FROM %2 ORDER BY %3").arg(list.join(QStringLiteral(", ")), from, order),
            c.parameters(), columns);
        return;
    }
    const TableInfo& into = *plan.into;
    std::vector<const ColumnInfo*> targets;
    if (plan.intoColumns.isEmpty()) {
        for (const ColumnInfo& col : into.columns)
            if (!col.identity && !col.computed)
                targets.push_back(&col);
    } else {
        for (const QString& name : plan.intoColumns) {
            const ColumnInfo* col = into.column(name);
            if (!col)
                throw err::invalidColumn(name);
            targets.push_back(col);
        }
    }
    if (targets.size() != values.size())
        throw SqlError(
            213, 16,
            QStringLiteral("Column name or number of supplied values does not match table definition."));
    QStringList names;
    for (std::size_t i = 0; i < values.size(); ++i) {
        list << c.store(values[i], targets[i]->type);
        names << quoteName(targets[i]->name);
    }
    execSql(ctx.session().db(),
            QStringLiteral("INSERT INTO %1 (%2) SELECT %3 FROM %4 ORDER BY %5")
                .arg(into.sqliteName, names.join(QStringLiteral(", ")), list.join(QStringLiteral(", ")), from,
                     order),
            c.parameters());
}

void raiseConstraint(ExecutionContext& ctx, const ConstraintFailure& f, const TableInfo& target,
                     DmlEvent event, const std::function<QString(const QStringList&)>& duplicateOf,
                     const QString& statement) {
    const QString text = f.sqliteMessage();
    const int code = f.extendedCode();
    if (code == SQLITE_CONSTRAINT_NOTNULL) {
        const QString column = text.section(u'.', -1).trimmed();
        throw SqlError(
            515, 16,
            QStringLiteral("Cannot insert the value NULL into column '%1', table '%2'; column does not allow "
                           "nulls. %3 fails.")
                .arg(column, qualifiedName(target), dmlVerb(event)),
            2);
    }
    if (code == SQLITE_CONSTRAINT_PRIMARYKEY || code == SQLITE_CONSTRAINT_UNIQUE) {
        QStringList failed;
        for (const QString& part : text.section(u':', 1).split(u','))
            failed << part.trimmed().section(u'.', -1);
        // Which key: a PRIMARY KEY or UNIQUE constraint of the catalog over these columns, else the
        // unique index SQLite names.
        QString kind, name;
        try {
            const meta::Place place = placeFor(ctx.session(), target.database);
            for (const meta::ObjectRow& o : meta::objects(
                     place, QStringLiteral("parent_id = ? AND type IN ('PK', 'UQ')"), {target.objectId}))
                if (o.columns.join(u',').compare(failed.join(u','), Qt::CaseInsensitive) == 0) {
                    kind = o.type;
                    name = o.name;
                }
        } catch (const SqlError&) {
        }
        QString indexName;
        if (kind.isEmpty()) {
            const auto [schema, table] = splitSqliteName(target.sqliteName);
            try {
                SqlRun list(
                    ctx.session().db(),
                    QStringLiteral("PRAGMA %1.index_list(%2)").arg(quoteName(schema), quoteName(table)));
                while (list.next() && indexName.isEmpty()) {
                    if (list.value(2).toLongLong() != 1 || list.value(3).toString() != u"c")
                        continue;
                    QStringList cols;
                    SqlRun info(ctx.session().db(),
                                QStringLiteral("PRAGMA %1.index_info(%2)")
                                    .arg(quoteName(schema), quoteName(list.value(1).toString())));
                    while (info.next())
                        cols << info.value(2).toString();
                    if (cols.join(u',').compare(failed.join(u','), Qt::CaseInsensitive) == 0)
                        indexName = list.value(1).toString();
                }
            } catch (const SqlError&) {
            }
        }
        QString value;
        try {
            value = duplicateOf ? duplicateOf(failed) : QString();
        } catch (const SqlError&) {
        }
        if (!indexName.isEmpty() || kind.isEmpty())
            throw SqlError(
                2601, 14,
                QStringLiteral("Cannot insert duplicate key row in object '%1' with unique index '%2'. The "
                               "duplicate key value is (%3).")
                    .arg(target.display(), indexName, value));
        throw SqlError(
            2627, 14,
            QStringLiteral("Violation of %1 constraint '%2'. Cannot insert duplicate key in object '%3'. The "
                           "duplicate key value is (%4).")
                .arg(kind == u"PK" ? u"PRIMARY KEY" : u"UNIQUE KEY", name, target.display(), value));
    }
    if (code == SQLITE_CONSTRAINT_CHECK) {
        const QString name = text.section(u':', 1).trimmed();
        throw SqlError(
            547, 16,
            QStringLiteral("The %1 statement conflicted with the CHECK constraint \"%2\". The conflict "
                           "occurred in database \"%3\", table \"%4\".")
                .arg(statement.isEmpty() ? dmlVerb(event) : statement, name, target.database,
                     target.display()),
            0);
    }
    throw SqlError(547, 16,
                   QStringLiteral("The %1 statement conflicted with a constraint of table \"%2\".")
                       .arg(dmlVerb(event), target.display()));
}

} // namespace sqlstandin
