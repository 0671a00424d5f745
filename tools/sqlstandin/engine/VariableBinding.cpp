#include "engine/VariableBinding.h"

#include "SqlError.h"
#include "tsql/AstWalk.h"

#include <QSet>

namespace sqlstandin {

namespace {

using namespace ast;

class Binder {
public:
    explicit Binder(const QStringList& predeclared) {
        for (const QString& n : predeclared)
            FKnown.insert(n.toLower());
    }
    std::vector<const VariableDecl*> declarations;

    void statements(const StmtList& list) {
        for (const StmtPtr& s : list)
            statement(*s);
    }

private:
    QSet<QString> FKnown;
    int FLine = 0;

    void use(const QString& name, int line, bool table = false) {
        if (name.isEmpty() || FKnown.contains(name.toLower()))
            return;
        SqlError e =
            table ? SqlError(1087, 15, QStringLiteral("Must declare the table variable \"%1\".").arg(name))
                  : err::mustDeclareVariable(name);
        e.message().line = line > 0 ? line : FLine;
        throw e;
    }
    void declare(const VariableDecl& d) {
        if (FKnown.contains(d.name.toLower())) {
            SqlError e(
                134, 15,
                QStringLiteral("The variable name '%1' has already been declared. Variable names must be "
                               "unique within a query batch or stored procedure.")
                    .arg(d.name));
            e.message().line = d.line > 0 ? d.line : FLine;
            throw e;
        }
        FKnown.insert(d.name.toLower());
        declarations.push_back(&d);
    }
    void tableName(const ObjectName& n, int line) {
        if (n.isTableVariable() && n.parts == 1)
            use(n.object, line, true);
    }

    void expr(const Expr* e) {
        if (!e)
            return;
        if (e->kind == ExprKind::Variable)
            use(e->as<VariableExpr>().name, e->line);
        forEachChild(
            *e, [this](const Expr* c) { expr(c); }, [this](const QueryExpr* q) { query(q); });
    }
    void order(const std::vector<OrderItem>& items) {
        for (const OrderItem& o : items)
            expr(o.expr.get());
    }
    void items(const std::vector<SelectItem>& list) {
        for (const SelectItem& i : list) {
            expr(i.expr.get());
            if (i.kind == SelectItem::Kind::Assignment)
                use(i.variable, i.line);
        }
    }
    void source(const TableSource* t) {
        if (!t)
            return;
        switch (t->kind) {
        case TableSourceKind::Named:
            tableName(t->as<NamedTableSource>().name, t->line);
            break;
        case TableSourceKind::Derived:
            query(t->as<DerivedTableSource>().query.get());
            for (const auto& row : t->as<DerivedTableSource>().values)
                for (const ExprPtr& e : row)
                    expr(e.get());
            break;
        case TableSourceKind::Function:
            for (const ExprPtr& a : t->as<FunctionTableSource>().args)
                expr(a.get());
            break;
        case TableSourceKind::Join:
            source(t->as<JoinTableSource>().left.get());
            source(t->as<JoinTableSource>().right.get());
            expr(t->as<JoinTableSource>().on.get());
            break;
        case TableSourceKind::Pivot:
            source(t->as<PivotTableSource>().source.get());
            expr(t->as<PivotTableSource>().aggregate.get());
            break;
        }
    }
    void sources(const std::vector<TableSourcePtr>& list) {
        for (const TableSourcePtr& t : list)
            source(t.get());
    }
    void query(const QueryExpr* q) {
        if (!q)
            return;
        if (q->spec) {
            const QuerySpec& s = *q->spec;
            if (s.top)
                expr(s.top->count.get());
            // FROM first: SQL Server binds the sources before the select list.
            sources(s.from);
            items(s.items);
            expr(s.where.get());
            for (const ExprPtr& g : s.groupBy)
                expr(g.get());
            expr(s.having.get());
        }
        query(q->left.get());
        query(q->right.get());
        order(q->orderBy);
        expr(q->offset.get());
        expr(q->fetch.get());
    }
    void ctes(const std::vector<CommonTableExpr>& list) {
        for (const CommonTableExpr& c : list)
            query(c.query.get());
    }
    void output(const std::optional<OutputClause>& o, int line) {
        if (!o)
            return;
        items(o->items);
        if (o->into)
            tableName(*o->into, line);
    }
    void exec(const ExecStmt& s) {
        for (const ExecArg& a : s.args)
            expr(a.value.get());
        use(s.procedureVariable, s.line);
        use(s.returnVariable, s.line);
    }
    void nestedBody(const StmtList& body, const QStringList& parameters) {
        Binder inner(parameters);
        inner.statements(body);
    }

    void statement(const Stmt& s) {
        FLine = s.line;
        switch (s.kind) {
        case StmtKind::Select: {
            const auto& q = s.as<SelectStmt>();
            ctes(q.ctes);
            query(q.query.get());
            break;
        }
        case StmtKind::Insert: {
            const auto& i = s.as<InsertStmt>();
            ctes(i.ctes);
            if (i.top)
                expr(i.top->count.get());
            tableName(i.target, s.line);
            output(i.output, s.line);
            for (const auto& row : i.values)
                for (const ExprPtr& v : row)
                    expr(v.get());
            query(i.query.get());
            if (i.exec)
                exec(*i.exec);
            break;
        }
        case StmtKind::Update: {
            const auto& u = s.as<UpdateStmt>();
            ctes(u.ctes);
            if (u.top)
                expr(u.top->count.get());
            tableName(u.target, s.line);
            sources(u.from);
            for (const SetItem& i : u.set) {
                expr(i.value.get());
                use(i.variable, s.line);
            }
            output(u.output, s.line);
            expr(u.where.get());
            break;
        }
        case StmtKind::Delete: {
            const auto& d = s.as<DeleteStmt>();
            ctes(d.ctes);
            if (d.top)
                expr(d.top->count.get());
            tableName(d.target, s.line);
            sources(d.from);
            output(d.output, s.line);
            expr(d.where.get());
            break;
        }
        case StmtKind::Merge: {
            const auto& m = s.as<MergeStmt>();
            ctes(m.ctes);
            if (m.top)
                expr(m.top->count.get());
            tableName(m.target, s.line);
            sources(m.source);
            expr(m.on.get());
            for (const MergeClause& c : m.clauses) {
                expr(c.condition.get());
                for (const SetItem& i : c.set) {
                    expr(i.value.get());
                    use(i.variable, s.line);
                }
                for (const ExprPtr& v : c.insertValues)
                    expr(v.get());
            }
            output(m.output, s.line);
            break;
        }
        case StmtKind::Block:
            statements(s.as<BlockStmt>().body);
            break;
        case StmtKind::If: {
            const auto& i = s.as<IfStmt>();
            expr(i.condition.get());
            if (i.then)
                statement(*i.then);
            if (i.otherwise)
                statement(*i.otherwise);
            break;
        }
        case StmtKind::While:
            expr(s.as<WhileStmt>().condition.get());
            if (s.as<WhileStmt>().body)
                statement(*s.as<WhileStmt>().body);
            break;
        case StmtKind::Return:
            expr(s.as<ReturnStmt>().value.get());
            break;
        case StmtKind::TryCatch:
            statements(s.as<TryCatchStmt>().tryBody);
            statements(s.as<TryCatchStmt>().catchBody);
            break;
        case StmtKind::Throw:
            expr(s.as<ThrowStmt>().number.get());
            expr(s.as<ThrowStmt>().message.get());
            expr(s.as<ThrowStmt>().state.get());
            break;
        case StmtKind::RaisError: {
            const auto& r = s.as<RaisErrorStmt>();
            expr(r.message.get());
            expr(r.severity.get());
            expr(r.state.get());
            for (const ExprPtr& a : r.args)
                expr(a.get());
            break;
        }
        case StmtKind::Print:
            expr(s.as<PrintStmt>().value.get());
            break;
        case StmtKind::WaitFor:
            expr(s.as<WaitForStmt>().value.get());
            break;
        case StmtKind::Declare:
            for (const VariableDecl& d : s.as<DeclareStmt>().variables) {
                expr(d.initial.get());
                declare(d);
            }
            break;
        case StmtKind::SetVariable:
            expr(s.as<SetVariableStmt>().value.get());
            use(s.as<SetVariableStmt>().variable, s.line);
            break;
        case StmtKind::SetOption:
            expr(s.as<SetOptionStmt>().valueExpr.get());
            break;
        case StmtKind::Exec:
            exec(s.as<ExecStmt>());
            break;
        case StmtKind::ExecString:
            expr(s.as<ExecStringStmt>().value.get());
            break;
        case StmtKind::BeginTran:
        case StmtKind::CommitTran:
        case StmtKind::RollbackTran:
        case StmtKind::SaveTran:
            if (s.as<TransactionStmt>().name.startsWith(u'@'))
                use(s.as<TransactionStmt>().name, s.line);
            break;
        case StmtKind::CreateProcedure: {
            const auto& p = s.as<CreateProcedureStmt>();
            QStringList names;
            for (const ProcedureParam& param : p.parameters)
                names << param.name;
            nestedBody(p.body, names);
            break;
        }
        case StmtKind::CreateTrigger:
            nestedBody(s.as<CreateTriggerStmt>().body, {});
            break;
        case StmtKind::Raw:
            for (const SqlToken& t : s.as<RawStmt>().tokens)
                if (t.kind == SqlToken::Variable && !t.text.startsWith(QLatin1String("@@")))
                    use(t.text, t.line);
            break;
        default:
            break;
        }
    }
};

} // namespace

std::vector<const ast::VariableDecl*> bindVariables(const ast::StmtList& statements,
                                                    const QStringList& predeclared) {
    Binder b(predeclared);
    b.statements(statements);
    return std::move(b.declarations);
}

} // namespace sqlstandin
