#include "ReadOnlyGrammar.h"

#include "tsql/AstWalk.h"
#include "tsql/Parser.h"

#include <QSet>

namespace {

using namespace tsql::ast;

// What was refused and where; thrown from deep inside a statement up to the check of the batch.
struct TRefused {
    QString What;
    int Line;
};

// Options that change only how results look or how long the session waits.
bool isReadingOption(const QString& AOption) {
    static const QSet<QString> options = {
        QStringLiteral("nocount"),           QStringLiteral("dateformat"),
        QStringLiteral("datefirst"),         QStringLiteral("language"),
        QStringLiteral("rowcount"),          QStringLiteral("textsize"),
        QStringLiteral("statistics io"),     QStringLiteral("statistics time"),
        QStringLiteral("statistics xml"),    QStringLiteral("statistics profile"),
        QStringLiteral("lock_timeout"),      QStringLiteral("transaction isolation level"),
        QStringLiteral("arithabort"),        QStringLiteral("arithignore"),
        QStringLiteral("ansi_warnings"),     QStringLiteral("ansi_nulls"),
        QStringLiteral("ansi_padding"),      QStringLiteral("concat_null_yields_null"),
        QStringLiteral("quoted_identifier"), QStringLiteral("numeric_roundabort"),
        QStringLiteral("deadlock_priority"), QStringLiteral("noexec"),
        QStringLiteral("fmtonly"),           QStringLiteral("forceplan"),
    };
    return options.contains(AOption);
}

bool isReadingProcedure(const ObjectName& AName) {
    static const QSet<QString> procedures = {
        QStringLiteral("sp_help"),    QStringLiteral("sp_helptext"),  QStringLiteral("sp_helpindex"),
        QStringLiteral("sp_columns"), QStringLiteral("sp_tables"),    QStringLiteral("sp_who"),
        QStringLiteral("sp_who2"),    QStringLiteral("sp_spaceused"), QStringLiteral("sp_helpdb"),
        QStringLiteral("sp_lock"),
    };
    const QString schema = AName.schema.toLower();
    return AName.server.isEmpty() && (schema.isEmpty() || schema == u"dbo" || schema == u"sys") &&
           procedures.contains(AName.object.toLower());
}

// Functions that reach data outside the session.
bool isDataReach(const QString& AFunction) {
    static const QSet<QString> words = {QStringLiteral("OPENROWSET"), QStringLiteral("OPENQUERY"),
                                        QStringLiteral("OPENDATASOURCE"), QStringLiteral("OPENXML")};
    return words.contains(AFunction);
}

// Constructs of queries the parser does not read: they read only, but the check cannot see
// inside them. Everything else it does not read (MERGE, cursors, GRANT, SHUTDOWN, OPENROWSET...)
// may change data.
bool isReadingConstruct(const QString& AWhat) {
    static const char* const prefixes[] = {"FOR ",
                                           "GROUP BY",
                                           "COLLATE",
                                           "AT TIME ZONE",
                                           "PARSE",
                                           "TRY_PARSE",
                                           "PIVOT",
                                           "UNPIVOT",
                                           "TABLESAMPLE",
                                           "join hints",
                                           "this query hint",
                                           "comparisons with",
                                           "column aliases on a table",
                                           "functions named with",
                                           "CONTAINSTABLE",
                                           "FREETEXTTABLE",
                                           "WITH XMLNAMESPACES"};
    for (const char* prefix : prefixes)
        if (AWhat.startsWith(QLatin1String(prefix)))
            return true;
    return false;
}

[[noreturn]] void refuse(const QString& AWhat, int ALine) {
    throw TRefused{AWhat, ALine};
}

class TChecker {
public:
    void Statement(const Stmt& AStatement);

private:
    void statements(const StmtList& AList) {
        for (const StmtPtr& s : AList)
            Statement(*s);
    }
    void query(const QueryExpr* AQuery);
    void spec(const QuerySpec& ASpec);
    void source(const TableSource* ASource);
    void expr(const Expr* AExpr);
    void exprs(const std::vector<ExprPtr>& AList) {
        for (const ExprPtr& e : AList)
            expr(e.get());
    }
    void order(const std::vector<OrderItem>& AItems) {
        for (const OrderItem& o : AItems)
            expr(o.expr.get());
    }
    void name(const ObjectName& AName, int ALine) {
        if (!AName.server.isEmpty())
            refuse(QStringLiteral("the four-part name %1 (a linked server)").arg(AName.display()), ALine);
    }
};

void TChecker::Statement(const Stmt& AStatement) {
    const int line = AStatement.line;
    switch (AStatement.kind) {
    case StmtKind::Select: {
        const auto& s = AStatement.as<SelectStmt>();
        for (const CommonTableExpr& cte : s.ctes)
            query(cte.query.get());
        query(s.query.get());
        return;
    }
    case StmtKind::Block:
        statements(AStatement.as<BlockStmt>().body);
        return;
    case StmtKind::If: {
        const auto& s = AStatement.as<IfStmt>();
        expr(s.condition.get());
        Statement(*s.then);
        if (s.otherwise)
            Statement(*s.otherwise);
        return;
    }
    case StmtKind::While: {
        const auto& s = AStatement.as<WhileStmt>();
        expr(s.condition.get());
        Statement(*s.body);
        return;
    }
    case StmtKind::TryCatch:
        statements(AStatement.as<TryCatchStmt>().tryBody);
        statements(AStatement.as<TryCatchStmt>().catchBody);
        return;
    case StmtKind::Break:
    case StmtKind::Continue:
        return;
    case StmtKind::Return:
        expr(AStatement.as<ReturnStmt>().value.get());
        return;
    case StmtKind::Throw: {
        const auto& s = AStatement.as<ThrowStmt>();
        expr(s.number.get());
        expr(s.message.get());
        expr(s.state.get());
        return;
    }
    case StmtKind::RaisError: {
        const auto& s = AStatement.as<RaisErrorStmt>();
        if (s.options.contains(QStringLiteral("log")))
            refuse(QStringLiteral("RAISERROR WITH LOG"), line); // writes to the server's error log
        expr(s.message.get());
        expr(s.severity.get());
        expr(s.state.get());
        exprs(s.args);
        return;
    }
    case StmtKind::Print:
        expr(AStatement.as<PrintStmt>().value.get());
        return;
    case StmtKind::WaitFor:
        if (!AStatement.as<WaitForStmt>().delay)
            refuse(QStringLiteral("WAITFOR TIME"), line);
        expr(AStatement.as<WaitForStmt>().value.get());
        return;
    case StmtKind::Declare:
        for (const VariableDecl& v : AStatement.as<DeclareStmt>().variables) {
            expr(v.initial.get());
            for (const ColumnDef& c : v.tableColumns) {
                expr(c.computed.get());
                expr(c.defaultValue.get());
            }
        }
        return;
    case StmtKind::SetVariable:
        expr(AStatement.as<SetVariableStmt>().value.get());
        return;
    case StmtKind::SetOption: {
        const auto& s = AStatement.as<SetOptionStmt>();
        for (const QString& option : s.options)
            if (!isReadingOption(option))
                refuse(QStringLiteral("SET %1").arg(option.toUpper()), line);
        expr(s.valueExpr.get());
        return;
    }
    case StmtKind::Exec: {
        const auto& s = AStatement.as<ExecStmt>();
        if (!s.procedureVariable.isEmpty())
            refuse(QStringLiteral("EXECUTE %1 (a procedure named by a variable)").arg(s.procedureVariable),
                   line);
        name(s.procedure, line);
        if (!isReadingProcedure(s.procedure)) {
            // A word alone at the start of a script is a call too: GO, SHUTDOWN, RECONFIGURE.
            const bool bare =
                !AStatement.text.trimmed().startsWith(QLatin1String("EXEC"), Qt::CaseInsensitive);
            refuse(bare ? s.procedure.display().toUpper()
                        : QStringLiteral("EXECUTE %1").arg(s.procedure.display()),
                   line);
        }
        for (const ExecArg& a : s.args)
            expr(a.value.get());
        return;
    }
    case StmtKind::ExecString:
        refuse(QStringLiteral("EXECUTE of a string (dynamic SQL)"), line);
    case StmtKind::BeginTran:
        refuse(QStringLiteral("BEGIN TRANSACTION"), line);
    case StmtKind::CommitTran:
        refuse(QStringLiteral("COMMIT"), line);
    case StmtKind::RollbackTran:
        refuse(QStringLiteral("ROLLBACK"), line);
    case StmtKind::SaveTran:
        refuse(QStringLiteral("SAVE TRANSACTION"), line);
    case StmtKind::DropObjects:
        refuse(AStatement.text.simplified().section(u' ', 0, 1).toUpper(), line);
    default:
        refuse(statementName(AStatement), line);
    }
}

void TChecker::query(const QueryExpr* AQuery) {
    if (!AQuery)
        return;
    if (AQuery->spec)
        spec(*AQuery->spec);
    query(AQuery->left.get());
    query(AQuery->right.get());
    order(AQuery->orderBy);
    expr(AQuery->offset.get());
    expr(AQuery->fetch.get());
}

void TChecker::spec(const QuerySpec& ASpec) {
    if (ASpec.into)
        refuse(QStringLiteral("SELECT ... INTO %1").arg(ASpec.into->display()), ASpec.line);
    if (ASpec.top)
        expr(ASpec.top->count.get());
    for (const SelectItem& item : ASpec.items)
        expr(item.expr.get());
    for (const TableSourcePtr& s : ASpec.from)
        source(s.get());
    expr(ASpec.where.get());
    exprs(ASpec.groupBy);
    expr(ASpec.having.get());
}

void TChecker::source(const TableSource* ASource) {
    if (!ASource)
        return;
    switch (ASource->kind) {
    case TableSourceKind::Named:
        name(ASource->as<NamedTableSource>().name, ASource->line);
        return;
    case TableSourceKind::Derived:
        query(ASource->as<DerivedTableSource>().query.get());
        for (const std::vector<ExprPtr>& row : ASource->as<DerivedTableSource>().values)
            exprs(row);
        return;
    case TableSourceKind::Function:
        name(ASource->as<FunctionTableSource>().name, ASource->line);
        exprs(ASource->as<FunctionTableSource>().args);
        return;
    case TableSourceKind::Join: {
        const auto& j = ASource->as<JoinTableSource>();
        source(j.left.get());
        source(j.right.get());
        expr(j.on.get());
        return;
    }
    case TableSourceKind::Pivot:
        source(ASource->as<PivotTableSource>().source.get());
        expr(ASource->as<PivotTableSource>().aggregate.get());
        return;
    }
}

void TChecker::expr(const Expr* AExpr) {
    if (!AExpr)
        return;
    // server.database.schema.table.column
    if (AExpr->kind == ExprKind::Column && AExpr->as<ColumnExpr>().parts.size() > 4)
        refuse(QStringLiteral("the five-part name %1 (a linked server)")
                   .arg(AExpr->as<ColumnExpr>().parts.join(u'.')),
               AExpr->line);
    if (AExpr->kind == ExprKind::Function && isDataReach(AExpr->as<FunctionExpr>().name.toUpper()))
        refuse(AExpr->as<FunctionExpr>().name.toUpper(), AExpr->line);
    forEachChild(
        *AExpr, [this](const Expr* AChild) { expr(AChild); },
        [this](const QueryExpr* AQuery) { query(AQuery); });
}

// A line holding only GO: the batch separator of the query tools, which the server would read as
// a name (an alias or a procedure). Scripts are sent as one batch, so it is refused.
std::optional<int> separatorLine(const QString& AScript) {
    const tsql::LexResult lex = tsql::lexSql(AScript);
    const std::vector<tsql::SqlToken>& t = lex.tokens;
    for (std::size_t i = 0; i + 1 < t.size(); ++i)
        if (t[i].is("go") && (i == 0 || t[i - 1].line != t[i].line) &&
            (t[i + 1].kind == tsql::SqlToken::End || t[i + 1].line != t[i].line))
            return t[i].line;
    return std::nullopt;
}

QString refusalText(int AStatement, int ALine, const QString& AWhat) {
    return QStringLiteral("Statement %1 (line %2): %3 may change data; the query window only reads")
        .arg(AStatement)
        .arg(ALine)
        .arg(AWhat);
}

// GO on a line of its own, counted as a statement after those above it. The text above is parsed
// alone: read as a whole, GO after an alias is a syntax error that would hide the refusal.
std::optional<TGrammarVerdict> separatorRefusal(const QString& AScript) {
    const std::optional<int> line = separatorLine(AScript);
    if (!line)
        return std::nullopt;
    Batch above;
    try {
        above = tsql::parseBatch(AScript.section(u'\n', 0, *line - 2));
    } catch (const tsql::ParseError&) {
        return std::nullopt; // the fault above comes first
    }
    return TGrammarVerdict{
        TGrammarVerdict::TKind::Refused,
        refusalText(static_cast<int>(above.statements.size()) + 1, *line, QStringLiteral("GO"))};
}

} // namespace

std::optional<TGrammarVerdict> GrammarRefusal(const QString& AScript) {
    if (std::optional<TGrammarVerdict> separator = separatorRefusal(AScript))
        return separator;
    Batch batch;
    try {
        batch = tsql::parseBatch(AScript);
    } catch (const tsql::ParseError& e) {
        const int statement = std::max(e.statement, 1);
        if (!e.unsupported)
            return TGrammarVerdict{TGrammarVerdict::TKind::SyntaxError, e.text};
        if (!isReadingConstruct(e.text))
            return TGrammarVerdict{TGrammarVerdict::TKind::Refused, refusalText(statement, e.line, e.text)};
        return TGrammarVerdict{
            TGrammarVerdict::TKind::Refused,
            QStringLiteral(
                "Statement %1 (line %2): %3 cannot be checked, so the script is not run; the query "
                "window only reads")
                .arg(statement)
                .arg(e.line)
                .arg(e.text)};
    }
    TChecker checker;
    for (std::size_t i = 0; i < batch.statements.size(); ++i) {
        try {
            checker.Statement(*batch.statements[i]);
        } catch (const TRefused& r) {
            return TGrammarVerdict{TGrammarVerdict::TKind::Refused,
                                   refusalText(static_cast<int>(i) + 1, r.Line, r.What)};
        }
    }
    return std::nullopt;
}
