// MERGE: the source is materialized and every target and source row is given its clause before
// anything changes (so that the changes cannot alter which rows match); then the DELETE, UPDATE and
// INSERT actions run inside the statement's savepoint, each action's AFTER triggers fire once, and
// OUTPUT lists the rows of all three with $action.
#include "Session.h"
#include "engine/DmlRules.h"
#include "engine/DmlStatements.h"
#include "engine/QueryResults.h"
#include "engine/Security.h"
#include "engine/SqlRun.h"
#include "tsql/AstWalk.h"

#include <algorithm>
#include <array>
#include <sqlite3.h>

namespace sqlstandin {

namespace {

using Clause = ast::MergeClause;

thread_local int mergeCounter = 0;

// 10714 for two clauses of one kind doing the same, and the order rules of the WHEN clauses.
void checkClauses(const ast::MergeStmt& s) {
    auto whenText = [](Clause::When w) {
        switch (w) {
        case Clause::When::Matched:
            return QStringLiteral("WHEN MATCHED");
        case Clause::When::NotMatchedByTarget:
            return QStringLiteral("WHEN NOT MATCHED");
        case Clause::When::NotMatchedBySource:
            return QStringLiteral("WHEN NOT MATCHED BY SOURCE");
        }
        return QString();
    };
    auto actionText = [](Clause::Action a) {
        return a == Clause::Action::Update   ? QStringLiteral("UPDATE")
               : a == Clause::Action::Delete ? QStringLiteral("DELETE")
                                             : QStringLiteral("INSERT");
    };
    for (std::size_t i = 0; i < s.clauses.size(); ++i) {
        const Clause& c = s.clauses[i];
        int sameKind = 0;
        for (std::size_t j = 0; j < i; ++j) {
            const Clause& earlier = s.clauses[j];
            if (earlier.when != c.when)
                continue;
            ++sameKind;
            if (earlier.action == c.action)
                throw SqlError(10714, 15,
                               QStringLiteral("An action of type '%1' cannot appear more than once in a '%2' "
                                              "clause of a MERGE statement.")
                                   .arg(actionText(c.action), whenText(c.when)));
            if (!earlier.condition)
                throw err::notSupported(
                    QStringLiteral("a %1 clause after one without a search condition").arg(whenText(c.when)));
        }
        if (sameKind > 1 || (sameKind > 0 && c.when == Clause::When::NotMatchedByTarget))
            throw err::notSupported(
                QStringLiteral("more %1 clauses than MERGE allows").arg(whenText(c.when)));
    }
}

bool namesSource(const ast::Expr& e, const QStringList& sourceNames) {
    if (e.kind == ast::ExprKind::Column) {
        const auto& col = e.as<ast::ColumnExpr>();
        if (col.parts.size() > 1 &&
            sourceNames.contains(col.parts[col.parts.size() - 2], Qt::CaseInsensitive))
            return true;
    }
    bool found = false;
    ast::forEachChild(
        e, [&](const ast::Expr* child) { found = found || namesSource(*child, sourceNames); },
        [](const ast::QueryExpr*) {});
    return found;
}

// The statement's temporary tables, dropped when it ends (its savepoint's rollback drops them too).
struct TempTables {
    ExecutionContext& ctx;
    QStringList names;
    ~TempTables() {
        for (const QString& n : names)
            try {
                execSql(ctx.session().db(), QStringLiteral("DROP TABLE IF EXISTS temp.%1").arg(quoteName(n)));
            } catch (...) {
            }
    }
};

// One action's rows (DELETE, UPDATE or INSERT): its rules, triggers and capture.
struct Action {
    DmlEvent event = DmlEvent::Insert;
    DmlPlan plan;
    std::optional<ChangeCapture> capture;
    QStringList changed;
    bool present = false;
};

} // namespace

void executeMerge(ExecutionContext& ctx, const ast::MergeStmt& s) {
    sqlite3* db = ctx.session().db();
    ensureEngineFunctions(db);
    checkClauses(s);
    if (s.top)
        throw err::notSupported(QStringLiteral("TOP in MERGE"));
    if (ctx.session().state().rowCountLimit > 0)
        throw err::notSupported(QStringLiteral("MERGE under SET ROWCOUNT"));
    Compiler c(ctx);
    c.addCtes(s.ctes);
    const TableInfo table = dmlTarget(ctx, s.target);
    // The target needs the right of each action the statement can take (the source's SELECT is
    // checked where it is read).
    const std::pair<Clause::Action, const char*> rights[] = {{Clause::Action::Insert, "INSERT"},
                                                             {Clause::Action::Update, "UPDATE"},
                                                             {Clause::Action::Delete, "DELETE"}};
    for (const auto& right : rights)
        if (std::any_of(s.clauses.begin(), s.clauses.end(),
                        [&right](const Clause& clause) { return clause.action == right.first; }))
            security::requireObjectPermission(ctx.session(), table, QLatin1String(right.second));
    const Source target = c.namedSource(table, s.targetAlias.isEmpty() ? table.name : s.targetAlias);
    const QString ta = quoteName(target.sqlAlias);
    const QString targetFrom = QStringLiteral("%1 AS %2").arg(table.sqliteName, ta);

    // The source's rows, materialized: its columns keep their compiled names, read through `redirect`.
    const int n = ++mergeCounter;
    const QString srcName = QStringLiteral("__merge_src%1").arg(n);
    const QString decisions = QStringLiteral("temp.\"__merge_rows%1\"").arg(n);
    const QString src = QStringLiteral("temp.") + quoteName(srcName);
    Scope sourceScope;
    const QString sourceFrom = c.fromClause(s.source, sourceScope);
    QStringList sourceColumns, sourceNames;
    for (Source& from : sourceScope.sources) {
        sourceNames << from.exposedName;
        if (from.exposedName.compare(target.exposedName, Qt::CaseInsensitive) == 0)
            throw SqlError(1013, 16,
                           QStringLiteral("The objects \"%1\" and \"%2\" in the FROM clause have the same "
                                          "exposed names. Use correlation names to distinguish them.")
                               .arg(target.exposedName, from.exposedName));
        for (const SourceColumn& col : from.columns)
            sourceColumns << QStringLiteral("%1 AS %2")
                                 .arg(from.render(col), quoteName(from.sqlAlias + u'.' + col.sqlName));
        from.redirect = srcName;
    }
    if (sourceColumns.isEmpty())
        sourceColumns << QStringLiteral("NULL AS \"__none\"");
    Scope both = sourceScope;
    both.sources.insert(both.sources.begin(), target);
    Scope targetOnly;
    targetOnly.sources.push_back(target);

    // Each pair (target row, source row) of the outer join with the clause it takes (k, NULL for none).
    auto clauseCase = [&](Clause::When when, const Scope& scope) {
        QStringList whens;
        for (std::size_t k = 0; k < s.clauses.size(); ++k)
            if (s.clauses[k].when == when)
                whens << QStringLiteral("WHEN %1 THEN %2")
                             .arg(s.clauses[k].condition ? c.condition(*s.clauses[k].condition, scope)
                                                         : QStringLiteral("1"))
                             .arg(k);
        return whens.isEmpty() ? QString() : QStringLiteral("CASE %1 END").arg(whens.join(u' '));
    };
    const QString on = c.condition(*s.on, both);
    QStringList parts;
    if (const QString k = clauseCase(Clause::When::Matched, both); !k.isEmpty())
        parts << QStringLiteral(
                     "SELECT %1.rowid AS \"trid\", %2.rowid AS \"sn\", %3 AS \"k\" FROM %4 JOIN %2 ON %5")
                     .arg(ta, src, k, targetFrom, on);
    if (const QString k = clauseCase(Clause::When::NotMatchedByTarget, sourceScope); !k.isEmpty())
        parts << QStringLiteral("SELECT NULL AS \"trid\", %1.rowid AS \"sn\", %2 AS \"k\" FROM %1 WHERE NOT "
                                "EXISTS (SELECT 1 FROM %3 WHERE %4)")
                     .arg(src, k, targetFrom, on);
    if (const QString k = clauseCase(Clause::When::NotMatchedBySource, targetOnly); !k.isEmpty())
        parts << QStringLiteral("SELECT %1.rowid AS \"trid\", NULL AS \"sn\", %2 AS \"k\" FROM %3 WHERE NOT "
                                "EXISTS (SELECT 1 FROM %4 WHERE %5)")
                     .arg(ta, k, targetFrom, src, on);
    const QString join =
        QStringLiteral("%1 LEFT JOIN %2 AS %3 ON %3.rowid = %1.\"trid\" LEFT JOIN %4 ON %4.rowid = %1.\"sn\"")
            .arg(decisions, table.sqliteName, ta, src);

    // The statements of each action, compiled before the savepoint opens.
    std::array<Action, 3> actions;
    actions[0].event = DmlEvent::Delete;
    actions[1].event = DmlEvent::Update;
    actions[2].event = DmlEvent::Insert;
    std::array<std::vector<QString>, 3> statements;
    std::vector<std::size_t> defaultRows; // clauses inserting DEFAULT VALUES
    QStringList deleted;
    for (std::size_t k = 0; k < s.clauses.size(); ++k) {
        const Clause& clause = s.clauses[k];
        const Scope& scope = clause.when == Clause::When::Matched              ? both
                             : clause.when == Clause::When::NotMatchedBySource ? targetOnly
                                                                               : sourceScope;
        const QString chosen = QStringLiteral("%1.\"k\" = %2").arg(decisions).arg(k);
        switch (clause.action) {
        case Clause::Action::Delete:
            actions[0].present = true;
            deleted << QString::number(k);
            break;
        case Clause::Action::Update: {
            actions[1].present = true;
            const SetList set = compileSetList(c, clause.set, table, target, scope);
            QStringList picked, assignments;
            for (qsizetype i = 0; i < set.columns.size(); ++i) {
                picked << QStringLiteral("%1 AS \"v%2\"").arg(set.values[i]).arg(i + 1);
                assignments << QStringLiteral("%1 = \"__q\".\"v%2\"").arg(set.columns[i]).arg(i + 1);
            }
            for (const QString& col : set.changed)
                if (!actions[1].changed.contains(col, Qt::CaseInsensitive))
                    actions[1].changed << col;
            statements[1].push_back(
                QStringLiteral(
                    "UPDATE %1 AS \"__u\" SET %2 FROM (SELECT %3.rowid AS \"__rid\", %4 FROM %5 WHERE %6) "
                    "AS \"__q\" WHERE \"__u\".rowid = \"__q\".\"__rid\"")
                    .arg(table.sqliteName, assignments.join(QStringLiteral(", ")), ta,
                         picked.join(QStringLiteral(", ")), join, chosen));
            break;
        }
        case Clause::Action::Insert: {
            actions[2].present = true;
            if (clause.defaultValues) {
                if (!clause.insertColumns.isEmpty())
                    throw SqlError(102, 15, QStringLiteral("Incorrect syntax near 'DEFAULT'."));
                defaultRows.push_back(k);
                break;
            }
            const auto cols = insertColumns(ctx, table, clause.insertColumns, false);
            if (cols.size() != clause.insertValues.size())
                throw valuesCountError(!clause.insertColumns.isEmpty(), cols.size(),
                                       clause.insertValues.size());
            QStringList names, values;
            for (std::size_t i = 0; i < cols.size(); ++i) {
                if (clause.insertValues[i]->kind == ast::ExprKind::Default)
                    continue; // the column's default
                names << quoteName(cols[i]->name);
                values << c.store(c.expr(*clause.insertValues[i], scope), cols[i]->type);
            }
            statements[2].push_back(
                names.isEmpty()
                    ? QString()
                    : QStringLiteral("INSERT INTO %1 (%2) SELECT %3 FROM %4 WHERE %5 ORDER BY %6.rowid")
                          .arg(table.sqliteName, names.join(QStringLiteral(", ")),
                               values.join(QStringLiteral(", ")), join, chosen, src));
            if (names.isEmpty())
                defaultRows.push_back(k);
            break;
        }
        }
    }
    if (!deleted.isEmpty())
        statements[0].push_back(
            QStringLiteral("DELETE FROM %1 WHERE rowid IN (SELECT \"trid\" FROM %2 WHERE \"k\" IN (%3))")
                .arg(table.sqliteName, decisions, deleted.join(QStringLiteral(", "))));
    std::erase(statements[2], QString());

    // OUTPUT over the three actions' rows: columns "i<n>"/"d<n>" of one derived row set, and $action.
    if (s.output)
        for (const ast::SelectItem& item : s.output->items)
            if (item.expr && namesSource(*item.expr, sourceNames))
                throw err::notSupported(
                    QStringLiteral("columns of the source in the OUTPUT clause of MERGE"));
    const OutputPlan output = planOutput(ctx, table, s.output ? &*s.output : nullptr);
    for (Action& a : actions)
        if (a.present) {
            a.plan = planDml(ctx, table, a.event, nullptr);
            a.plan.verb = QStringLiteral("MERGE");
        }

    StatementSavepoint savepoint(ctx);
    TempTables temps{ctx, {srcName, QStringLiteral("__merge_rows%1").arg(n)}};
    const std::vector<SqlValue>& params = c.parameters();
    execSql(db,
            QStringLiteral("CREATE TEMP TABLE %1 AS SELECT %2 FROM %3")
                .arg(quoteName(srcName), sourceColumns.join(QStringLiteral(", ")), sourceFrom),
            params);
    execSql(db,
            QStringLiteral("CREATE TABLE %1 AS SELECT * FROM (%2)")
                .arg(decisions, parts.join(QStringLiteral(" UNION ALL "))),
            params);
    if (!queryValue(db,
                    QStringLiteral(
                        "SELECT 1 FROM %1 WHERE \"trid\" IS NOT NULL AND \"sn\" IS NOT NULL AND \"k\" IS NOT "
                        "NULL GROUP BY \"trid\" HAVING count(*) > 1 LIMIT 1")
                        .arg(decisions))
             .isNull())
        throw SqlError(
            8672, 16,
            QStringLiteral(
                "The MERGE statement attempted to UPDATE or DELETE the same row more than once. This "
                "happens when a target row matches more than one source row. A MERGE statement "
                "cannot UPDATE/DELETE the same row of the target table multiple times. Refine the ON "
                "clause to ensure a target row matches at most one source row, or use the GROUP BY "
                "clause to group the source rows."));
    for (Action& a : actions)
        if (a.present && (a.plan.needsCapture() || output.present))
            a.capture.emplace(ctx, table, a.event);
    qint64 rows = 0;
    for (std::size_t i = 0; i < actions.size(); ++i) {
        const qint64 before = rows;
        try {
            for (const QString& sql : statements[i])
                rows += execSql(db, sql, params);
            if (actions[i].event == DmlEvent::Insert)
                for (const std::size_t k : defaultRows) {
                    const qint64 count =
                        queryValue(
                            db,
                            QStringLiteral("SELECT count(*) FROM %1 WHERE \"k\" = %2").arg(decisions).arg(k))
                            .toLongLong();
                    for (qint64 r = 0; r < count; ++r)
                        rows += execSql(
                            db, QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(table.sqliteName));
                }
        } catch (const ConstraintFailure& f) {
            raiseConstraint(ctx, f, table, actions[i].event, {}, QStringLiteral("MERGE"));
        }
        if (actions[i].event == DmlEvent::Insert && table.identity && rows > before) {
            const qint64 id = sqlite3_last_insert_rowid(db);
            ctx.session().state().lastIdentity = id;
            ctx.setScopeIdentity(id);
        }
    }
    for (Action& a : actions)
        if (a.capture)
            a.capture->stop();
    for (const Action& a : actions)
        if (a.present && a.plan.needsCapture())
            afterChange(ctx, a.plan, *a.capture, a.changed);

    if (output.present) {
        Scope scope;
        const TableInfo& t = table;
        auto pseudo = [&](const QString& name, const QChar prefix) {
            Source p;
            p.exposedName = name;
            p.sqlAlias = QStringLiteral("__o");
            p.table = std::make_shared<TableInfo>(t);
            for (std::size_t i = 0; i < p.table->columns.size(); ++i) {
                const ColumnInfo& col = p.table->columns[i];
                p.columns.push_back({col.name, prefix + QString::number(i + 1), col.type, &col});
            }
            scope.sources.push_back(std::move(p));
        };
        pseudo(QStringLiteral("inserted"), u'i');
        pseudo(QStringLiteral("deleted"), u'd');
        Source action;
        action.exposedName = QStringLiteral("__merge");
        action.sqlAlias = QStringLiteral("__o");
        action.columns.push_back(
            {QStringLiteral("$action"), QStringLiteral("a"), TypeSpec(TypeId::NVarChar, 10), nullptr});
        scope.sources.push_back(std::move(action));
        auto list = [&](const QString& alias, QChar prefix) {
            QStringList cols;
            for (std::size_t i = 0; i < t.columns.size(); ++i)
                cols << (alias.isEmpty() ? QStringLiteral("NULL")
                                         : alias + u'.' + quoteName(t.columns[i].name)) +
                            QStringLiteral(" AS \"%1%2\"").arg(prefix).arg(i + 1);
            return cols.join(QStringLiteral(", "));
        };
        QStringList rowsOf;
        int block = 0;
        for (const Action& a : actions) {
            ++block;
            if (!a.capture)
                continue;
            const QString ins = a.event == DmlEvent::Delete ? QString() : QStringLiteral("\"__ci\"");
            const QString del = a.event == DmlEvent::Insert ? QString() : QStringLiteral("\"__cd\"");
            QString from = a.event == DmlEvent::Delete
                               ? QStringLiteral("%1 AS \"__cd\"").arg(a.capture->deleted())
                               : QStringLiteral("%1 AS \"__ci\"").arg(a.capture->inserted());
            if (a.event == DmlEvent::Update)
                from += QStringLiteral(" JOIN %1 AS \"__cd\" ON \"__ci\".rowid = \"__cd\".rowid")
                            .arg(a.capture->deleted());
            rowsOf << QStringLiteral(
                          "SELECT '%1' AS \"a\", %2, %3, %4 AS \"__b\", %5.rowid AS \"__r\" FROM %6")
                          .arg(dmlVerb(a.event), list(ins, u'i'), list(del, u'd'))
                          .arg(block)
                          .arg(ins.isEmpty() ? del : ins, from);
        }
        emitOutput(ctx, c, output, *s.output, scope,
                   QStringLiteral("(%1) AS \"__o\"").arg(rowsOf.join(QStringLiteral(" UNION ALL "))),
                   QStringLiteral("\"__o\".\"__b\", \"__o\".\"__r\""));
    }
    savepoint.release();
    statementDone(ctx, curcmd::Other, rows);
}

} // namespace sqlstandin
