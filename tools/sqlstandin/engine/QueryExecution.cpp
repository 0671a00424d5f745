// SELECT (result sets, assigning SELECT, SELECT INTO) and the scalar evaluation the interpreter
// asks for; the data-change statements are in Dml*.cpp.
#include "Session.h"
#include "engine/Compiler.h"
#include "engine/DmlStatements.h"
#include "engine/QueryEngine.h"
#include "engine/QueryResults.h"
#include "engine/RowFunctions.h"
#include "engine/Schema.h"
#include "engine/SqlRun.h"

namespace sqlstandin {

namespace {

std::optional<char> assignChar(const std::optional<ast::BinaryOp>& op) {
    const char c = op ? ast::arithmeticOperator(*op) : 0;
    return c ? std::optional<char>(c) : std::nullopt;
}

Variable& scalarVariable(ExecutionContext& ctx, const QString& name) {
    Variable* v = ctx.variable(name);
    if (!v || v->table)
        throw err::mustDeclareVariable(name);
    return *v;
}

void runAssignment(ExecutionContext& ctx, const ast::SelectStmt& s) {
    const ast::QueryExpr& q = *s.query;
    const ast::QuerySpec& spec = *q.spec;
    Compiler c(ctx);
    c.setLiveVariables(true);
    c.addCtes(s.ctes);
    const bool ordered = !q.orderBy.empty() && spec.groupBy.empty() && !spec.having && !spec.distinct &&
                         !(spec.top && (spec.top->percent || spec.top->withTies)) && !q.offset && !q.fetch;
    const CompiledQuery cq = ordered ? c.orderedAssignment(spec, q.orderBy) : c.query(q, nullptr);
    std::vector<Variable*> targets;
    for (const ast::SelectItem& item : spec.items)
        targets.push_back(&scalarVariable(ctx, item.variable));
    std::vector<QVariant> live;
    for (const QString& name : c.liveVariables())
        live.push_back(toStorage(scalarVariable(ctx, name).value));
    LiveVariables guard(&live);
    SqlRun run(ctx.session().db(), cq.sql, c.parameters());
    const qint64 limit = ctx.session().state().rowCountLimit;
    qint64 rows = 0;
    while ((limit <= 0 || rows < limit) && run.next()) {
        ++rows;
        for (std::size_t k = 0; k < targets.size(); ++k) {
            SqlValue v = fromStorage(run.value(int(k)), cq.columns[k].type);
            if (const auto op = assignChar(spec.items[k].assignOp))
                v = arithmetic(*op, targets[k]->value, v);
            targets[k]->value = assignValue(v, targets[k]->type);
            const qsizetype i = c.liveVariables().indexOf(spec.items[k].variable.toLower());
            if (i >= 0)
                live[std::size_t(i)] = toStorage(targets[k]->value);
        }
    }
    statementDone(ctx, curcmd::Select, rows);
}

ast::TypeName typeNameOf(const TypeSpec& t) {
    ast::TypeName n;
    const QString text = t.isNull() ? QStringLiteral("int") : t.toString();
    const qsizetype open = text.indexOf(u'(');
    n.name = open < 0 ? text : text.left(open);
    if (open >= 0)
        for (const QString& a : text.mid(open + 1, text.size() - open - 2).split(u','))
            n.args << a.trimmed();
    return n;
}

void runSelectInto(ExecutionContext& ctx, const ast::SelectStmt& s) {
    const ast::ObjectName& into = *s.query->spec->into;
    Compiler c(ctx);
    const CompiledQuery cq = c.select(s);
    if (findTable(ctx, into))
        throw SqlError(
            2714, 16,
            QStringLiteral("There is already an object named '%1' in the database.").arg(into.object));
    auto create = std::make_unique<ast::CreateTableStmt>();
    create->name = into;
    create->line = s.line;
    create->text = QStringLiteral("CREATE TABLE %1").arg(into.display());
    QStringList names;
    int identities = 0;
    for (const OutputColumn& col : cq.columns)
        identities += col.identity ? 1 : 0;
    for (const OutputColumn& col : cq.columns) {
        if (col.name.isEmpty())
            throw SqlError(
                1038, 15,
                QStringLiteral("An object or column name is missing or empty. For SELECT INTO statements, "
                               "verify each column has a name. For other statements, look for empty alias "
                               "names. Aliases defined as \"\" or [] are not allowed. Change the alias to a "
                               "valid name."));
        for (const QString& n : std::as_const(names))
            if (n.compare(col.name, Qt::CaseInsensitive) == 0)
                throw SqlError(
                    2705, 16,
                    QStringLiteral("Column names in each table must be unique. Column name '%1' in table "
                                   "'%2' is specified more than once.")
                        .arg(col.name, into.object));
        names << col.name;
        ast::ColumnDef def;
        def.name = col.name;
        def.type = typeNameOf(col.type);
        def.nullable = col.nullable;
        def.identity = col.identity && identities == 1;
        create->columns.push_back(std::move(def));
    }
    ctx.session().schemaFor(into.database); // attach before the savepoint opens a transaction
    StatementSavepoint savepoint(ctx);
    executeSchemaStatement(ctx, *create);
    const TableInfo target = resolveTable(ctx, into);
    ctx.lockTable(target, {}, true);
    QStringList targetCols, sourceCols;
    for (std::size_t i = 0; i < cq.columns.size(); ++i) {
        targetCols << quoteName(cq.columns[i].name);
        sourceCols << quoteName(cq.columns[i].sqlName);
    }
    const qint64 rows = execSql(ctx.session().db(),
                                QStringLiteral("INSERT INTO %1 (%2) SELECT %3 FROM (%4)")
                                    .arg(target.sqliteName, targetCols.join(QStringLiteral(", ")),
                                         sourceCols.join(QStringLiteral(", ")), cq.sql),
                                c.parameters());
    savepoint.release();
    statementDone(ctx, curcmd::Select, rows);
}

// Literals, variables, arithmetic and CAST evaluated without SQLite: the same value layer the
// engine functions use, so both paths agree. nullopt when the expression needs the compiler.
std::optional<SqlValue> fastValue(ExecutionContext& ctx, const ast::Expr& e) {
    using K = ast::ExprKind;
    switch (e.kind) {
    case K::Literal: {
        const auto& l = e.as<ast::LiteralExpr>();
        using L = ast::LiteralExpr::Kind;
        if (l.literal == L::Null)
            return SqlValue();
        if (l.literal == L::String)
            return SqlValue(
                TypeSpec(l.national ? TypeId::NVarChar : TypeId::VarChar, qMax(1, int(l.text.size()))),
                QVariant(l.text));
        if (l.literal == L::Integer) {
            bool ok = false;
            const qint64 v = l.text.toLongLong(&ok);
            if (ok && v <= 2147483647LL)
                return SqlValue::ofInt(v);
        }
        return std::nullopt;
    }
    case K::Variable: {
        const Variable& v = scalarVariable(ctx, e.as<ast::VariableExpr>().name);
        if (v.type.id == TypeId::SqlVariant)
            return std::nullopt;
        return v.value.isNull() ? SqlValue::null(v.type) : SqlValue(v.type, v.value.value());
    }
    case K::Unary: {
        const auto& u = e.as<ast::UnaryExpr>();
        if (u.op != ast::UnaryOp::Minus && u.op != ast::UnaryOp::Plus)
            return std::nullopt;
        const auto v = fastValue(ctx, *u.operand);
        if (!v)
            return std::nullopt;
        return u.op == ast::UnaryOp::Plus ? *v : negate(*v);
    }
    case K::Binary: {
        const auto& b = e.as<ast::BinaryExpr>();
        const auto op = assignChar(b.op);
        if (!op)
            return std::nullopt;
        const auto l = fastValue(ctx, *b.left);
        if (!l)
            return std::nullopt;
        const auto r = fastValue(ctx, *b.right);
        if (!r)
            return std::nullopt;
        return arithmetic(*op, *l, *r);
    }
    default:
        return std::nullopt;
    }
}

// A condition's truth without SQLite; NotSimple when it needs the compiler.
enum class Truth { False, True, Unknown, NotSimple };

Truth truthOf(bool b) {
    return b ? Truth::True : Truth::False;
}

Truth fastCondition(ExecutionContext& ctx, const ast::Expr& e) {
    using B = ast::BinaryOp;
    if (e.kind == ast::ExprKind::IsNull) {
        const auto& n = e.as<ast::IsNullExpr>();
        const auto v = fastValue(ctx, *n.operand);
        return v ? truthOf(v->isNull() != n.negated) : Truth::NotSimple;
    }
    if (e.kind == ast::ExprKind::Unary && e.as<ast::UnaryExpr>().op == ast::UnaryOp::Not) {
        const Truth v = fastCondition(ctx, *e.as<ast::UnaryExpr>().operand);
        return v == Truth::True ? Truth::False : v == Truth::False ? Truth::True : v;
    }
    if (e.kind != ast::ExprKind::Binary)
        return Truth::NotSimple;
    const auto& b = e.as<ast::BinaryExpr>();
    if (b.op == B::And || b.op == B::Or) {
        const Truth l = fastCondition(ctx, *b.left);
        if (l == Truth::NotSimple)
            return l;
        const Truth r = fastCondition(ctx, *b.right);
        if (r == Truth::NotSimple)
            return r;
        const Truth decisive = b.op == B::And ? Truth::False : Truth::True;
        if (l == decisive || r == decisive)
            return decisive;
        if (l == Truth::Unknown || r == Truth::Unknown)
            return Truth::Unknown;
        return l;
    }
    const auto l = fastValue(ctx, *b.left);
    if (!l)
        return Truth::NotSimple;
    const auto r = fastValue(ctx, *b.right);
    if (!r)
        return Truth::NotSimple;
    const auto c = compareValues(*l, *r);
    if (!c)
        return b.op == B::And || b.op == B::Or ? Truth::NotSimple : Truth::Unknown;
    switch (b.op) {
    case B::Equal:
        return truthOf(*c == 0);
    case B::NotEqual:
        return truthOf(*c != 0);
    case B::Less:
        return truthOf(*c < 0);
    case B::Greater:
        return truthOf(*c > 0);
    case B::LessEqual:
    case B::NotGreater:
        return truthOf(*c <= 0);
    case B::GreaterEqual:
    case B::NotLess:
        return truthOf(*c >= 0);
    default:
        return Truth::NotSimple;
    }
}

} // namespace

void executeSelect(ExecutionContext& ctx, const ast::SelectStmt& s) {
    ensureEngineFunctions(ctx.session().db());
    const ast::QueryExpr& q = *s.query;
    if (q.kind == ast::QueryExpr::Kind::Spec) {
        const ast::QuerySpec& spec = *q.spec;
        int assignments = 0;
        for (const auto& item : spec.items)
            assignments += item.kind == ast::SelectItem::Kind::Assignment ? 1 : 0;
        if (assignments > 0 && assignments != int(spec.items.size()))
            throw SqlError(
                141, 15,
                QStringLiteral("A SELECT statement that assigns a value to a variable must not be combined "
                               "with data-retrieval operations."));
        if (assignments > 0) {
            runAssignment(ctx, s);
            return;
        }
        if (spec.into) {
            runSelectInto(ctx, s);
            return;
        }
    }
    Compiler c(ctx);
    const CompiledQuery cq = c.select(s);
    const qint64 rows =
        sendQuery(ctx, cq.sql, c.parameters(), cq.columns, ctx.session().state().rowCountLimit);
    statementDone(ctx, curcmd::Select, rows);
}

void executeQueryStatement(ExecutionContext& ctx, const ast::Stmt& statement) {
    takeNullEliminated(); // what an earlier statement's expressions left
    switch (statement.kind) {
    case ast::StmtKind::Select:
        executeSelect(ctx, statement.as<ast::SelectStmt>());
        return;
    case ast::StmtKind::Insert:
        executeInsert(ctx, statement.as<ast::InsertStmt>());
        return;
    case ast::StmtKind::Update:
        executeUpdate(ctx, statement.as<ast::UpdateStmt>());
        return;
    case ast::StmtKind::Delete:
        executeDelete(ctx, statement.as<ast::DeleteStmt>());
        return;
    case ast::StmtKind::Merge:
        executeMerge(ctx, statement.as<ast::MergeStmt>());
        return;
    default:
        throw err::notSupported(ast::statementName(statement) + QStringLiteral(" in the query engine"));
    }
}

SqlValue evaluateScalar(ExecutionContext& ctx, const ast::Expr& expr) {
    if (auto v = fastValue(ctx, expr))
        return *v;
    ensureEngineFunctions(ctx.session().db());
    Compiler c(ctx);
    const CompiledExpr e = c.expr(expr, Scope());
    const QVariant stored = queryValue(ctx.session().db(), QStringLiteral("SELECT ") + e.sql, c.parameters());
    return stored.isNull() ? SqlValue::null(e.type) : fromStorage(stored, e.type);
}

std::optional<bool> evaluateCondition(ExecutionContext& ctx, const ast::Expr& expr) {
    switch (fastCondition(ctx, expr)) {
    case Truth::True:
        return true;
    case Truth::False:
        return false;
    case Truth::Unknown:
        return std::nullopt;
    case Truth::NotSimple:
        break;
    }
    ensureEngineFunctions(ctx.session().db());
    Compiler c(ctx);
    const QString cond = c.condition(expr, Scope());
    const QVariant stored = queryValue(ctx.session().db(), QStringLiteral("SELECT ") + cond, c.parameters());
    if (stored.isNull())
        return std::nullopt;
    return stored.toLongLong() != 0;
}

TypeSpec expressionType(ExecutionContext& ctx, const ast::Expr& expr) {
    Compiler c(ctx);
    return c.expr(expr, Scope()).type;
}

} // namespace sqlstandin
