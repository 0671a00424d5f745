// The batch and its statements: dispatch on the first word, control of flow, DECLARE, SET,
// EXEC, USE and transactions.
#include "tsql/Parser.h"
#include "tsql/ParserCore.h"

namespace tsql {

ast::Batch parseBatch(const QString& text) {
    return parser::Parser(text).batch();
}

ast::ExprPtr parseExpression(const QString& text) {
    return parser::Parser(text).standaloneExpression();
}

} // namespace tsql

namespace tsql::parser {

namespace {

bool isOnOffOption(const QString& lower) {
    static const QStringList options = {QStringLiteral("ansi_defaults"),
                                        QStringLiteral("ansi_null_dflt_off"),
                                        QStringLiteral("ansi_null_dflt_on"),
                                        QStringLiteral("ansi_nulls"),
                                        QStringLiteral("ansi_padding"),
                                        QStringLiteral("ansi_warnings"),
                                        QStringLiteral("arithabort"),
                                        QStringLiteral("arithignore"),
                                        QStringLiteral("concat_null_yields_null"),
                                        QStringLiteral("cursor_close_on_commit"),
                                        QStringLiteral("fmtonly"),
                                        QStringLiteral("forceplan"),
                                        QStringLiteral("implicit_transactions"),
                                        QStringLiteral("nocount"),
                                        QStringLiteral("noexec"),
                                        QStringLiteral("numeric_roundabort"),
                                        QStringLiteral("parseonly"),
                                        QStringLiteral("quoted_identifier"),
                                        QStringLiteral("remote_proc_transactions"),
                                        QStringLiteral("showplan_all"),
                                        QStringLiteral("showplan_text"),
                                        QStringLiteral("showplan_xml"),
                                        QStringLiteral("xact_abort"),
                                        QStringLiteral("no_browsetable")};
    return options.contains(lower);
}

bool isValueOption(const QString& lower) {
    static const QStringList options = {
        QStringLiteral("dateformat"),        QStringLiteral("datefirst"),
        QStringLiteral("textsize"),          QStringLiteral("lock_timeout"),
        QStringLiteral("rowcount"),          QStringLiteral("language"),
        QStringLiteral("deadlock_priority"), QStringLiteral("query_governor_cost_limit")};
    return options.contains(lower);
}

template <typename T>
std::unique_ptr<T> stmt(int line) {
    auto s = std::make_unique<T>();
    s->line = line;
    return s;
}

} // namespace

Batch Parser::batch() {
    Batch b;
    while (!atEnd()) {
        if (acceptOp(";"))
            continue;
        try {
            b.statements.push_back(statement(b.statements.empty()));
        } catch (ParseError& e) {
            e.statement = static_cast<int>(b.statements.size()) + 1;
            throw;
        }
        const StmtKind k = b.statements.back()->kind;
        if (k == StmtKind::CreateView || k == StmtKind::CreateProcedure || k == StmtKind::CreateTrigger) {
            while (acceptOp(";")) {
            }
            if (!atEnd())
                fail(); // a view ends its batch
        }
    }
    return b;
}

ExprPtr Parser::standaloneExpression() {
    ExprPtr e = conditionOrValue();
    if (!atEnd())
        fail();
    return e;
}

StmtPtr Parser::statement(bool firstInBatch) {
    Nest nest(*this);
    const std::size_t first = FPos;
    StmtPtr s = statementBody(firstInBatch);
    if (s->text.isEmpty())
        finish(*s, first);
    return s;
}

StmtList Parser::statementsUntil(const char* endWord) {
    StmtList list;
    for (;;) {
        if (acceptOp(";"))
            continue;
        if (atEnd() || (endWord && peekWord(endWord)))
            return list;
        list.push_back(statement(false));
    }
}

StmtPtr Parser::statementBody(bool firstInBatch) {
    const SqlToken& t = peek();
    const int line = t.line;
    if (t.isOp("("))
        return selectStatement({});
    if (peekSecurityStatement())
        return securityStatement();
    if (t.kind == SqlToken::Word && !isReservedWord(t.text)) {
        if (peekOp(":", 1)) {
            auto l = stmt<LabelStmt>(line);
            l->label = take().text;
            take();
            return l;
        }
        if (t.is("throw"))
            return throwStatement();
        if ((t.is("enable") || t.is("disable")) && peekWord("trigger", 1))
            notSupported(QStringLiteral("ENABLE/DISABLE TRIGGER statements"));
    }
    if (t.kind != SqlToken::Word || !isReservedWord(t.text)) {
        if (firstInBatch && peekIdentifier())
            return execCall(); // a procedure call opening the batch needs no EXEC
        fail();
    }
    if (t.is("select"))
        return selectStatement({});
    if (t.is("with")) {
        take();
        return withStatement();
    }
    if (t.is("insert"))
        return insertStatement({});
    if (t.is("update"))
        return peekWord("statistics", 1) ? updateStatisticsStatement() : updateStatement({});
    if (t.is("delete"))
        return deleteStatement({});
    if (t.is("begin"))
        return beginStatement();
    if (t.is("if"))
        return ifStatement();
    if (t.is("while")) {
        take();
        auto w = stmt<WhileStmt>(line);
        w->condition = condition();
        w->body = statement(false);
        return w;
    }
    if (t.is("break") || t.is("continue")) {
        take();
        return std::make_unique<Stmt>(t.is("break") ? StmtKind::Break : StmtKind::Continue);
    }
    if (t.is("return")) {
        take();
        auto r = stmt<ReturnStmt>(line);
        if (peekExpressionStart())
            r->value = value();
        return r;
    }
    if (t.is("goto")) {
        take();
        auto g = stmt<GotoStmt>(line);
        g->label = identifier();
        return g;
    }
    if (t.is("print")) {
        take();
        auto p = stmt<PrintStmt>(line);
        p->value = value();
        return p;
    }
    if (t.is("waitfor")) {
        take();
        auto w = stmt<WaitForStmt>(line);
        if (accept("time"))
            w->delay = false;
        else if (!accept("delay"))
            notSupported(QStringLiteral("WAITFOR with a statement"));
        w->value = value();
        return w;
    }
    if (t.is("raiserror"))
        return raiserrorStatement();
    if (t.is("declare"))
        return declareStatement();
    if (t.is("set"))
        return setStatement();
    if (t.is("exec") || t.is("execute"))
        return execStatement();
    if (t.is("use")) {
        take();
        auto u = stmt<UseStmt>(line);
        u->database = identifier();
        return u;
    }
    if (t.is("commit"))
        return transactionStatement(StmtKind::CommitTran);
    if (t.is("rollback"))
        return transactionStatement(StmtKind::RollbackTran);
    if (t.is("save"))
        return transactionStatement(StmtKind::SaveTran);
    if (t.is("create"))
        return createStatement(firstInBatch);
    if (t.is("alter"))
        return alterStatement(firstInBatch);
    if (t.is("drop"))
        return dropStatement();
    if (t.is("truncate")) {
        take();
        expect("table");
        auto tr = stmt<TruncateStmt>(line);
        tr->table = objectName();
        return tr;
    }
    if (t.is("backup"))
        return backupStatement();
    if (t.is("restore"))
        return restoreStatement();
    if (t.is("dbcc"))
        return dbccStatement();
    if (t.is("checkpoint"))
        return checkpointStatement();
    if (t.is("kill"))
        return killStatement();
    if (t.is("merge"))
        return mergeStatement({});
    if (t.is("open") || t.is("fetch") || t.is("close") || t.is("deallocate"))
        notSupported(QStringLiteral("cursors"));
    if (t.is("grant") || t.is("deny") || t.is("revoke") || t.is("reconfigure") || t.is("shutdown") ||
        t.is("setuser") || t.is("revert") || t.is("bulk") || t.is("readtext") || t.is("writetext") ||
        t.is("updatetext"))
        notSupported(t.text.toUpper());
    fail();
}

bool Parser::peekExpressionStart() const {
    const SqlToken& t = peek();
    switch (t.kind) {
    case SqlToken::Number:
    case SqlToken::String:
    case SqlToken::Variable:
    case SqlToken::QuotedName:
        return true;
    case SqlToken::Operator:
        return t.isOp("(") || t.isOp("-") || t.isOp("+") || t.isOp("~");
    case SqlToken::Word:
        if (!isReservedWord(t.text))
            return !t.is("throw") && !peekOp(":", 1);
        return t.is("null") || t.is("case") || t.is("current_timestamp") || t.is("current_user") ||
               t.is("session_user") || t.is("system_user") || t.is("user") ||
               ((t.is("left") || t.is("right") || t.is("coalesce") || t.is("nullif") || t.is("convert") ||
                 t.is("try_convert")) &&
                peekOp("(", 1));
    case SqlToken::End:
        break;
    }
    return false;
}

StmtPtr Parser::beginStatement() {
    const int line = take().line;
    if (peekWord("tran") || peekWord("transaction"))
        return transactionStatement(StmtKind::BeginTran);
    if (peekWord("distributed") || peekWord("dialog") || peekWord("conversation"))
        notSupported(QStringLiteral("BEGIN %1").arg(peek().text.toUpper()));
    if (accept("try")) {
        auto tc = stmt<TryCatchStmt>(line);
        tc->tryBody = statementsUntil("end");
        if (tc->tryBody.empty())
            fail();
        expect("end");
        expect("try");
        expect("begin");
        expect("catch");
        tc->catchBody = statementsUntil("end");
        expect("end");
        expect("catch");
        return tc;
    }
    auto b = stmt<BlockStmt>(line);
    b->body = statementsUntil("end");
    if (b->body.empty())
        fail();
    expect("end");
    return b;
}

StmtPtr Parser::ifStatement() {
    auto s = stmt<IfStmt>(take().line);
    s->condition = condition();
    s->then = statement(false);
    std::size_t k = 0;
    while (peekOp(";", k))
        ++k;
    if (peekWord("else", k)) {
        for (std::size_t i = 0; i <= k; ++i)
            take();
        s->otherwise = statement(false);
    }
    return s;
}

StmtPtr Parser::throwStatement() {
    auto s = stmt<ThrowStmt>(take().line);
    if (!peekExpressionStart())
        return s;
    s->number = value();
    expectOp(",");
    s->message = value();
    expectOp(",");
    s->state = value();
    return s;
}

StmtPtr Parser::raiserrorStatement() {
    auto s = stmt<RaisErrorStmt>(take().line);
    Nest nest(*this);
    expectOp("(");
    s->message = value();
    expectOp(",");
    s->severity = value();
    expectOp(",");
    s->state = value();
    while (acceptOp(","))
        s->args.push_back(value());
    expectOp(")");
    if (accept("with")) {
        do {
            if (!peekWord("nowait") && !peekWord("log") && !peekWord("seterror"))
                fail();
            s->options << take().text.toLower();
        } while (acceptOp(","));
    }
    return s;
}

StmtPtr Parser::declareStatement() {
    auto d = stmt<DeclareStmt>(take().line);
    do {
        if (peek().kind == SqlToken::Word &&
            (peekWord("cursor", 1) || peekWord("insensitive", 1) || peekWord("scroll", 1)))
            notSupported(QStringLiteral("cursors"));
        if (peek().kind != SqlToken::Variable || peek().text.startsWith(QLatin1String("@@")))
            fail();
        VariableDecl v;
        v.line = peek().line;
        v.name = take().text;
        accept("as");
        if (peekWord("cursor"))
            notSupported(QStringLiteral("cursor variables"));
        if (accept("table")) {
            v.isTable = true;
            tableElements(v.tableColumns, v.tableConstraints);
        } else {
            v.type = typeName();
            if (acceptOp("="))
                v.initial = value();
        }
        d->variables.push_back(std::move(v));
    } while (acceptOp(","));
    return d;
}

StmtPtr Parser::setStatement() {
    const int line = take().line;
    const SqlToken& t = peek();
    if (t.kind != SqlToken::Variable || t.text.startsWith(QLatin1String("@@")))
        return setOption();
    auto s = stmt<SetVariableStmt>(line);
    s->variable = take().text;
    if (auto op = compoundAssign(peek())) {
        take();
        s->assignOp = op;
    } else {
        expectOp("=");
    }
    if (peekWord("cursor"))
        notSupported(QStringLiteral("cursor variables"));
    s->value = value();
    return s;
}

StmtPtr Parser::setOption() {
    auto s = stmt<SetOptionStmt>(peek().line);
    auto onOff = [&] {
        if (accept("on"))
            s->value = QStringLiteral("on");
        else if (accept("off"))
            s->value = QStringLiteral("off");
        else
            fail();
    };
    if (accept("identity_insert")) {
        s->options << QStringLiteral("identity_insert");
        s->table = objectName();
        onOff();
    } else if (accept("transaction")) {
        expect("isolation");
        expect("level");
        s->options << QStringLiteral("transaction isolation level");
        if (accept("read")) {
            if (!peekWord("committed") && !peekWord("uncommitted"))
                fail();
            s->value = QStringLiteral("read ") + take().text.toLower();
        } else if (accept("repeatable")) {
            expect("read");
            s->value = QStringLiteral("repeatable read");
        } else if (peekWord("snapshot") || peekWord("serializable")) {
            s->value = take().text.toLower();
        } else {
            fail();
        }
    } else if (accept("statistics")) {
        do {
            if (!peekWord("io") && !peekWord("time") && !peekWord("profile") && !peekWord("xml"))
                fail();
            s->options << QStringLiteral("statistics ") + take().text.toLower();
        } while (acceptOp(","));
        onOff();
    } else if (peek().kind == SqlToken::Word && isValueOption(peek().text.toLower())) {
        s->options << take().text.toLower();
        const SqlToken& v = peek();
        if (v.kind == SqlToken::Number || v.kind == SqlToken::Variable || v.isOp("-") || v.isOp("+"))
            s->valueExpr = unary();
        else if (v.kind == SqlToken::String || isIdentifier(v))
            s->value = take().text.toLower();
        else
            fail();
    } else {
        if (peekWord("context_info") || peekWord("offsets"))
            notSupported(QStringLiteral("SET %1").arg(peek().text.toUpper()));
        do {
            const SqlToken& o = peek();
            if (o.kind != SqlToken::Word || isReservedWord(o.text))
                fail();
            if (!isOnOffOption(o.text.toLower()))
                throw error(195, QStringLiteral("'%1' is not a recognized SET option.").arg(o.text));
            s->options << take().text.toLower();
        } while (acceptOp(","));
        onOff();
    }
    return s;
}

StmtPtr Parser::execStatement() {
    take();
    if (peekOp("("))
        return execString();
    if (peekWord("as"))
        notSupported(QStringLiteral("EXECUTE AS"));
    return execCall();
}

StmtPtr Parser::transactionStatement(StmtKind kind) {
    auto s = std::make_unique<TransactionStmt>(kind);
    if (kind != StmtKind::BeginTran)
        take(); // COMMIT, ROLLBACK, SAVE
    bool named = false;
    if (accept("tran") || accept("transaction"))
        named = true;
    else if (kind == StmtKind::BeginTran || kind == StmtKind::SaveTran)
        fail();
    else
        accept("work");
    if (named && (peekIdentifier() || (peek().kind == SqlToken::Variable && !peek().text.startsWith(u"@@"))))
        s->name = take().text;
    else if (kind == StmtKind::SaveTran)
        fail();
    if (kind == StmtKind::BeginTran && peekWord("with") && peekWord("mark", 1)) {
        take();
        take();
        if (peek().kind == SqlToken::String)
            take();
    }
    if (kind == StmtKind::CommitTran && peekWord("with"))
        notSupported(QStringLiteral("DELAYED_DURABILITY"));
    return s;
}

} // namespace tsql::parser
