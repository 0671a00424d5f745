// SELECT: query expressions with set operators (INTERSECT binds tighter than UNION and EXCEPT),
// select lists, FROM with joins, derived tables, table functions and hints.
#include "tsql/ParserCore.h"

namespace tsql::parser {

namespace {

bool isTableHint(const SqlToken& t) {
    static const char* const hints[] = {"nolock",          "readuncommitted",
                                        "readcommitted",   "readcommittedlock",
                                        "repeatableread",  "serializable",
                                        "holdlock",        "updlock",
                                        "xlock",           "tablock",
                                        "tablockx",        "paglock",
                                        "rowlock",         "nowait",
                                        "readpast",        "snapshot",
                                        "noexpand",        "forceseek",
                                        "forcescan",       "keepidentity",
                                        "keepdefaults",    "ignore_constraints",
                                        "ignore_triggers", "index"};
    for (const char* h : hints)
        if (t.is(h))
            return true;
    return false;
}

} // namespace

bool Parser::peekQueryStart(std::size_t ahead) const {
    std::size_t i = ahead;
    while (peekOp("(", i))
        ++i;
    return i > ahead && peekWord("select", i);
}

std::vector<CommonTableExpr> Parser::ctes() {
    std::vector<CommonTableExpr> list;
    do {
        CommonTableExpr c;
        c.name = identifier();
        if (peekOp("("))
            c.columns = parenthesisedNames();
        expect("as");
        c.query = parenthesisedQuery();
        list.push_back(std::move(c));
    } while (acceptOp(","));
    return list;
}

std::unique_ptr<SelectStmt> Parser::selectStatement(std::vector<CommonTableExpr> ctes) {
    auto s = std::make_unique<SelectStmt>();
    s->ctes = std::move(ctes);
    s->query = queryExpr();
    if (peekWord("for") && (peekWord("xml", 1) || peekWord("json", 1) || peekWord("browse", 1)))
        notSupported(QStringLiteral("FOR %1").arg(peek(1).text.toUpper()));
    if (accept("option"))
        s->optionHints = optionHints();
    return s;
}

QStringList Parser::optionHints() {
    QStringList hints;
    expectOp("(");
    do {
        QStringList words;
        while (!peekOp(",") && !peekOp(")") && !atEnd()) {
            if (peekOp("("))
                notSupported(QStringLiteral("this query hint"));
            words << take().text.toLower();
        }
        if (words.isEmpty())
            fail();
        hints << words.join(u' ');
    } while (acceptOp(","));
    expectOp(")");
    return hints;
}

std::unique_ptr<QueryExpr> Parser::queryExpr() {
    Nest nest(*this);
    Chain chain(*this);
    auto left = queryTerm();
    for (;;) {
        QueryExpr::Kind kind;
        if (peekWord("union"))
            kind = peekWord("all", 1) ? QueryExpr::Kind::UnionAll : QueryExpr::Kind::Union;
        else if (peekWord("except"))
            kind = QueryExpr::Kind::Except;
        else
            break;
        const int line = take().line;
        if (kind == QueryExpr::Kind::UnionAll)
            take();
        chain.nextOperand();
        auto q = std::make_unique<QueryExpr>();
        q->kind = kind;
        q->line = line;
        q->left = std::move(left);
        q->right = queryTerm();
        left = std::move(q);
    }
    if (accept("order")) {
        expect("by");
        left->orderBy = orderByList();
    }
    if (accept("offset")) {
        left->offset = value();
        if (!accept("rows"))
            expect("row");
        if (accept("fetch")) {
            if (!accept("next"))
                expect("first");
            left->fetch = value();
            if (!accept("rows"))
                expect("row");
            expect("only");
        }
    }
    return left;
}

std::unique_ptr<QueryExpr> Parser::queryTerm() {
    Chain chain(*this);
    auto left = queryPrimary();
    while (peekWord("intersect")) {
        const int line = take().line;
        chain.nextOperand();
        auto q = std::make_unique<QueryExpr>();
        q->kind = QueryExpr::Kind::Intersect;
        q->line = line;
        q->left = std::move(left);
        q->right = queryPrimary();
        left = std::move(q);
    }
    return left;
}

std::unique_ptr<QueryExpr> Parser::queryPrimary() {
    if (peekOp("("))
        return parenthesisedQuery();
    auto q = std::make_unique<QueryExpr>();
    q->line = peek().line;
    q->spec = querySpec();
    return q;
}

std::optional<TopClause> Parser::topClause() {
    if (!accept("top"))
        return std::nullopt;
    TopClause top;
    if (peekOp("(")) {
        Nest nest(*this);
        take();
        top.count = value();
        expectOp(")");
    } else if (peek().kind == SqlToken::Number) {
        top.count = literal(); // without parentheses only a constant: TOP 5 * is TOP 5 and a star
    } else {
        fail();
    }
    top.percent = accept("percent");
    if (peekWord("with") && peekWord("ties", 1)) {
        take();
        take();
        top.withTies = true;
    }
    return top;
}

std::unique_ptr<QuerySpec> Parser::querySpec() {
    auto q = std::make_unique<QuerySpec>();
    q->line = peek().line;
    expect("select");
    if (accept("distinct"))
        q->distinct = true;
    else
        accept("all");
    q->top = topClause();
    q->items = selectItems(true);
    if (accept("into"))
        q->into = objectName();
    if (accept("from"))
        q->from = fromList();
    if (accept("where"))
        q->where = condition();
    if (accept("group")) {
        expect("by");
        if (peekWord("all") || peekWord("rollup") || peekWord("cube") || peekWord("grouping"))
            notSupported(QStringLiteral("GROUP BY %1").arg(peek().text.toUpper()));
        do
            q->groupBy.push_back(value());
        while (acceptOp(","));
        if (peekWord("with"))
            notSupported(QStringLiteral("GROUP BY ... WITH ROLLUP/CUBE"));
    }
    if (accept("having"))
        q->having = condition();
    return q;
}

std::vector<SelectItem> Parser::selectItems(bool allowAssignment) {
    std::vector<SelectItem> items;
    do
        items.push_back(selectItem(allowAssignment));
    while (acceptOp(","));
    return items;
}

bool Parser::starAhead() const {
    // qualifier.* : names joined by dots, then .*
    std::size_t i = 0;
    while (peekIdentifier(i) && peekOp(".", i + 1)) {
        i += 2;
        while (peekOp(".", i))
            ++i;
        if (peekOp("*", i))
            return true;
    }
    return false;
}

SelectItem Parser::selectItem(bool allowAssignment) {
    SelectItem item;
    item.line = peek().line;
    if (acceptOp("*")) {
        item.kind = SelectItem::Kind::Star;
        return item;
    }
    if (starAhead()) {
        item.kind = SelectItem::Kind::Star;
        while (!peekOp("*")) {
            if (acceptOp("."))
                continue;
            item.starQualifier << identifier();
            while (peekOp(".") && peekOp(".", 1)) {
                take();
                item.starQualifier << QString();
            }
        }
        take();
        return item;
    }
    const SqlToken& t = peek();
    if (allowAssignment && t.kind == SqlToken::Variable && !t.text.startsWith(QLatin1String("@@"))) {
        const auto op = compoundAssign(peek(1));
        if (peekOp("=", 1) || op) {
            item.kind = SelectItem::Kind::Assignment;
            item.variable = take().text;
            take();
            item.assignOp = op;
            item.expr = value();
            return item;
        }
    }
    if ((peekIdentifier() || t.kind == SqlToken::String) && peekOp("=", 1)) {
        item.alias = take().text;
        take();
        item.expr = value();
        return item;
    }
    item.expr = value();
    if (accept("as")) {
        if (peek().kind != SqlToken::String && !peekIdentifier())
            fail();
        item.alias = take().text;
    } else if (peek().kind == SqlToken::String || peekIdentifier()) {
        item.alias = take().text;
    }
    return item;
}

std::vector<TableSourcePtr> Parser::fromList() {
    std::vector<TableSourcePtr> list;
    do
        list.push_back(tableSource());
    while (acceptOp(","));
    return list;
}

TableSourcePtr Parser::tableSource() {
    return joinsAfter(tablePrimary());
}

std::optional<JoinType> Parser::joinAhead() {
    // Reads the join keywords (up to JOIN/APPLY) when a join follows.
    if (peekWord("join")) {
        take();
        return JoinType::Inner;
    }
    if (peekWord("inner") && peekWord("join", 1)) {
        take();
        take();
        return JoinType::Inner;
    }
    if (peekWord("cross") && (peekWord("join", 1) || peekWord("apply", 1))) {
        take();
        return take().is("join") ? JoinType::Cross : JoinType::CrossApply;
    }
    if (peekWord("outer") && peekWord("apply", 1)) {
        take();
        take();
        return JoinType::OuterApply;
    }
    for (const auto& [word, type] : {std::pair{"left", JoinType::Left}, std::pair{"right", JoinType::Right},
                                     std::pair{"full", JoinType::Full}}) {
        if (peekWord(word)) {
            const std::size_t j = peekWord("outer", 1) ? 2 : 1;
            if (!peekWord("join", j))
                return std::nullopt;
            for (std::size_t k = 0; k <= j; ++k)
                take();
            return type;
        }
    }
    if ((peekWord("inner") || peekWord("left") || peekWord("right") || peekWord("full")) &&
        (peekWord("loop", 1) || peekWord("hash", 1) || peekWord("merge", 1) || peekWord("remote", 1)))
        notSupported(QStringLiteral("join hints"));
    return std::nullopt;
}

TableSourcePtr Parser::joinsAfter(TableSourcePtr left) {
    Chain chain(*this);
    while (auto type = joinAhead()) {
        chain.nextOperand();
        auto j = std::make_unique<JoinTableSource>();
        j->line = left->line;
        j->type = *type;
        j->left = std::move(left);
        j->right = tablePrimary();
        if (*type != JoinType::Cross && *type != JoinType::CrossApply && *type != JoinType::OuterApply) {
            if (!peekWord("on")) {
                // a JOIN b JOIN c ON ... ON ...: the right side is itself a join
                Nest nest(*this);
                j->right = joinsAfter(std::move(j->right));
            }
            expect("on");
            j->on = condition();
        }
        left = std::move(j);
    }
    return left;
}

TableSourcePtr Parser::tablePrimary() {
    const int line = peek().line;
    if (peekOp("(")) {
        Nest nest(*this);
        if (peekQueryStart()) {
            auto d = std::make_unique<DerivedTableSource>();
            d->line = line;
            d->query = parenthesisedQuery();
            tableAlias(*d, true);
            if (d->alias.isEmpty())
                fail();
            return pivotsAfter(std::move(d));
        }
        if (peekWord("values", 1))
            return valuesTable(line);
        take();
        TableSourcePtr inner = tableSource();
        expectOp(")");
        return inner;
    }
    if (peekWord("openrowset") || peekWord("openquery") || peekWord("opendatasource") ||
        peekWord("openxml") || peekWord("containstable") || peekWord("freetexttable"))
        notSupported(peek().text.toUpper());
    ObjectName name = objectName(true);
    if (peekOp("(") && !isTableHint(peek(1))) {
        auto f = std::make_unique<FunctionTableSource>();
        f->line = line;
        f->name = std::move(name);
        Nest nest(*this);
        take();
        if (!peekOp(")")) {
            do
                f->args.push_back(value());
            while (acceptOp(","));
        }
        expectOp(")");
        tableAlias(*f, true);
        return f;
    }
    auto n = std::make_unique<NamedTableSource>();
    n->line = line;
    n->name = std::move(name);
    if (peekOp("("))
        n->hints = tableHints(); // the old form: t (NOLOCK)
    tableAlias(*n, false);
    if (peekOp("(") || (peekWord("with") && peekOp("(", 1))) {
        accept("with");
        n->hints << tableHints();
    }
    if (peekWord("tablesample") || (peekWord("for") && peekWord("system_time", 1)))
        notSupported(peek().text.toUpper());
    return pivotsAfter(std::move(n));
}

TableSourcePtr Parser::pivotsAfter(TableSourcePtr source) {
    while (peekWord("pivot") || peekWord("unpivot")) {
        auto p = std::make_unique<PivotTableSource>();
        p->line = source->line;
        p->unpivot = take().is("unpivot");
        p->source = std::move(source);
        Nest nest(*this);
        expectOp("(");
        if (p->unpivot) {
            p->valueColumn = identifier();
        } else {
            p->aggregate = value();
            if (p->aggregate->kind != ExprKind::Function)
                fail();
        }
        expect("for");
        p->forColumn = identifier();
        if (!p->unpivot && peekOp("."))
            notSupported(QStringLiteral("PIVOT over a qualified column"));
        expect("in");
        p->inColumns = parenthesisedNames();
        expectOp(")");
        tableAlias(*p, false);
        if (p->alias.isEmpty())
            fail();
        source = std::move(p);
    }
    return source;
}

TableSourcePtr Parser::valuesTable(int line) {
    auto d = std::make_unique<DerivedTableSource>();
    d->line = line;
    expectOp("(");
    expect("values");
    do {
        Nest nest(*this);
        expectOp("(");
        std::vector<ExprPtr> row;
        do
            row.push_back(value());
        while (acceptOp(","));
        expectOp(")");
        if (!d->values.empty() && row.size() != d->values.front().size())
            throw ParseError(10709, 16,
                             QStringLiteral("The number of columns for each row in a table value "
                                            "constructor must be the same."),
                             line);
        d->values.push_back(std::move(row));
    } while (acceptOp(","));
    expectOp(")");
    tableAlias(*d, true);
    if (d->alias.isEmpty())
        fail();
    return pivotsAfter(std::move(d));
}

void Parser::tableAlias(TableSource& t, bool allowColumns) {
    if (accept("as")) {
        t.alias = identifier();
    } else if (peekIdentifier() && !(peekWord("with") || (peekWord("outer") && peekWord("apply", 1)) ||
                                     (peekWord("cross") && peekWord("apply", 1)))) {
        t.alias = take().text;
    }
    if (allowColumns && !t.alias.isEmpty() && peekOp("(") && t.kind == TableSourceKind::Derived)
        t.as<DerivedTableSource>().columnAliases = parenthesisedNames();
    else if (allowColumns && !t.alias.isEmpty() && peekOp("("))
        notSupported(QStringLiteral("column aliases on a table function"));
}

QStringList Parser::tableHints() {
    QStringList hints;
    expectOp("(");
    do {
        if (!isTableHint(peek()))
            fail();
        QString hint = take().text.toLower();
        if (hint == u"index") {
            if (acceptOp("=")) {
                hint += u'=' + take().text.toLower();
            } else {
                QStringList ix;
                expectOp("(");
                do
                    ix << take().text.toLower();
                while (acceptOp(","));
                expectOp(")");
                hint += u'(' + ix.join(u',') + u')';
            }
        }
        hints << hint;
    } while (acceptOp(",") || isTableHint(peek()));
    expectOp(")");
    return hints;
}

} // namespace tsql::parser
