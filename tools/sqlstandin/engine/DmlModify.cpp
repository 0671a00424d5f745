// UPDATE and DELETE, with FROM and joins (the target's rows picked by rowid from the joined query)
// and TOP.
#include "Session.h"
#include "engine/DmlRules.h"
#include "engine/DmlStatements.h"
#include "engine/QueryResults.h"
#include "engine/Security.h"
#include "engine/SqlRun.h"

namespace sqlstandin {

namespace {

// The target's source among the FROM sources, added to them when FROM does not name it.
struct TargetSource {
    TableInfo table;
    QString sqlAlias;
    std::size_t index = 0; // in scope.sources
    QString from;          // FROM text (empty: no FROM clause)
};

TargetSource bindTarget(ExecutionContext& ctx, Compiler& c, const ast::ObjectName& target,
                        const std::vector<ast::TableSourcePtr>& from, Scope& scope) {
    TargetSource t;
    if (!from.empty()) {
        t.from = c.fromClause(from, scope);
        if (target.parts == 1)
            for (std::size_t i = 0; i < scope.sources.size(); ++i) {
                const Source& s = scope.sources[i];
                if (s.table && s.exposedName.compare(target.object, Qt::CaseInsensitive) == 0) {
                    if (s.table->kind == TableInfo::Kind::CatalogView || s.table->readOnly)
                        throw SqlError(259, 16,
                                       QStringLiteral("Ad hoc updates to system catalogs are not allowed."));
                    t.table = *s.table;
                    t.sqlAlias = s.sqlAlias;
                    t.index = i;
                    return t;
                }
            }
    }
    t.table = dmlTarget(ctx, target);
    Source s = c.namedSource(t.table, QString());
    t.sqlAlias = s.sqlAlias;
    const QString text = QStringLiteral("%1 AS %2").arg(t.table.sqliteName, quoteName(s.sqlAlias));
    t.from = t.from.isEmpty() ? text : text + QStringLiteral(", ") + t.from;
    t.index = scope.sources.size();
    scope.sources.push_back(std::move(s));
    return t;
}

QString topLimit(Compiler& c, const std::optional<ast::TopClause>& top, ExecutionContext& ctx) {
    if (top) {
        if (top->percent)
            throw err::notSupported(QStringLiteral("TOP (n) PERCENT in UPDATE and DELETE"));
        return QStringLiteral(" LIMIT %1")
            .arg(c.convert(c.expr(*top->count, Scope()), TypeSpec(TypeId::BigInt)));
    }
    const qint64 limit = ctx.session().state().rowCountLimit;
    return limit > 0 ? QStringLiteral(" LIMIT %1").arg(limit) : QString();
}

// Runs the change with its captures, rules and OUTPUT inside the statement's savepoint.
void runChange(ExecutionContext& ctx, const TableInfo& target, DmlEvent event, const QString& sql,
               const std::vector<SqlValue>& params, const ast::OutputClause* outputClause,
               const QStringList& changed) {
    const OutputPlan output = planOutput(ctx, target, outputClause);
    const DmlPlan plan = planDml(ctx, target, event, nullptr);
    StatementSavepoint savepoint(ctx);
    std::optional<ChangeCapture> capture;
    if (plan.needsCapture() || output.present)
        capture.emplace(ctx, target, event);
    qint64 rows = 0;
    try {
        rows = execSql(ctx.session().db(), sql, params);
    } catch (const ConstraintFailure& f) {
        raiseConstraint(ctx, f, target, event);
    }
    if (capture) {
        capture->stop();
        afterChange(ctx, plan, *capture, changed);
        if (output.present)
            runOutput(ctx, output, *outputClause, target, *capture, event);
    }
    savepoint.release();
    statementDone(ctx, event == DmlEvent::Update ? curcmd::Update : curcmd::Delete, rows);
}

} // namespace

SetList compileSetList(Compiler& c, const std::vector<ast::SetItem>& set, const TableInfo& table,
                       const Source& target, const Scope& scope) {
    SetList out;
    QStringList& sets = out.columns;
    QStringList& values = out.values;
    QStringList& changed = out.changed;
    for (const ast::SetItem& item : set) {
        if (!item.variable.isEmpty())
            throw err::notSupported(QStringLiteral("assigning variables in UPDATE"));
        if (item.column.size() > 1 &&
            item.column[item.column.size() - 2].compare(target.exposedName, Qt::CaseInsensitive) != 0)
            throw SqlError(4104, 16,
                           QStringLiteral("The multi-part identifier \"%1\" could not be bound.")
                               .arg(item.column.join(u'.')));
        const ColumnInfo* col = table.column(item.column.last());
        if (!col)
            throw err::invalidColumn(item.column.last());
        if (col->computed)
            throw SqlError(
                271, 16,
                QStringLiteral("The column \"%1\" cannot be modified because it is either a computed column "
                               "or is the result of a UNION operator.")
                    .arg(col->name));
        if (col->identity)
            throw SqlError(8102, 16, QStringLiteral("Cannot update identity column '%1'.").arg(col->name));
        if (changed.contains(col->name, Qt::CaseInsensitive))
            throw SqlError(
                264, 16,
                QStringLiteral(
                    "The column name '%1' is specified more than once in the SET clause or column "
                    "list of an INSERT. A column cannot be assigned more than one value in the same "
                    "clause. Modify the clause to make sure that a column is updated only once. If "
                    "this statement updates or inserts columns into a view, column aliasing can "
                    "conceal the duplication in your code.")
                    .arg(col->name));
        if (item.value->kind == ast::ExprKind::Default)
            throw err::notSupported(QStringLiteral("SET column = DEFAULT"));
        CompiledExpr v = c.expr(*item.value, scope);
        if (item.assignOp) {
            const char op = ast::arithmeticOperator(*item.assignOp);
            const CompiledExpr current{
                QStringLiteral("%1.%2").arg(quoteName(target.sqlAlias), quoteName(col->name)), col->type};
            v = {QStringLiteral("tsql_binop('%1', %2, %3, %4, %5)")
                     .arg(QLatin1Char(op))
                     .arg(current.sql, quoteString(typeText(current.type)), v.sql,
                          quoteString(typeText(v.type))),
                 binaryResultType(op, current.type, v.type)};
        }
        changed << col->name;
        sets << quoteName(col->name);
        values << c.store(v, col->type);
    }
    return out;
}

void executeUpdate(ExecutionContext& ctx, const ast::UpdateStmt& s) {
    ensureEngineFunctions(ctx.session().db());
    Compiler c(ctx);
    c.addCtes(s.ctes);
    Scope scope;
    const TargetSource t = bindTarget(ctx, c, s.target, s.from, scope);
    security::requireObjectPermission(ctx.session(), t.table, QStringLiteral("UPDATE"));
    const Source& target = scope.sources[t.index];
    const SetList setList = compileSetList(c, s.set, t.table, target, scope);
    const QStringList& sets = setList.columns;
    const QStringList& values = setList.values;
    const QStringList& changed = setList.changed;
    const QString where = s.where ? c.condition(*s.where, scope) : QString();
    const QString limit = topLimit(c, s.top, ctx);
    QString sql;
    if (s.from.empty()) {
        QStringList assignments;
        for (qsizetype i = 0; i < sets.size(); ++i)
            assignments << QStringLiteral("%1 = %2").arg(sets[i], values[i]);
        sql = QStringLiteral("UPDATE %1 SET %2").arg(t.from, assignments.join(QStringLiteral(", ")));
        if (!limit.isEmpty())
            sql += QStringLiteral(" WHERE rowid IN (SELECT %1.rowid FROM %2%3%4)")
                       .arg(quoteName(t.sqlAlias), t.from,
                            where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where, limit);
        else if (!where.isEmpty())
            sql += QStringLiteral(" WHERE ") + where;
    } else {
        QStringList picked, assignments;
        for (qsizetype i = 0; i < sets.size(); ++i) {
            picked << QStringLiteral("%1 AS \"v%2\"").arg(values[i]).arg(i + 1);
            assignments << QStringLiteral("%1 = \"__q\".\"v%2\"").arg(sets[i]).arg(i + 1);
        }
        sql =
            QStringLiteral(
                "UPDATE %1 AS \"__u\" SET %2 FROM (SELECT %3.rowid AS \"__rid\", %4 FROM %5%6%7) AS \"__q\" "
                "WHERE \"__u\".rowid = \"__q\".\"__rid\"")
                .arg(t.table.sqliteName, assignments.join(QStringLiteral(", ")), quoteName(t.sqlAlias),
                     picked.join(QStringLiteral(", ")), t.from,
                     where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where, limit);
    }
    runChange(ctx, t.table, DmlEvent::Update, sql, c.parameters(), s.output ? &*s.output : nullptr, changed);
}

void executeDelete(ExecutionContext& ctx, const ast::DeleteStmt& s) {
    ensureEngineFunctions(ctx.session().db());
    Compiler c(ctx);
    c.addCtes(s.ctes);
    Scope scope;
    const TargetSource t = bindTarget(ctx, c, s.target, s.from, scope);
    security::requireObjectPermission(ctx.session(), t.table, QStringLiteral("DELETE"));
    const QString where = s.where ? c.condition(*s.where, scope) : QString();
    const QString limit = topLimit(c, s.top, ctx);
    QString sql;
    if (s.from.empty() && limit.isEmpty()) {
        sql = QStringLiteral("DELETE FROM %1").arg(t.from);
        if (!where.isEmpty())
            sql += QStringLiteral(" WHERE ") + where;
    } else {
        sql = QStringLiteral("DELETE FROM %1 WHERE rowid IN (SELECT %2.rowid FROM %3%4%5)")
                  .arg(t.table.sqliteName, quoteName(t.sqlAlias), t.from,
                       where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where, limit);
    }
    runChange(ctx, t.table, DmlEvent::Delete, sql, c.parameters(), s.output ? &*s.output : nullptr, {});
}

} // namespace sqlstandin
