#include "AstDump.h"

namespace sqlstandin::testdump {

using namespace ast;

namespace {

QString list(const QString& head, const QStringList& parts) {
    QStringList all{head};
    for (const QString& p : parts)
        if (!p.isEmpty())
            all << p;
    return u'(' + all.join(u' ') + u')';
}

QString opt(const ExprPtr& e) {
    return e ? dump(*e) : QString();
}

QString exprs(const std::vector<ExprPtr>& v) {
    QStringList out;
    for (const auto& e : v)
        out << dump(*e);
    return out.join(u' ');
}

QString binaryOp(BinaryOp op) {
    static const char* const names[] = {"+",  "-", "*", "/",  "%",  "&",  "|",  "^",   "=",
                                        "<>", "<", ">", "<=", ">=", "!<", "!>", "and", "or"};
    return QLatin1String(names[int(op)]);
}

QString name(const ObjectName& n) {
    return n.display();
}

QString query(const QueryExpr& q);

QString frameBound(const FrameBound& b) {
    static const char* const kinds[] = {"unbounded-preceding", "preceding", "current-row", "following",
                                        "unbounded-following"};
    const QString kind = QLatin1String(kinds[int(b.kind)]);
    return b.kind == FrameBound::Kind::Preceding || b.kind == FrameBound::Kind::Following
               ? QStringLiteral("%1 %2").arg(b.offset).arg(kind)
               : kind;
}

QString frame(const WindowFrame& w) {
    return list(QLatin1String(w.range ? "range" : "rows"), {frameBound(w.start), frameBound(w.end)});
}

QString orderItems(const std::vector<OrderItem>& items) {
    QStringList out;
    for (const auto& i : items)
        out << (i.descending ? list(QStringLiteral("desc"), {dump(*i.expr)}) : dump(*i.expr));
    return out.join(u' ');
}

QString selectItem(const SelectItem& i) {
    switch (i.kind) {
    case SelectItem::Kind::Star:
        return i.starQualifier.isEmpty() ? QStringLiteral("*")
                                         : i.starQualifier.join(u'.') + QStringLiteral(".*");
    case SelectItem::Kind::Assignment:
        return list(i.assignOp ? binaryOp(*i.assignOp) + u'=' : QStringLiteral("set"),
                    {i.variable, dump(*i.expr)});
    case SelectItem::Kind::Expression:
        break;
    }
    return i.alias.isEmpty() ? dump(*i.expr) : list(QStringLiteral("as"), {dump(*i.expr), i.alias});
}

QString selectItems(const std::vector<SelectItem>& items) {
    QStringList out;
    for (const auto& i : items)
        out << selectItem(i);
    return out.join(u' ');
}

QString tableSource(const TableSource& t) {
    switch (t.kind) {
    case TableSourceKind::Named: {
        const auto& n = t.as<NamedTableSource>();
        if (t.alias.isEmpty() && n.hints.isEmpty())
            return name(n.name);
        return list(
            QStringLiteral("table"),
            {name(n.name), t.alias, n.hints.isEmpty() ? QString() : list(QStringLiteral("hints"), n.hints)});
    }
    case TableSourceKind::Derived: {
        const auto& d = t.as<DerivedTableSource>();
        QStringList rows;
        for (const auto& row : d.values)
            rows << list(QStringLiteral("row"), {exprs(row)});
        return list(QStringLiteral("derived"),
                    {d.query ? query(*d.query) : list(QStringLiteral("values"), rows), t.alias,
                     d.columnAliases.isEmpty() ? QString() : list(QStringLiteral("cols"), d.columnAliases)});
    }
    case TableSourceKind::Function: {
        const auto& f = t.as<FunctionTableSource>();
        return list(QStringLiteral("tvf"), {name(f.name), exprs(f.args), t.alias});
    }
    case TableSourceKind::Join: {
        const auto& j = t.as<JoinTableSource>();
        static const char* const types[] = {"inner-join", "left-join",   "right-join", "full-join",
                                            "cross-join", "cross-apply", "outer-apply"};
        return list(QLatin1String(types[int(j.type)]),
                    {tableSource(*j.left), tableSource(*j.right), opt(j.on)});
    }
    case TableSourceKind::Pivot: {
        const auto& p = t.as<PivotTableSource>();
        return list(QLatin1String(p.unpivot ? "unpivot" : "pivot"),
                    {tableSource(*p.source), p.unpivot ? p.valueColumn : opt(p.aggregate), p.forColumn,
                     list(QStringLiteral("in"), p.inColumns), t.alias});
    }
    }
    return {};
}

QString from(const std::vector<TableSourcePtr>& v) {
    if (v.empty())
        return {};
    QStringList out;
    for (const auto& t : v)
        out << tableSource(*t);
    return list(QStringLiteral("from"), out);
}

QString top(const std::optional<TopClause>& t) {
    if (!t)
        return {};
    return list(QStringLiteral("top"), {dump(*t->count), t->percent ? QStringLiteral("percent") : QString(),
                                        t->withTies ? QStringLiteral("ties") : QString()});
}

QString spec(const QuerySpec& s) {
    return list(QStringLiteral("select"),
                {s.distinct ? QStringLiteral("distinct") : QString(), top(s.top), selectItems(s.items),
                 s.into ? list(QStringLiteral("into"), {name(*s.into)}) : QString(), from(s.from),
                 s.where ? list(QStringLiteral("where"), {dump(*s.where)}) : QString(),
                 s.groupBy.empty() ? QString() : list(QStringLiteral("group"), {exprs(s.groupBy)}),
                 s.having ? list(QStringLiteral("having"), {dump(*s.having)}) : QString()});
}

QString query(const QueryExpr& q) {
    static const char* const kinds[] = {"", "union", "union-all", "except", "intersect"};
    QString base = q.kind == QueryExpr::Kind::Spec
                       ? spec(*q.spec)
                       : list(QLatin1String(kinds[int(q.kind)]), {query(*q.left), query(*q.right)});
    if (!q.orderBy.empty())
        base = list(QStringLiteral("order"), {base, orderItems(q.orderBy)});
    if (q.offset)
        base = list(QStringLiteral("offset"), {base, dump(*q.offset), opt(q.fetch)});
    return base;
}

QString ctes(const std::vector<CommonTableExpr>& v) {
    QStringList out;
    for (const auto& c : v)
        out << list(QStringLiteral("cte"), {c.name, c.columns.join(u','), query(*c.query)});
    return out.join(u' ');
}

QString output(const std::optional<OutputClause>& o) {
    if (!o)
        return {};
    return list(QStringLiteral("output"),
                {selectItems(o->items), o->into ? list(QStringLiteral("into"), {name(*o->into)}) : QString(),
                 o->intoColumns.join(u',')});
}

QString where(const ExprPtr& e) {
    return e ? list(QStringLiteral("where"), {dump(*e)}) : QString();
}

QString type(const TypeName& t) {
    return t.display();
}

QString constraint(const TableConstraint& c) {
    static const char* const kinds[] = {"pk", "unique", "fk", "check", "default"};
    static const char* const actions[] = {"", "cascade", "set-null", "set-default"};
    return list(QLatin1String(kinds[int(c.kind)]),
                {c.name, c.clustered ? QStringLiteral("clustered") : QString(), c.columns.join(u','),
                 c.refTable.parts ? name(c.refTable) : QString(), c.refColumns.join(u','),
                 c.onDelete != ReferentialAction::NoAction
                     ? QStringLiteral("delete-") + QLatin1String(actions[int(c.onDelete)])
                     : QString(),
                 c.onUpdate != ReferentialAction::NoAction
                     ? QStringLiteral("update-") + QLatin1String(actions[int(c.onUpdate)])
                     : QString(),
                 opt(c.expr)});
}

QString column(const ColumnDef& c) {
    QStringList parts{c.name, type(c.type)};
    if (c.computed)
        parts << list(QStringLiteral("as"),
                      {dump(*c.computed), c.persisted ? QStringLiteral("persisted") : QString()});
    if (c.nullable)
        parts << (*c.nullable ? QStringLiteral("null") : QStringLiteral("not-null"));
    if (c.identity)
        parts << QStringLiteral("(identity %1 %2)").arg(c.identitySeed).arg(c.identityIncrement);
    if (c.defaultValue)
        parts << list(QStringLiteral("default"), {c.defaultName, dump(*c.defaultValue)});
    if (!c.collation.isEmpty())
        parts << list(QStringLiteral("collate"), {c.collation});
    if (c.rowGuidCol)
        parts << QStringLiteral("rowguidcol");
    for (const auto& k : c.constraints)
        parts << constraint(k);
    return list(QStringLiteral("col"), parts);
}

QString body(const StmtList& v) {
    QStringList out;
    for (const auto& s : v)
        out << dump(*s);
    return out.join(u' ');
}

QString exec(const ExecStmt& e) {
    QStringList args;
    for (const auto& a : e.args)
        args << list(QStringLiteral("arg"),
                     {a.name, dump(*a.value), a.output ? QStringLiteral("output") : QString()});
    return list(QStringLiteral("EXEC"),
                {e.returnVariable.isEmpty() ? QString() : e.returnVariable + u'=',
                 e.procedureVariable.isEmpty() ? name(e.procedure) : e.procedureVariable, args.join(u' '),
                 e.withRecompile ? QStringLiteral("recompile") : QString()});
}

QString moduleHead(const char* what, bool isAlter, bool orAlter) {
    return QLatin1String(orAlter ? "CREATE-OR-ALTER-" : isAlter ? "ALTER-" : "CREATE-") + QLatin1String(what);
}

} // namespace

QString dump(const Expr& e) {
    switch (e.kind) {
    case ExprKind::Literal: {
        const auto& l = e.as<LiteralExpr>();
        switch (l.literal) {
        case LiteralExpr::Kind::Null:
            return QStringLiteral("null");
        case LiteralExpr::Kind::String:
            return (l.national ? QStringLiteral("N'") : QStringLiteral("'")) + l.text + u'\'';
        case LiteralExpr::Kind::Money:
            return u'$' + l.text;
        case LiteralExpr::Kind::Binary:
            return QStringLiteral("0x") + l.text;
        case LiteralExpr::Kind::Float:
            return QStringLiteral("float:") + l.text;
        case LiteralExpr::Kind::Decimal:
            return QStringLiteral("dec:") + l.text;
        case LiteralExpr::Kind::Integer:
            return l.text;
        }
        return {};
    }
    case ExprKind::Column:
        return e.as<ColumnExpr>().parts.join(u'.');
    case ExprKind::Variable:
        return e.as<VariableExpr>().name;
    case ExprKind::GlobalVariable:
        return e.as<GlobalVariableExpr>().name;
    case ExprKind::Unary: {
        static const char* const ops[] = {"-", "+", "~", "not"};
        const auto& u = e.as<UnaryExpr>();
        return list(QLatin1String(ops[int(u.op)]), {dump(*u.operand)});
    }
    case ExprKind::Binary: {
        const auto& b = e.as<BinaryExpr>();
        return list(binaryOp(b.op), {dump(*b.left), dump(*b.right)});
    }
    case ExprKind::Function: {
        const auto& f = e.as<FunctionExpr>();
        QString over;
        if (f.over)
            over =
                list(QStringLiteral("over"),
                     {f.over->partitionBy.empty()
                          ? QString()
                          : list(QStringLiteral("partition"), {exprs(f.over->partitionBy)}),
                      f.over->orderBy.empty() ? QString()
                                              : list(QStringLiteral("order"), {orderItems(f.over->orderBy)}),
                      f.over->frame ? frame(*f.over->frame) : QString()});
        if (!f.withinGroup.empty())
            over = list(QStringLiteral("within-group"), {orderItems(f.withinGroup)}) + over;
        return list(QStringLiteral("call"), {f.schema.isEmpty() ? f.name : f.schema + u'.' + f.name,
                                             f.distinct ? QStringLiteral("distinct") : QString(),
                                             f.star ? QStringLiteral("*") : QString(), exprs(f.args), over});
    }
    case ExprKind::Cast: {
        const auto& c = e.as<CastExpr>();
        const QString head = QLatin1String(c.isTry ? "try-" : "") +
                             QLatin1String(c.isConvert ? "convert" : (c.isParse ? "parse" : "cast"));
        return list(head, {dump(*c.operand), type(c.type), opt(c.style)});
    }
    case ExprKind::Case: {
        const auto& c = e.as<CaseExpr>();
        QStringList parts{opt(c.input)};
        for (const auto& [w, t] : c.whens)
            parts << list(QStringLiteral("when"), {dump(*w), dump(*t)});
        if (c.elseResult)
            parts << list(QStringLiteral("else"), {dump(*c.elseResult)});
        return list(QStringLiteral("case"), parts);
    }
    case ExprKind::Subquery:
        return list(QStringLiteral("subquery"), {query(*e.as<SubqueryExpr>().query)});
    case ExprKind::Exists:
        return list(QStringLiteral("exists"), {query(*e.as<ExistsExpr>().query)});
    case ExprKind::In: {
        const auto& i = e.as<InExpr>();
        return list(
            QLatin1String(i.negated ? "not-in" : "in"),
            {dump(*i.operand), i.query ? query(*i.query) : list(QStringLiteral("list"), {exprs(i.list)})});
    }
    case ExprKind::Between: {
        const auto& b = e.as<BetweenExpr>();
        return list(QLatin1String(b.negated ? "not-between" : "between"),
                    {dump(*b.operand), dump(*b.low), dump(*b.high)});
    }
    case ExprKind::Like: {
        const auto& l = e.as<LikeExpr>();
        return list(QLatin1String(l.negated ? "not-like" : "like"),
                    {dump(*l.operand), dump(*l.pattern), opt(l.escape)});
    }
    case ExprKind::IsNull: {
        const auto& i = e.as<IsNullExpr>();
        return list(QLatin1String(i.negated ? "is-not-null" : "is-null"), {dump(*i.operand)});
    }
    case ExprKind::Default:
        return QStringLiteral("default");
    }
    return {};
}

QString dump(const Stmt& s) {
    switch (s.kind) {
    case StmtKind::Select: {
        const auto& q = s.as<SelectStmt>();
        return list(QStringLiteral("SELECT"),
                    {ctes(q.ctes), query(*q.query),
                     q.optionHints.isEmpty() ? QString()
                                             : list(QStringLiteral("option"), {q.optionHints.join(u',')})});
    }
    case StmtKind::Insert: {
        const auto& i = s.as<InsertStmt>();
        QString source;
        switch (i.source) {
        case InsertStmt::Source::Values: {
            QStringList rows;
            for (const auto& r : i.values)
                rows << list(QStringLiteral("row"), {exprs(r)});
            source = list(QStringLiteral("values"), rows);
            break;
        }
        case InsertStmt::Source::Query:
            source = query(*i.query);
            break;
        case InsertStmt::Source::Exec:
            source = i.exec ? exec(*i.exec) : dump(*i.execString);
            break;
        case InsertStmt::Source::DefaultValues:
            source = QStringLiteral("default-values");
            break;
        }
        return list(QStringLiteral("INSERT"),
                    {ctes(i.ctes), top(i.top), name(i.target),
                     i.columns.isEmpty() ? QString() : list(QStringLiteral("cols"), i.columns),
                     output(i.output), source});
    }
    case StmtKind::Update: {
        const auto& u = s.as<UpdateStmt>();
        QStringList items;
        for (const auto& i : u.set)
            items << list(i.assignOp ? binaryOp(*i.assignOp) + u'=' : QStringLiteral("="),
                          {i.variable, i.column.join(u'.'), dump(*i.value)});
        return list(QStringLiteral("UPDATE"),
                    {ctes(u.ctes), top(u.top), name(u.target), list(QStringLiteral("set"), items),
                     output(u.output), from(u.from), where(u.where)});
    }
    case StmtKind::Delete: {
        const auto& d = s.as<DeleteStmt>();
        return list(QStringLiteral("DELETE"), {ctes(d.ctes), top(d.top), name(d.target), output(d.output),
                                               from(d.from), where(d.where)});
    }
    case StmtKind::Merge: {
        const auto& m = s.as<MergeStmt>();
        static const char* const whens[] = {"matched", "not-matched", "not-matched-by-source"};
        QStringList clauses;
        for (const MergeClause& c : m.clauses) {
            QStringList items;
            for (const auto& i : c.set)
                items << list(i.assignOp ? binaryOp(*i.assignOp) + u'=' : QStringLiteral("="),
                              {i.column.join(u'.'), dump(*i.value)});
            for (const auto& v : c.insertValues)
                items << dump(*v);
            const QString action = c.action == MergeClause::Action::Update   ? QStringLiteral("update")
                                   : c.action == MergeClause::Action::Delete ? QStringLiteral("delete")
                                                                             : QStringLiteral("insert");
            clauses << list(
                QLatin1String(whens[int(c.when)]),
                {opt(c.condition), action,
                 c.insertColumns.isEmpty() ? QString() : list(QStringLiteral("cols"), c.insertColumns),
                 items.join(u' ')});
        }
        return list(QStringLiteral("MERGE"), {ctes(m.ctes), name(m.target), m.targetAlias, from(m.source),
                                              dump(*m.on), clauses.join(u' '), output(m.output)});
    }
    case StmtKind::Block:
        return list(QStringLiteral("BEGIN"), {body(s.as<BlockStmt>().body)});
    case StmtKind::If: {
        const auto& i = s.as<IfStmt>();
        return list(QStringLiteral("IF"),
                    {dump(*i.condition), dump(*i.then), i.otherwise ? dump(*i.otherwise) : QString()});
    }
    case StmtKind::While: {
        const auto& w = s.as<WhileStmt>();
        return list(QStringLiteral("WHILE"), {dump(*w.condition), dump(*w.body)});
    }
    case StmtKind::Break:
        return QStringLiteral("BREAK");
    case StmtKind::Continue:
        return QStringLiteral("CONTINUE");
    case StmtKind::Return:
        return list(QStringLiteral("RETURN"), {opt(s.as<ReturnStmt>().value)});
    case StmtKind::TryCatch: {
        const auto& t = s.as<TryCatchStmt>();
        return list(QStringLiteral("TRY"),
                    {body(t.tryBody), list(QStringLiteral("CATCH"), {body(t.catchBody)})});
    }
    case StmtKind::Throw: {
        const auto& t = s.as<ThrowStmt>();
        return list(QStringLiteral("THROW"), {opt(t.number), opt(t.message), opt(t.state)});
    }
    case StmtKind::RaisError: {
        const auto& r = s.as<RaisErrorStmt>();
        return list(QStringLiteral("RAISERROR"),
                    {dump(*r.message), dump(*r.severity), dump(*r.state), exprs(r.args),
                     r.options.isEmpty() ? QString() : list(QStringLiteral("with"), r.options)});
    }
    case StmtKind::Print:
        return list(QStringLiteral("PRINT"), {dump(*s.as<PrintStmt>().value)});
    case StmtKind::Goto:
        return list(QStringLiteral("GOTO"), {s.as<GotoStmt>().label});
    case StmtKind::Label:
        return list(QStringLiteral("LABEL"), {s.as<LabelStmt>().label});
    case StmtKind::WaitFor: {
        const auto& w = s.as<WaitForStmt>();
        return list(QStringLiteral("WAITFOR"),
                    {w.delay ? QStringLiteral("delay") : QStringLiteral("time"), dump(*w.value)});
    }
    case StmtKind::Declare: {
        QStringList vars;
        for (const auto& v : s.as<DeclareStmt>().variables) {
            if (v.isTable) {
                QStringList parts{v.name, QStringLiteral("TABLE")};
                for (const auto& c : v.tableColumns)
                    parts << column(c);
                for (const auto& c : v.tableConstraints)
                    parts << constraint(c);
                vars << list(parts.takeFirst(), parts);
            } else {
                vars << list(v.name, {type(v.type), opt(v.initial)});
            }
        }
        return list(QStringLiteral("DECLARE"), vars);
    }
    case StmtKind::SetVariable: {
        const auto& v = s.as<SetVariableStmt>();
        return list(QStringLiteral("SET"),
                    {v.variable, v.assignOp ? binaryOp(*v.assignOp) + u'=' : QString(), dump(*v.value)});
    }
    case StmtKind::SetOption: {
        const auto& o = s.as<SetOptionStmt>();
        return list(QStringLiteral("SET-OPTION"),
                    {o.options.join(u','), o.table.parts ? name(o.table) : QString(),
                     o.value.isEmpty() ? QString() : u'"' + o.value + u'"', opt(o.valueExpr)});
    }
    case StmtKind::Exec:
        return exec(s.as<ExecStmt>());
    case StmtKind::ExecString:
        return list(QStringLiteral("EXEC-STRING"), {dump(*s.as<ExecStringStmt>().value)});
    case StmtKind::Use:
        return list(QStringLiteral("USE"), {s.as<UseStmt>().database});
    case StmtKind::BeginTran:
    case StmtKind::CommitTran:
    case StmtKind::RollbackTran:
    case StmtKind::SaveTran: {
        static const char* const heads[] = {"BEGIN-TRAN", "COMMIT", "ROLLBACK", "SAVE-TRAN"};
        return list(QLatin1String(heads[int(s.kind) - int(StmtKind::BeginTran)]),
                    {s.as<TransactionStmt>().name});
    }
    case StmtKind::CreateTable: {
        const auto& t = s.as<CreateTableStmt>();
        QStringList parts{name(t.name)};
        for (const auto& c : t.columns)
            parts << column(c);
        for (const auto& c : t.constraints)
            parts << constraint(c);
        return list(QStringLiteral("CREATE-TABLE"), parts);
    }
    case StmtKind::AlterTable: {
        const auto& a = s.as<AlterTableStmt>();
        static const char* const actions[] = {"add-columns",      "add-constraints", "drop-columns",
                                              "drop-constraints", "alter-column",    "check-constraints",
                                              "enable-triggers"};
        QStringList parts{name(a.table), QLatin1String(actions[int(a.action)])};
        if (a.withCheck)
            parts << (*a.withCheck ? QStringLiteral("with-check") : QStringLiteral("with-nocheck"));
        if (!a.enable)
            parts << QStringLiteral("off");
        if (a.all)
            parts << QStringLiteral("all");
        if (a.ifExists)
            parts << QStringLiteral("if-exists");
        for (const auto& c : a.columns)
            parts << column(c);
        for (const auto& c : a.constraints)
            parts << constraint(c);
        parts << a.names;
        return list(QStringLiteral("ALTER-TABLE"), parts);
    }
    case StmtKind::DropObjects: {
        const auto& d = s.as<DropObjectsStmt>();
        static const char* const types[] = {"TABLE", "VIEW", "PROCEDURE", "TRIGGER", "FUNCTION", "INDEX"};
        QStringList parts;
        if (d.ifExists)
            parts << QStringLiteral("if-exists");
        for (std::size_t i = 0; i < d.names.size(); ++i)
            parts << (i < d.indexTables.size()
                          ? name(d.names[i]) + QStringLiteral("@") + name(d.indexTables[i])
                          : name(d.names[i]));
        return list(QStringLiteral("DROP-") + QLatin1String(types[int(d.objectType)]), parts);
    }
    case StmtKind::CreateIndex: {
        const auto& c = s.as<CreateIndexStmt>();
        QStringList cols;
        for (const auto& [col, desc] : c.columns)
            cols << (desc ? col + QStringLiteral(":desc") : col);
        return list(QStringLiteral("CREATE-INDEX"),
                    {c.unique ? QStringLiteral("unique") : QString(),
                     c.clustered ? QStringLiteral("clustered") : QString(), c.name, name(c.table),
                     list(QStringLiteral("cols"), cols),
                     c.include.isEmpty() ? QString() : list(QStringLiteral("include"), c.include),
                     where(c.where),
                     c.options.isEmpty() ? QString() : list(QStringLiteral("with"), {c.options.join(u',')})});
    }
    case StmtKind::CreateView: {
        const auto& v = s.as<CreateViewStmt>();
        return list(moduleHead("VIEW", v.isAlter, v.orAlter),
                    {name(v.name), v.columns.join(u','), dump(*v.select)});
    }
    case StmtKind::CreateProcedure: {
        const auto& p = s.as<CreateProcedureStmt>();
        QStringList params;
        for (const auto& a : p.parameters)
            params << list(a.name, {type(a.type), opt(a.defaultValue),
                                    a.output ? QStringLiteral("output") : QString(),
                                    a.readOnly ? QStringLiteral("readonly") : QString()});
        return list(moduleHead("PROCEDURE", p.isAlter, p.orAlter),
                    {name(p.name), params.join(u' '),
                     p.options.isEmpty() ? QString() : list(QStringLiteral("with"), {p.options.join(u',')}),
                     list(QStringLiteral("AS"), {body(p.body)})});
    }
    case StmtKind::CreateTrigger: {
        const auto& t = s.as<CreateTriggerStmt>();
        QStringList events;
        if (t.onInsert)
            events << QStringLiteral("insert");
        if (t.onUpdate)
            events << QStringLiteral("update");
        if (t.onDelete)
            events << QStringLiteral("delete");
        return list(moduleHead("TRIGGER", t.isAlter, t.orAlter),
                    {name(t.name), name(t.table),
                     t.insteadOf ? QStringLiteral("instead-of") : QStringLiteral("after"), events.join(u','),
                     t.notForReplication ? QStringLiteral("nfr") : QString(),
                     list(QStringLiteral("AS"), {body(t.body)})});
    }
    case StmtKind::Truncate:
        return list(QStringLiteral("TRUNCATE"), {name(s.as<TruncateStmt>().table)});
    case StmtKind::Raw: {
        const auto& r = s.as<RawStmt>();
        return list(QStringLiteral("RAW"), {u'"' + r.keyword + u'"', QString::number(r.tokens.size() - 1)});
    }
    }
    return {};
}

QString dump(const Batch& b) {
    return body(b.statements);
}

} // namespace sqlstandin::testdump
