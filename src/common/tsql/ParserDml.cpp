// Data changes (INSERT, UPDATE, DELETE with OUTPUT), statements after WITH, and procedure calls.
#include "tsql/ParserCore.h"

namespace tsql::parser {

namespace {

bool isPlainVariable(const SqlToken& t) {
    return t.kind == SqlToken::Variable && !t.text.startsWith(QLatin1String("@@"));
}

} // namespace

StmtPtr Parser::withStatement() {
    if (peekWord("xmlnamespaces"))
        notSupported(QStringLiteral("WITH XMLNAMESPACES"));
    auto list = ctes();
    if (peekWord("select") || peekOp("("))
        return selectStatement(std::move(list));
    if (peekWord("insert"))
        return insertStatement(std::move(list));
    if (peekWord("update"))
        return updateStatement(std::move(list));
    if (peekWord("delete"))
        return deleteStatement(std::move(list));
    if (peekWord("merge"))
        return mergeStatement(std::move(list));
    fail();
}

void Parser::refuseTargetHints() {
    if (peekWord("with") && peekOp("(", 1))
        notSupported(QStringLiteral("table hints on the target of INSERT, UPDATE or DELETE"));
}

std::optional<OutputClause> Parser::outputClause() {
    if (!accept("output"))
        return std::nullopt;
    OutputClause o;
    o.items = selectItems(false);
    if (accept("into")) {
        o.into = objectName(true);
        if (peekOp("(") && !peekWord("select", 1))
            o.intoColumns = parenthesisedNames();
        if (peekWord("output"))
            notSupported(QStringLiteral("a second OUTPUT clause"));
    }
    return o;
}

StmtPtr Parser::insertStatement(std::vector<CommonTableExpr> ctes) {
    auto s = std::make_unique<InsertStmt>();
    s->line = take().line;
    s->ctes = std::move(ctes);
    s->top = topClause();
    accept("into");
    s->target = objectName(true);
    refuseTargetHints();
    if (peekOp("(") && !peekWord("select", 1))
        s->columns = parenthesisedNames();
    s->output = outputClause();
    if (accept("values")) {
        s->source = InsertStmt::Source::Values;
        do {
            s->values.push_back(valuesRow());
        } while (acceptOp(","));
    } else if (accept("default")) {
        expect("values");
        s->source = InsertStmt::Source::DefaultValues;
    } else if (peekWord("exec") || peekWord("execute")) {
        const std::size_t first = FPos;
        take();
        s->source = InsertStmt::Source::Exec;
        if (peekOp("(")) {
            s->execString = execString();
            finish(*s->execString, first);
        } else {
            s->exec = execCall();
            finish(*s->exec, first);
        }
    } else if (peekWord("select") || peekQueryStart()) {
        s->source = InsertStmt::Source::Query;
        s->query = queryExpr();
        if (peekWord("option"))
            notSupported(QStringLiteral("OPTION on INSERT"));
    } else {
        fail();
    }
    return s;
}

std::vector<ExprPtr> Parser::valuesRow() {
    Nest nest(*this);
    expectOp("(");
    std::vector<ExprPtr> row;
    do {
        if (peekWord("default")) {
            auto d = std::make_unique<DefaultExpr>();
            d->line = take().line;
            row.push_back(std::move(d));
        } else {
            row.push_back(value());
        }
    } while (acceptOp(","));
    expectOp(")");
    return row;
}

template <typename Change>
void Parser::changeFromWhere(Change& s, const char* statement) {
    if (accept("from"))
        s.from = fromList();
    if (accept("where")) {
        if (peekWord("current") && peekWord("of", 1))
            notSupported(QStringLiteral("cursors"));
        s.where = condition();
    }
    if (peekWord("option"))
        notSupported(QStringLiteral("OPTION on %1").arg(QLatin1String(statement)));
}

StmtPtr Parser::updateStatement(std::vector<CommonTableExpr> ctes) {
    auto s = std::make_unique<UpdateStmt>();
    s->line = take().line;
    s->ctes = std::move(ctes);
    s->top = topClause();
    s->target = objectName(true);
    refuseTargetHints();
    expect("set");
    s->set = setItems();
    s->output = outputClause();
    changeFromWhere(*s, "UPDATE");
    return s;
}

std::vector<SetItem> Parser::setItems() {
    std::vector<SetItem> items;
    auto columnAhead = [this] { // col [. col ...] = (for @v = col = expr)
        std::size_t i = 0;
        if (!peekIdentifier(i))
            return false;
        while (peekOp(".", i + 1) && peekIdentifier(i + 2))
            i += 2;
        return peekOp("=", i + 1);
    };
    auto columnParts = [this] {
        QStringList parts{identifier()};
        while (acceptOp("."))
            parts << identifier();
        return parts;
    };
    do {
        SetItem item;
        if (isPlainVariable(peek())) {
            item.variable = take().text;
            if (auto op = compoundAssign(peek())) {
                take();
                item.assignOp = op;
            } else {
                expectOp("=");
                if (columnAhead()) {
                    item.column = columnParts();
                    expectOp("=");
                }
            }
            item.value = value();
        } else {
            item.column = columnParts();
            if (peekOp("("))
                notSupported(QStringLiteral("methods of a column in UPDATE"));
            if (auto op = compoundAssign(peek())) {
                take();
                item.assignOp = op;
            } else {
                expectOp("=");
            }
            if (!item.assignOp && peekWord("default")) {
                auto d = std::make_unique<DefaultExpr>();
                d->line = take().line;
                item.value = std::move(d);
            } else {
                item.value = value();
            }
        }
        items.push_back(std::move(item));
    } while (acceptOp(","));
    return items;
}

StmtPtr Parser::deleteStatement(std::vector<CommonTableExpr> ctes) {
    auto s = std::make_unique<DeleteStmt>();
    s->line = take().line;
    s->ctes = std::move(ctes);
    s->top = topClause();
    accept("from");
    s->target = objectName(true);
    refuseTargetHints();
    s->output = outputClause();
    changeFromWhere(*s, "DELETE");
    return s;
}

std::unique_ptr<ExecStmt> Parser::execCall() {
    auto e = std::make_unique<ExecStmt>();
    e->line = peek().line;
    if (isPlainVariable(peek()) && peekOp("=", 1)) {
        e->returnVariable = take().text;
        take();
    }
    if (isPlainVariable(peek()))
        e->procedureVariable = take().text;
    else
        e->procedure = objectName();
    if (peekOp(";") && peek(1).kind == SqlToken::Number)
        notSupported(QStringLiteral("numbered procedures"));
    auto argStart = [this] {
        const SqlToken& t = peek();
        return t.kind == SqlToken::Variable || t.kind == SqlToken::Number || t.kind == SqlToken::String ||
               ((t.isOp("-") || t.isOp("+")) && peek(1).kind == SqlToken::Number) || t.is("null") ||
               t.is("default") || peekIdentifier();
    };
    if (argStart()) {
        do {
            ExecArg a;
            if (isPlainVariable(peek()) && peekOp("=", 1)) {
                a.name = take().text;
                take();
            }
            const SqlToken& t = peek();
            if (t.is("default")) {
                a.isDefault = true;
                auto d = std::make_unique<DefaultExpr>();
                d->line = take().line;
                a.value = std::move(d);
            } else if (t.kind == SqlToken::Variable || t.kind == SqlToken::Number ||
                       t.kind == SqlToken::String || t.isOp("-") || t.isOp("+") || t.is("null")) {
                if ((t.isOp("-") || t.isOp("+")) && peek(1).kind != SqlToken::Number)
                    fail();
                a.value = unary();
            } else if (peekIdentifier()) {
                // T-SQL reads a bare word argument as a string
                auto l = std::make_unique<LiteralExpr>();
                l->line = t.line;
                l->literal = LiteralExpr::Kind::String;
                l->text = take().text;
                a.value = std::move(l);
            } else {
                fail();
            }
            if (peekWord("output") || peekWord("out")) {
                if (a.value->kind != ExprKind::Variable)
                    fail();
                take();
                a.output = true;
            }
            e->args.push_back(std::move(a));
        } while (acceptOp(","));
    }
    if (peekWord("with")) {
        if (!peekWord("recompile", 1))
            notSupported(QStringLiteral("EXECUTE ... WITH %1").arg(peek(1).text.toUpper()));
        take();
        take();
        e->withRecompile = true;
    }
    return e;
}

std::unique_ptr<ExecStringStmt> Parser::execString() {
    auto s = std::make_unique<ExecStringStmt>();
    s->line = peek().line;
    Nest nest(*this);
    expectOp("(");
    auto operand = [this]() -> ExprPtr {
        const SqlToken& t = peek();
        if (t.kind != SqlToken::String && !isPlainVariable(t))
            fail();
        return unary();
    };
    Chain chain(*this);
    s->value = operand();
    while (acceptOp("+")) {
        chain.nextOperand();
        auto b = std::make_unique<BinaryExpr>();
        b->line = s->value->line;
        b->op = BinaryOp::Add;
        b->left = std::move(s->value);
        b->right = operand();
        s->value = std::move(b);
    }
    expectOp(")");
    if (peekWord("as") || peekWord("at"))
        notSupported(QStringLiteral("EXECUTE (...) %1").arg(peek().text.toUpper()));
    return s;
}

} // namespace tsql::parser
