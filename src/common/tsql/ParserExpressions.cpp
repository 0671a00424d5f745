// Expressions with T-SQL's precedence. Values and search conditions are kept apart as SQL Server
// keeps them: a comparison is no value (SELECT 1 = 1 is a syntax error) and a value is no
// condition (WHERE 1 is error 4145); a parenthesis opening a condition may hold either.
#include "tsql/ParserCore.h"

namespace tsql::parser {

namespace {

bool isCondition(const Expr& e) {
    switch (e.kind) {
    case ExprKind::Exists:
    case ExprKind::In:
    case ExprKind::Between:
    case ExprKind::Like:
    case ExprKind::IsNull:
        return true;
    case ExprKind::Binary:
        return e.as<BinaryExpr>().op >= BinaryOp::Equal;
    case ExprKind::Unary:
        return e.as<UnaryExpr>().op == UnaryOp::Not;
    case ExprKind::Function: // UPDATE(column) in a trigger is a condition of its own
        return e.as<FunctionExpr>().name == u"update";
    default:
        return false;
    }
}

template <typename T>
std::unique_ptr<T> node(int line) {
    auto n = std::make_unique<T>();
    n->line = line;
    return n;
}

ExprPtr binary(BinaryOp op, ExprPtr left, ExprPtr right) {
    auto b = node<BinaryExpr>(left->line);
    b->op = op;
    b->left = std::move(left);
    b->right = std::move(right);
    return b;
}

std::optional<BinaryOp> comparisonOp(const SqlToken& t) {
    if (t.kind != SqlToken::Operator)
        return std::nullopt;
    static const std::pair<const char*, BinaryOp> ops[] = {
        {"=", BinaryOp::Equal},         {"<>", BinaryOp::NotEqual}, {"!=", BinaryOp::NotEqual},
        {"<", BinaryOp::Less},          {">", BinaryOp::Greater},   {"<=", BinaryOp::LessEqual},
        {">=", BinaryOp::GreaterEqual}, {"!<", BinaryOp::NotLess},  {"!>", BinaryOp::NotGreater}};
    for (const auto& [text, op] : ops)
        if (t.text == QLatin1String(text))
            return op;
    return std::nullopt;
}

bool isDatePartFunction(const QString& lower) {
    return lower == u"dateadd" || lower == u"datediff" || lower == u"datediff_big" || lower == u"datepart" ||
           lower == u"datename";
}

bool isDatePart(const QString& lower) {
    static const QStringList parts = {
        QStringLiteral("year"),       QStringLiteral("yy"),          QStringLiteral("yyyy"),
        QStringLiteral("quarter"),    QStringLiteral("qq"),          QStringLiteral("q"),
        QStringLiteral("month"),      QStringLiteral("mm"),          QStringLiteral("m"),
        QStringLiteral("dayofyear"),  QStringLiteral("dy"),          QStringLiteral("y"),
        QStringLiteral("day"),        QStringLiteral("dd"),          QStringLiteral("d"),
        QStringLiteral("week"),       QStringLiteral("wk"),          QStringLiteral("ww"),
        QStringLiteral("weekday"),    QStringLiteral("dw"),          QStringLiteral("w"),
        QStringLiteral("hour"),       QStringLiteral("hh"),          QStringLiteral("minute"),
        QStringLiteral("mi"),         QStringLiteral("n"),           QStringLiteral("second"),
        QStringLiteral("ss"),         QStringLiteral("s"),           QStringLiteral("millisecond"),
        QStringLiteral("ms"),         QStringLiteral("microsecond"), QStringLiteral("mcs"),
        QStringLiteral("nanosecond"), QStringLiteral("ns"),          QStringLiteral("tzoffset"),
        QStringLiteral("tz"),         QStringLiteral("iso_week"),    QStringLiteral("isowk"),
        QStringLiteral("isoww")};
    return parts.contains(lower);
}

// Keywords that are values by themselves.
bool isNiladicKeyword(const SqlToken& t) {
    return t.is("current_timestamp") || t.is("current_user") || t.is("session_user") || t.is("system_user") ||
           t.is("user");
}

// Reserved words that still name a function when a parenthesis follows.
bool isReservedFunction(const SqlToken& t) {
    return t.is("left") || t.is("right") || t.is("coalesce") || t.is("nullif") || t.is("update");
}

} // namespace

std::optional<BinaryOp> Parser::compoundAssign(const SqlToken& t) const {
    if (t.kind != SqlToken::Operator || t.text.size() != 2 || t.text[1] != u'=')
        return std::nullopt;
    switch (t.text[0].unicode()) {
    case '+':
        return BinaryOp::Add;
    case '-':
        return BinaryOp::Subtract;
    case '*':
        return BinaryOp::Multiply;
    case '/':
        return BinaryOp::Divide;
    case '%':
        return BinaryOp::Modulo;
    case '&':
        return BinaryOp::BitAnd;
    case '|':
        return BinaryOp::BitOr;
    case '^':
        return BinaryOp::BitXor;
    default:
        return std::nullopt;
    }
}

ExprPtr Parser::value() {
    return additive(nullptr);
}

ExprPtr Parser::condition() {
    ExprPtr e = orExpr(false);
    if (!isCondition(*e))
        nonBoolean();
    return e;
}

ExprPtr Parser::conditionOrValue() {
    return orExpr(true);
}

ExprPtr Parser::orExpr(bool allowValue) {
    Chain chain(*this);
    ExprPtr left = andExpr(allowValue);
    while (peekWord("or")) {
        if (!isCondition(*left))
            nonBoolean();
        take();
        chain.nextOperand();
        left = binary(BinaryOp::Or, std::move(left), andExpr(false));
    }
    return left;
}

ExprPtr Parser::andExpr(bool allowValue) {
    Chain chain(*this);
    ExprPtr left = notExpr(allowValue);
    while (peekWord("and")) {
        if (!isCondition(*left))
            nonBoolean();
        take();
        chain.nextOperand();
        left = binary(BinaryOp::And, std::move(left), notExpr(false));
    }
    return left;
}

ExprPtr Parser::notExpr(bool allowValue) {
    if (!peekWord("not"))
        return predicate(allowValue);
    const int line = take().line;
    Nest nest(*this);
    auto n = node<UnaryExpr>(line);
    n->op = UnaryOp::Not;
    n->operand = notExpr(false);
    return n;
}

ExprPtr Parser::predicate(bool allowValue) {
    if (peekWord("exists")) {
        const int line = take().line;
        auto e = node<ExistsExpr>(line);
        e->query = parenthesisedQuery();
        return e;
    }
    ExprPtr lhs;
    if (peekOp("(") && !peekWord("select", 1)) {
        Nest nest(*this);
        take();
        ExprPtr inner = orExpr(true);
        expectOp(")");
        if (isCondition(*inner))
            return inner;
        lhs = additive(multiplicative(std::move(inner)));
    } else {
        lhs = value();
    }
    return predicateTail(std::move(lhs), allowValue);
}

ExprPtr Parser::predicateTail(ExprPtr lhs, bool allowValue) {
    const int line = lhs->line;
    if (auto op = comparisonOp(peek())) {
        take();
        if (peekWord("all") || peekWord("any") || peekWord("some"))
            notSupported(QStringLiteral("comparisons with ALL, ANY or SOME"));
        return binary(*op, std::move(lhs), value());
    }
    if (accept("is")) {
        auto e = node<IsNullExpr>(line);
        e->negated = accept("not");
        expect("null");
        e->operand = std::move(lhs);
        return e;
    }
    const bool negated =
        peekWord("not") && (peekWord("between", 1) || peekWord("in", 1) || peekWord("like", 1));
    if (negated)
        take();
    if (accept("between")) {
        auto e = node<BetweenExpr>(line);
        e->negated = negated;
        e->operand = std::move(lhs);
        e->low = value();
        expect("and");
        e->high = value();
        return e;
    }
    if (accept("like")) {
        auto e = node<LikeExpr>(line);
        e->negated = negated;
        e->operand = std::move(lhs);
        e->pattern = value();
        if (accept("escape"))
            e->escape = value();
        return e;
    }
    if (accept("in")) {
        auto e = node<InExpr>(line);
        e->negated = negated;
        e->operand = std::move(lhs);
        if (peekQueryStart()) {
            e->query = parenthesisedQuery();
            return e;
        }
        expectOp("(");
        do
            e->list.push_back(value());
        while (acceptOp(","));
        expectOp(")");
        return e;
    }
    if (!allowValue && !isCondition(*lhs))
        nonBoolean();
    return lhs;
}

ExprPtr Parser::additive(ExprPtr first) {
    Chain chain(*this);
    ExprPtr left = multiplicative(std::move(first));
    for (;;) {
        const SqlToken& t = peek();
        if (t.kind != SqlToken::Operator || t.text.size() != 1)
            return left;
        BinaryOp op;
        switch (t.text[0].unicode()) {
        case '+':
            op = BinaryOp::Add;
            break;
        case '-':
            op = BinaryOp::Subtract;
            break;
        case '&':
            op = BinaryOp::BitAnd;
            break;
        case '^':
            op = BinaryOp::BitXor;
            break;
        case '|':
            op = BinaryOp::BitOr;
            break;
        default:
            return left;
        }
        take();
        chain.nextOperand();
        left = binary(op, std::move(left), multiplicative(nullptr));
    }
}

ExprPtr Parser::multiplicative(ExprPtr first) {
    Chain chain(*this);
    ExprPtr left = first ? std::move(first) : unary();
    for (;;) {
        const SqlToken& t = peek();
        BinaryOp op;
        if (t.isOp("*"))
            op = BinaryOp::Multiply;
        else if (t.isOp("/"))
            op = BinaryOp::Divide;
        else if (t.isOp("%"))
            op = BinaryOp::Modulo;
        else
            return left;
        take();
        chain.nextOperand();
        left = binary(op, std::move(left), unary());
    }
}

ExprPtr Parser::unary() {
    const SqlToken& t = peek();
    std::optional<UnaryOp> op;
    if (t.isOp("-"))
        op = UnaryOp::Minus;
    else if (t.isOp("+"))
        op = UnaryOp::Plus;
    else if (t.isOp("~"))
        op = UnaryOp::BitNot;
    if (!op) {
        ExprPtr e = primary();
        if (peekWord("collate"))
            notSupported(QStringLiteral("COLLATE in an expression"));
        if (peekWord("at") && peekWord("time", 1) && peekWord("zone", 2))
            notSupported(QStringLiteral("AT TIME ZONE"));
        return e;
    }
    const int line = take().line;
    Nest nest(*this);
    auto u = node<UnaryExpr>(line);
    u->op = *op;
    u->operand = unary();
    return u;
}

ExprPtr Parser::primary() {
    const SqlToken& t = peek();
    switch (t.kind) {
    case SqlToken::Number:
    case SqlToken::String:
        return literal();
    case SqlToken::Variable: {
        take();
        if (t.text.startsWith(QLatin1String("@@"))) {
            auto g = node<GlobalVariableExpr>(t.line);
            g->name = t.text.toLower();
            return g;
        }
        auto v = node<VariableExpr>(t.line);
        v->name = t.text;
        return v;
    }
    case SqlToken::Operator:
        if (t.isOp("(")) {
            Nest nest(*this);
            if (peekWord("select", 1)) {
                auto s = node<SubqueryExpr>(t.line);
                s->query = parenthesisedQuery();
                return s;
            }
            take();
            ExprPtr inner = value();
            expectOp(")");
            return inner;
        }
        fail();
    case SqlToken::Word:
        if (t.is("null"))
            return literal();
        if (t.is("case"))
            return caseExpr();
        if ((t.is("cast") || t.is("try_cast")) && peekOp("(", 1))
            return castExpr();
        if ((t.is("convert") || t.is("try_convert")) && peekOp("(", 1))
            return convertExpr();
        if ((t.is("parse") || t.is("try_parse")) && peekOp("(", 1))
            return castExpr();
        if (isNiladicKeyword(t) && !peekOp("(", 1)) {
            take();
            auto f = node<FunctionExpr>(t.line);
            f->name = t.text.toLower();
            return f;
        }
        if (isReservedFunction(t) && peekOp("(", 1)) {
            take();
            return functionCall({t.text}, t.line);
        }
        return nameOrCall();
    case SqlToken::QuotedName:
        return nameOrCall();
    case SqlToken::End:
        break;
    }
    fail();
}

ExprPtr Parser::literal() {
    const SqlToken& t = take();
    auto l = node<LiteralExpr>(t.line);
    if (t.kind == SqlToken::String) {
        l->literal = LiteralExpr::Kind::String;
        l->text = t.text;
        l->national = t.national;
    } else if (t.kind == SqlToken::Number) {
        l->text = t.text;
        if (t.text.startsWith(u'0') && t.text.size() > 1 && (t.text[1] == u'x' || t.text[1] == u'X')) {
            l->literal = LiteralExpr::Kind::Binary;
            l->text = t.text.mid(2);
        } else if (t.text.startsWith(u'$')) {
            l->literal = LiteralExpr::Kind::Money;
            l->text = t.text.mid(1);
        } else if (t.text.contains(u'e') || t.text.contains(u'E')) {
            l->literal = LiteralExpr::Kind::Float;
        } else if (t.text.contains(u'.')) {
            l->literal = LiteralExpr::Kind::Decimal;
        } else {
            l->literal = LiteralExpr::Kind::Integer;
        }
    }
    return l; // NULL
}

ExprPtr Parser::nameOrCall() {
    const int line = peek().line;
    QStringList parts{identifier()};
    while (peekOp(".")) {
        take();
        if (peekOp(".")) {
            parts << QString();
            continue;
        }
        parts << identifier();
    }
    if (peekOp("("))
        return functionCall(parts, line);
    if (parts.size() > 4)
        throw error(117, QStringLiteral("The object name '%1' contains more than the maximum number of "
                                        "prefixes. The maximum is 3.")
                             .arg(parts.join(u'.')));
    auto c = node<ColumnExpr>(line);
    c->parts = std::move(parts);
    return c;
}

ExprPtr Parser::functionCall(QStringList parts, int line) {
    if (parts.size() > 2)
        notSupported(QStringLiteral("functions named with a database or methods of a column"));
    auto f = node<FunctionExpr>(line);
    f->name = parts.last().toLower();
    if (parts.size() == 2)
        f->schema = parts.first();
    Nest nest(*this);
    expectOp("(");
    if (acceptOp("*")) {
        f->star = true;
    } else if (!peekOp(")")) {
        if (accept("distinct"))
            f->distinct = true;
        else
            accept("all");
        if (isDatePartFunction(f->name) && f->schema.isEmpty()) {
            const SqlToken& part = peek();
            if (part.kind != SqlToken::Word || !peekOp(",", 1))
                throw error(1023, QStringLiteral("Invalid parameter 1 specified for %1.").arg(f->name));
            const QString lower = part.text.toLower();
            if (!isDatePart(lower))
                throw error(155,
                            QStringLiteral("'%1' is not a recognized %2 option.").arg(part.text, f->name));
            take();
            auto l = node<LiteralExpr>(part.line);
            l->literal = LiteralExpr::Kind::String;
            l->text = lower;
            f->args.push_back(std::move(l));
            take(); // ','
        }
        do
            f->args.push_back(f->name == u"iif" && f->args.empty() ? condition() : value());
        while (acceptOp(","));
    }
    expectOp(")");
    if (peekWord("within") && peekWord("group", 1)) {
        take();
        take();
        expectOp("(");
        expect("order");
        expect("by");
        f->withinGroup = orderByList();
        expectOp(")");
    }
    if (accept("over")) {
        f->over = std::make_unique<OverClause>();
        expectOp("(");
        if (accept("partition")) {
            expect("by");
            do
                f->over->partitionBy.push_back(value());
            while (acceptOp(","));
        }
        if (accept("order")) {
            expect("by");
            f->over->orderBy = orderByList();
        }
        if (peekWord("rows") || peekWord("range"))
            f->over->frame = windowFrame();
        expectOp(")");
    }
    return f;
}

FrameBound Parser::frameBound() {
    FrameBound b;
    if (accept("unbounded")) {
        if (accept("preceding"))
            b.kind = FrameBound::Kind::UnboundedPreceding;
        else if (accept("following"))
            b.kind = FrameBound::Kind::UnboundedFollowing;
        else
            fail();
        return b;
    }
    if (accept("current")) {
        expect("row");
        return b;
    }
    const SqlToken& n = peek();
    bool ok = false;
    b.offset = n.text.toLongLong(&ok);
    if (n.kind != SqlToken::Number || !ok)
        fail();
    take();
    if (accept("preceding"))
        b.kind = FrameBound::Kind::Preceding;
    else if (accept("following"))
        b.kind = FrameBound::Kind::Following;
    else
        fail();
    return b;
}

WindowFrame Parser::windowFrame() {
    WindowFrame w;
    w.range = take().is("range");
    if (accept("between")) {
        w.start = frameBound();
        expect("and");
        w.end = frameBound();
    } else {
        w.start = frameBound(); // the short form ends at the current row
    }
    return w;
}

ExprPtr Parser::caseExpr() {
    auto c = node<CaseExpr>(take().line);
    Nest nest(*this);
    if (!peekWord("when"))
        c->input = value();
    if (!peekWord("when"))
        fail();
    while (accept("when")) {
        ExprPtr when = c->input ? value() : condition();
        expect("then");
        c->whens.emplace_back(std::move(when), value());
    }
    if (accept("else"))
        c->elseResult = value();
    expect("end");
    return c;
}

ExprPtr Parser::castExpr() {
    const SqlToken& kw = take();
    auto c = node<CastExpr>(kw.line);
    c->isTry = kw.is("try_cast") || kw.is("try_parse");
    c->isParse = kw.is("parse") || kw.is("try_parse");
    Nest nest(*this);
    expectOp("(");
    c->operand = value();
    expect("as");
    c->type = typeName();
    if (c->isParse && accept("using"))
        c->style = value();
    expectOp(")");
    return c;
}

ExprPtr Parser::convertExpr() {
    const SqlToken& kw = take();
    auto c = node<CastExpr>(kw.line);
    c->isTry = kw.is("try_convert");
    c->isConvert = true;
    Nest nest(*this);
    expectOp("(");
    c->type = typeName();
    expectOp(",");
    c->operand = value();
    if (acceptOp(","))
        c->style = value();
    expectOp(")");
    return c;
}

std::vector<OrderItem> Parser::orderByList() {
    std::vector<OrderItem> items;
    do {
        OrderItem item;
        item.expr = value();
        if (accept("desc"))
            item.descending = true;
        else
            accept("asc");
        items.push_back(std::move(item));
    } while (acceptOp(","));
    return items;
}

std::unique_ptr<QueryExpr> Parser::parenthesisedQuery() {
    Nest nest(*this);
    expectOp("(");
    auto q = queryExpr();
    expectOp(")");
    return q;
}

} // namespace tsql::parser
