// INSERT: VALUES, SELECT, EXEC and DEFAULT VALUES; the column list and identity rules; one
// SQLite INSERT for VALUES and SELECT (a copy between tables stays inside SQLite).
#include "Session.h"
#include "engine/DmlRules.h"
#include "engine/DmlStatements.h"
#include "engine/QueryResults.h"
#include "engine/Security.h"
#include "engine/SqlRun.h"

#include <sqlite3.h>

namespace sqlstandin {

std::vector<ResultSet> ExecutionContext::runCapturingResults(const ast::ExecStmt&) {
    throw err::notSupported(QStringLiteral("INSERT ... EXEC in this context"));
}

std::vector<ResultSet> ExecutionContext::runCapturingResults(const ast::ExecStringStmt&) {
    throw err::notSupported(QStringLiteral("INSERT ... EXEC in this context"));
}

namespace {

bool identityInsertOn(ExecutionContext& ctx, const TableInfo& t) {
    const auto& ii = ctx.session().state().identityInsert;
    return !ii.table.isEmpty() && ii.table.compare(t.name, Qt::CaseInsensitive) == 0 &&
           (ii.schema.isEmpty() || ii.schema.compare(t.schema, Qt::CaseInsensitive) == 0) &&
           (ii.database.isEmpty() || ii.database.compare(t.database, Qt::CaseInsensitive) == 0);
}

} // namespace

std::vector<const ColumnInfo*> insertColumns(ExecutionContext& ctx, const TableInfo& t,
                                             const QStringList& columns, bool defaultValues) {
    const bool identityInsert = identityInsertOn(ctx, t);
    std::vector<const ColumnInfo*> cols;
    if (columns.isEmpty()) {
        if (identityInsert && t.identity && !defaultValues)
            throw SqlError(
                545, 16,
                QStringLiteral("Explicit value must be specified for identity column in table '%1' either "
                               "when IDENTITY_INSERT is set to ON or when a replication user is inserting "
                               "into a NOT FOR REPLICATION identity column.")
                    .arg(t.name));
        for (const ColumnInfo& c : t.columns)
            if (!c.identity && !c.computed)
                cols.push_back(&c);
        return cols;
    }
    for (const QString& name : columns) {
        const ColumnInfo* c = t.column(name);
        if (!c)
            throw err::invalidColumn(name);
        for (const ColumnInfo* seen : cols)
            if (seen == c)
                throw SqlError(
                    264, 16,
                    QStringLiteral("The column name '%1' is specified more than once in the SET clause or "
                                   "column list of an INSERT. A column cannot be assigned more than one "
                                   "value in the same clause. Modify the clause to make sure that a column "
                                   "is updated only once. If this statement updates or inserts columns "
                                   "into a view, column aliasing can conceal the duplication in your code.")
                        .arg(c->name));
        if (c->computed)
            throw SqlError(
                271, 16,
                QStringLiteral("The column \"%1\" cannot be modified because it is either a computed column "
                               "or is the result of a UNION operator.")
                    .arg(c->name));
        if (c->identity && !identityInsert)
            throw SqlError(
                544, 16,
                QStringLiteral("Cannot insert explicit value for identity column in table '%1' when "
                               "IDENTITY_INSERT is set to OFF.")
                    .arg(t.name));
        cols.push_back(c);
    }
    return cols;
}

namespace {

std::vector<const ColumnInfo*> targetColumns(ExecutionContext& ctx, const ast::InsertStmt& s,
                                             const TableInfo& t) {
    return insertColumns(ctx, t, s.columns, s.source == ast::InsertStmt::Source::DefaultValues);
}

} // namespace

SqlError valuesCountError(bool hasList, std::size_t columns, std::size_t values) {
    if (!hasList)
        return SqlError(
            213, 16,
            QStringLiteral("Column name or number of supplied values does not match table definition."));
    if (values > columns)
        return SqlError(
            110, 15,
            QStringLiteral("There are fewer columns in the INSERT statement than values specified in the "
                           "VALUES clause. The number of values in the VALUES clause must match the number "
                           "of columns specified in the INSERT statement."));
    return SqlError(
        109, 15,
        QStringLiteral("There are more columns in the INSERT statement than values specified in the VALUES "
                       "clause. The number of values in the VALUES clause must match the number of columns "
                       "specified in the INSERT statement."));
}

namespace {

SqlError selectCountError(bool hasList, std::size_t columns, std::size_t values) {
    if (!hasList)
        return SqlError(
            213, 16,
            QStringLiteral("Column name or number of supplied values does not match table definition."));
    if (values < columns)
        return SqlError(
            120, 15,
            QStringLiteral("The select list for the INSERT statement contains fewer items than the insert "
                           "list. The number of SELECT values must match the number of INSERT columns."));
    return SqlError(
        121, 15,
        QStringLiteral("The select list for the INSERT statement contains more items than the insert list. "
                       "The number of SELECT values must match the number of INSERT columns."));
}

QString columnList(const std::vector<const ColumnInfo*>& cols) {
    QStringList names;
    for (const ColumnInfo* c : cols)
        names << quoteName(c->name);
    return names.join(QStringLiteral(", "));
}

TypeSpec typeOfColumn(const Column& c) {
    return TypeSpec::parse(declaredTypeOf(c)).value_or(TypeSpec(TypeId::NVarChar, TypeSpec::Max));
}

// One statement's worth of SQLite INSERTs; `source` is a query whose columns v1..vn line up with
// the target columns (for the duplicate key value of 2627), empty when the rows come from C++.
struct InsertWork {
    std::vector<QString> statements;
    std::vector<SqlValue> params;
    QString source;
    std::vector<std::vector<SqlValue>> rows; // INSERT ... EXEC: rows bound one at a time
};

InsertWork valuesWork(Compiler& c, const ast::InsertStmt& s, const TableInfo& t,
                      const std::vector<const ColumnInfo*>& cols) {
    InsertWork w;
    bool anyDefault = false;
    QStringList rows;
    for (const auto& row : s.values) {
        if (row.size() != cols.size())
            throw valuesCountError(!s.columns.isEmpty(), cols.size(), row.size());
        QStringList values;
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (row[i]->kind == ast::ExprKind::Default) {
                anyDefault = true;
                values << QString();
                continue;
            }
            values << c.store(c.expr(*row[i], Scope()), cols[i]->type);
        }
        rows << QStringLiteral("(%1)").arg(values.join(QStringLiteral(", ")));
        if (anyDefault) {
            // A row with DEFAULT leaves those columns out: one INSERT for it alone.
            QStringList names, given;
            for (std::size_t i = 0; i < row.size(); ++i)
                if (!values[qsizetype(i)].isEmpty()) {
                    names << quoteName(cols[i]->name);
                    given << values[qsizetype(i)];
                }
            w.statements.push_back(given.isEmpty()
                                       ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(t.sqliteName)
                                       : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                             .arg(t.sqliteName, names.join(QStringLiteral(", ")),
                                                  given.join(QStringLiteral(", "))));
        } else {
            w.statements.push_back(QStringLiteral("INSERT INTO %1 (%2) VALUES %3")
                                       .arg(t.sqliteName, columnList(cols), rows.last()));
        }
    }
    if (!anyDefault) {
        w.statements = {QStringLiteral("INSERT INTO %1 (%2) VALUES %3")
                            .arg(t.sqliteName, columnList(cols), rows.join(QStringLiteral(", ")))};
        QStringList aliases;
        for (std::size_t i = 0; i < cols.size(); ++i)
            aliases << QStringLiteral("column%1 AS \"v%1\"").arg(i + 1);
        w.source = QStringLiteral("SELECT %1 FROM (VALUES %2)")
                       .arg(aliases.join(QStringLiteral(", ")), rows.join(QStringLiteral(", ")));
    }
    w.params = c.parameters();
    return w;
}

InsertWork queryWork(Compiler& c, const ast::InsertStmt& s, const TableInfo& t,
                     const std::vector<const ColumnInfo*>& cols, const QString& limit) {
    InsertWork w;
    const CompiledQuery q = c.query(*s.query, nullptr);
    if (q.columns.size() != cols.size())
        throw selectCountError(!s.columns.isEmpty(), cols.size(), q.columns.size());
    QStringList values, aliases;
    bool same = limit.isEmpty();
    for (std::size_t i = 0; i < cols.size(); ++i) {
        const CompiledExpr v{quoteName(q.columns[i].sqlName), q.columns[i].type};
        const QString stored = c.store(v, cols[i]->type);
        same = same && stored == v.sql;
        values << stored;
        aliases << QStringLiteral("%1 AS \"v%2\"").arg(stored).arg(i + 1);
    }
    // Types that already agree: the query's own SELECT feeds the INSERT (no per-row conversion).
    const QString select =
        same ? q.sql
             : QStringLiteral("SELECT %1 FROM (%2)%3").arg(values.join(QStringLiteral(", ")), q.sql, limit);
    w.statements = {QStringLiteral("INSERT INTO %1 (%2) %3").arg(t.sqliteName, columnList(cols), select)};
    w.source = QStringLiteral("SELECT %1 FROM (%2)").arg(aliases.join(QStringLiteral(", ")), q.sql);
    w.params = c.parameters();
    return w;
}

InsertWork execWork(ExecutionContext& ctx, const ast::InsertStmt& s, const TableInfo& t,
                    const std::vector<const ColumnInfo*>& cols) {
    InsertWork w;
    QStringList marks;
    for (std::size_t i = 0; i < cols.size(); ++i)
        marks << QStringLiteral("?%1").arg(i + 1);
    w.statements = {QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                        .arg(t.sqliteName, columnList(cols), marks.join(u','))};
    const std::vector<ResultSet> sets =
        s.exec ? ctx.runCapturingResults(*s.exec) : ctx.runCapturingResults(*s.execString);
    for (const ResultSet& rs : sets) {
        if (rs.columns.size() != cols.size())
            throw SqlError(
                213, 16,
                QStringLiteral("Column name or number of supplied values does not match table definition."));
        for (const Row& row : rs.rows) {
            std::vector<SqlValue> values;
            for (std::size_t i = 0; i < cols.size(); ++i) {
                const TypeSpec from = typeOfColumn(rs.columns[i]);
                values.push_back(storeValue(
                    row[i].isNull() ? SqlValue::null(from) : fromStorage(row[i], from), cols[i]->type));
            }
            w.rows.push_back(std::move(values));
        }
    }
    return w;
}

// A key value as the messages show it: a decimal or money value as its digits (SQLite may hold it
// as marked text), anything else as stored.
QString keyText(const QVariant& stored, const TypeSpec& type) {
    const bool exact =
        type.id == TypeId::Decimal || type.id == TypeId::Money || type.id == TypeId::SmallMoney;
    return exact ? fromStorage(stored, type).value().toString() : stored.toString();
}

// The duplicate key's value as 2627/2601 show it: the first source row whose key exists already
// or repeats within the source.
QString duplicateKey(sqlite3* db, const InsertWork& w, const TableInfo& t,
                     const std::vector<const ColumnInfo*>& cols, const QStringList& keyColumns) {
    if (w.source.isEmpty())
        return QString();
    QStringList keys, match;
    std::vector<TypeSpec> keyTypes;
    for (const QString& k : keyColumns) {
        std::size_t i = 0;
        while (i < cols.size() && cols[i]->name.compare(k, Qt::CaseInsensitive) != 0)
            ++i;
        if (i == cols.size())
            return QString();
        keys << QStringLiteral("\"v%1\"").arg(i + 1);
        keyTypes.push_back(cols[i]->type);
        match << QStringLiteral("\"t\".%1 = \"s\".\"v%2\"").arg(quoteName(cols[i]->name)).arg(i + 1);
    }
    const QString keyList = keys.join(QStringLiteral(", "));
    const QString sql =
        QStringLiteral("SELECT %1 FROM (%2) AS \"s\" WHERE EXISTS (SELECT 1 FROM %3 AS \"t\" WHERE %4) "
                       "UNION ALL SELECT %1 FROM (%2) GROUP BY %1 HAVING count(*) > 1 LIMIT 1")
            .arg(keyList, w.source, t.sqliteName, match.join(QStringLiteral(" AND ")));
    SqlRun run(db, sql, w.params);
    if (!run.next())
        return QString();
    QStringList parts;
    for (int i = 0; i < run.columnCount(); ++i) {
        const QVariant v = run.value(i);
        parts << (v.isNull() ? QStringLiteral("<NULL>") : keyText(v, keyTypes[std::size_t(i)]));
    }
    return parts.join(QStringLiteral(", "));
}

} // namespace

void executeInsert(ExecutionContext& ctx, const ast::InsertStmt& s) {
    sqlite3* db = ctx.session().db();
    ensureEngineFunctions(db);
    Compiler c(ctx);
    c.addCtes(s.ctes);
    const TableInfo target = dmlTarget(ctx, s.target);
    security::requireObjectPermission(ctx.session(), target, QStringLiteral("INSERT"));
    const std::vector<const ColumnInfo*> cols = targetColumns(ctx, s, target);
    QString limit;
    const qint64 rowCountLimit = ctx.session().state().rowCountLimit;
    if (s.top)
        limit = QStringLiteral(" LIMIT %1")
                    .arg(c.convert(c.expr(*s.top->count, Scope()), TypeSpec(TypeId::BigInt)));
    else if (rowCountLimit > 0)
        limit = QStringLiteral(" LIMIT %1").arg(rowCountLimit);
    if (s.top && s.top->percent)
        throw err::notSupported(QStringLiteral("INSERT TOP (n) PERCENT"));

    InsertWork work;
    switch (s.source) {
    case ast::InsertStmt::Source::Values:
        if (!limit.isEmpty())
            throw err::notSupported(QStringLiteral("TOP or SET ROWCOUNT with INSERT ... VALUES"));
        work = valuesWork(c, s, target, cols);
        break;
    case ast::InsertStmt::Source::Query:
        work = queryWork(c, s, target, cols, limit);
        break;
    case ast::InsertStmt::Source::Exec:
        work = execWork(ctx, s, target, cols);
        break;
    case ast::InsertStmt::Source::DefaultValues:
        work.statements = {QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(target.sqliteName)};
        break;
    }

    const OutputPlan output = planOutput(ctx, target, s.output ? &*s.output : nullptr);
    const DmlPlan plan = planDml(ctx, target, DmlEvent::Insert, nullptr);
    StatementSavepoint savepoint(ctx);
    std::optional<ChangeCapture> capture;
    if (plan.needsCapture() || output.present)
        capture.emplace(ctx, target, DmlEvent::Insert);
    qint64 rows = 0;
    try {
        for (const QString& sql : work.statements) {
            if (work.rows.empty() && s.source != ast::InsertStmt::Source::Exec) {
                rows += execSql(db, sql, work.params);
                continue;
            }
            for (const auto& row : work.rows)
                rows += execSql(db, sql, row);
        }
    } catch (const ConstraintFailure& f) {
        raiseConstraint(ctx, f, target, DmlEvent::Insert,
                        [&](const QStringList& keys) { return duplicateKey(db, work, target, cols, keys); });
    }
    if (target.identity && rows > 0) {
        const qint64 id = sqlite3_last_insert_rowid(db);
        ctx.session().state().lastIdentity = id;
        ctx.setScopeIdentity(id);
    }
    if (capture) {
        capture->stop();
        afterChange(ctx, plan, *capture);
        if (output.present)
            runOutput(ctx, output, *s.output, target, *capture, DmlEvent::Insert);
    }
    savepoint.release();
    statementDone(ctx, curcmd::Insert, rows);
}

} // namespace sqlstandin
