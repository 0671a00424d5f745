// MERGE [TOP (n)] [INTO] target [WITH (HOLDLOCK)] [[AS] alias] USING source ON condition
// WHEN ... THEN ... [OUTPUT ...] ; (the semicolon is required: 10713).
#include "tsql/ParserCore.h"

namespace tsql::parser {

StmtPtr Parser::mergeStatement(std::vector<CommonTableExpr> ctes) {
    auto s = std::make_unique<MergeStmt>();
    s->line = take().line;
    s->ctes = std::move(ctes);
    s->top = topClause();
    accept("into");
    s->target = objectName();
    if (peekWord("with") && peekOp("(", 1)) {
        take();
        // The target's exclusive table lock lasts to the end of the transaction already, which is
        // what HOLDLOCK/SERIALIZABLE ask for; other hints would change nothing the client could see
        // or are not offered.
        for (const QString& hint : tableHints())
            if (hint != u"holdlock" && hint != u"serializable")
                notSupported(QStringLiteral("table hint %1 on the target of MERGE").arg(hint.toUpper()));
    }
    if (accept("as"))
        s->targetAlias = identifier();
    else if (peekIdentifier() && !peekWord("using"))
        s->targetAlias = take().text;
    expect("using");
    s->source.push_back(tableSource());
    expect("on");
    s->on = condition();
    while (peekWord("when"))
        s->clauses.push_back(mergeClause());
    if (s->clauses.empty())
        fail();
    s->output = outputClause();
    if (peekWord("option"))
        notSupported(QStringLiteral("OPTION on MERGE"));
    if (!peekOp(";")) {
        const int line = FPos > 0 ? FTokens[FPos - 1].line : peek().line;
        throw ParseError(10713, 15,
                         QStringLiteral("A MERGE statement must be terminated by a semi-colon (;)."), line);
    }
    return s;
}

MergeClause Parser::mergeClause() {
    MergeClause c;
    c.line = take().line; // WHEN
    if (accept("not")) {
        expect("matched");
        c.when = MergeClause::When::NotMatchedByTarget;
        if (accept("by")) {
            if (accept("source"))
                c.when = MergeClause::When::NotMatchedBySource;
            else
                expect("target");
        }
    } else {
        expect("matched");
    }
    if (accept("and"))
        c.condition = condition();
    expect("then");
    if (c.when == MergeClause::When::NotMatchedByTarget) {
        expect("insert");
        c.action = MergeClause::Action::Insert;
        if (accept("default")) {
            expect("values");
            c.defaultValues = true;
            return c;
        }
        if (peekOp("("))
            c.insertColumns = parenthesisedNames();
        expect("values");
        c.insertValues = valuesRow();
        return c;
    }
    if (accept("delete")) {
        c.action = MergeClause::Action::Delete;
        return c;
    }
    expect("update");
    expect("set");
    c.action = MergeClause::Action::Update;
    c.set = setItems();
    return c;
}

} // namespace tsql::parser
