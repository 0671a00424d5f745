#pragma once
// The parser's shared machinery: the token stream, SQL Server's syntax errors, names, types and the
// nesting limits. The grammar itself is split by topic over ParserExpressions, ParserQueries,
// ParserStatements, ParserDml, ParserSchema and ParserAdmin; all are members of one class so that
// every rule can call every other.
#include "tsql/Ast.h"
#include "tsql/ParseError.h"

#include <optional>

namespace tsql::parser {

using namespace ast;

// SQL Server's reserved keywords: never a bare identifier.
bool isReservedWord(const QString& word);

class Parser {
public:
    explicit Parser(const QString& text); // lexes; throws ParseError 105/113

    Batch batch();
    ExprPtr standaloneExpression();

    // ------------------------------------------------------------ token stream (ParserCore.cpp)
    const SqlToken& peek(std::size_t ahead = 0) const;
    const SqlToken& take();
    bool atEnd() const { return peek().kind == SqlToken::End; }
    bool peekWord(const char* word, std::size_t ahead = 0) const { return peek(ahead).is(word); }
    bool peekOp(const char* op, std::size_t ahead = 0) const { return peek(ahead).isOp(op); }
    bool accept(const char* word);
    bool acceptOp(const char* op);
    void expect(const char* word);
    void expectOp(const char* op);
    std::size_t position() const { return FPos; }

    [[noreturn]] void fail() const; // 102/156 at the current token
    [[noreturn]] void failAt(std::size_t index) const;
    [[noreturn]] void notSupported(const QString& what) const;
    [[noreturn]] void nonBoolean() const;                    // 4145 at the current token
    ParseError error(int number, const QString& text) const; // severity 15, the current token's line

    bool isIdentifier(const SqlToken& t) const; // a non-reserved word or a quoted name
    bool peekIdentifier(std::size_t ahead = 0) const { return isIdentifier(peek(ahead)); }
    QString identifier();
    ObjectName objectName(bool allowVariable = false);
    TypeName typeName();
    QStringList parenthesisedNames(bool allowOrder = false); // ( a [ASC|DESC], b )
    QString sourceText(std::size_t first, std::size_t last) const;
    void finish(Stmt& s, std::size_t first) const; // line and text of tokens first .. the last taken

    // Nesting: every recursive rule holds a guard; 191 past the limits.
    class Nest {
    public:
        explicit Nest(Parser& p);
        ~Nest();
        Nest(const Nest&) = delete;
        Nest& operator=(const Nest&) = delete;

    private:
        Parser& FP;
    };
    // A left-deep chain (a + b + c, UNION ...): its height counts as nesting for what is inside.
    class Chain {
    public:
        explicit Chain(Parser& p);
        ~Chain();
        Chain(const Chain&) = delete;
        Chain& operator=(const Chain&) = delete;
        void nextOperand();

    private:
        Parser& FP;
        int FStart;
        int FSavedPeak;
    };

    // ------------------------------------------------------------ expressions (ParserExpressions.cpp)
    ExprPtr value();     // a scalar expression
    ExprPtr condition(); // a search condition
    ExprPtr conditionOrValue();
    std::vector<OrderItem> orderByList();                            // after ORDER BY
    std::optional<BinaryOp> compoundAssign(const SqlToken& t) const; // += ... ^=

    // ------------------------------------------------------------ queries (ParserQueries.cpp)
    bool peekQueryStart(std::size_t ahead = 0) const; // SELECT or ( SELECT
    std::unique_ptr<QueryExpr> queryExpr();
    std::vector<CommonTableExpr> ctes(); // after WITH
    std::unique_ptr<SelectStmt> selectStatement(std::vector<CommonTableExpr> ctes);
    std::vector<TableSourcePtr> fromList();
    std::vector<SelectItem> selectItems(bool allowAssignment);
    std::optional<TopClause> topClause();
    QStringList optionHints(); // after OPTION

    // ------------------------------------------------------------ statements (ParserStatements.cpp)
    StmtPtr statement(bool firstInBatch);
    StmtList statementsUntil(const char* endWord); // null: to the end of the batch

    // ------------------------------------------------------------ data changes (ParserDml.cpp)
    StmtPtr withStatement();
    StmtPtr insertStatement(std::vector<CommonTableExpr> ctes);
    StmtPtr updateStatement(std::vector<CommonTableExpr> ctes);
    StmtPtr deleteStatement(std::vector<CommonTableExpr> ctes);
    StmtPtr mergeStatement(std::vector<CommonTableExpr> ctes);
    MergeClause mergeClause();
    std::vector<SetItem> setItems(); // after UPDATE ... SET
    // UPDATE's and DELETE's "[FROM ...] [WHERE ...]" (cursors and OPTION refused), into the statement.
    template <typename Change>
    void changeFromWhere(Change& s, const char* statement);
    std::vector<ExprPtr> valuesRow();             // ( value | DEFAULT, ... )
    std::unique_ptr<ExecStmt> execCall();         // after EXEC, or the bare call opening a batch
    std::unique_ptr<ExecStringStmt> execString(); // at '(' after EXEC

    // ------------------------------------------------------------ schema (ParserSchema.cpp)
    StmtPtr createStatement(bool firstInBatch);
    StmtPtr alterStatement(bool firstInBatch);
    StmtPtr dropStatement();
    void tableElements(std::vector<ColumnDef>& columns, std::vector<TableConstraint>& constraints);
    ColumnDef columnDefinition();
    TableConstraint tableConstraint(bool allowDefault);

    // ------------------------------------------------------------ administration (ParserAdmin.cpp)
    StmtPtr backupStatement();
    StmtPtr restoreStatement();
    StmtPtr dbccStatement();
    StmtPtr killStatement();
    StmtPtr checkpointStatement();
    StmtPtr updateStatisticsStatement();
    StmtPtr createDatabase(std::size_t first);
    StmtPtr alterDatabase(std::size_t first);
    StmtPtr dropDatabase(std::size_t first);
    StmtPtr alterAuthorization(std::size_t first);

    // ------------------------------------------------------------ security (ParserSecurity.cpp)
    bool peekSecurityStatement() const;
    StmtPtr securityStatement();

private:
    // expressions
    ExprPtr orExpr(bool allowValue);
    ExprPtr andExpr(bool allowValue);
    ExprPtr notExpr(bool allowValue);
    ExprPtr predicate(bool allowValue);
    ExprPtr predicateTail(ExprPtr lhs, bool allowValue);
    ExprPtr additive(ExprPtr first);
    ExprPtr multiplicative(ExprPtr first);
    ExprPtr unary();
    ExprPtr primary();
    ExprPtr literal();
    ExprPtr nameOrCall();
    ExprPtr functionCall(QStringList parts, int line);
    ExprPtr caseExpr();
    WindowFrame windowFrame();
    FrameBound frameBound();
    ExprPtr castExpr();
    ExprPtr convertExpr();
    std::unique_ptr<QueryExpr> parenthesisedQuery();
    // queries
    std::unique_ptr<QueryExpr> queryTerm();
    std::unique_ptr<QueryExpr> queryPrimary();
    std::unique_ptr<QuerySpec> querySpec();
    SelectItem selectItem(bool allowAssignment);
    bool starAhead() const;
    TableSourcePtr tableSource();
    TableSourcePtr pivotsAfter(TableSourcePtr source); // PIVOT (...) AS p, UNPIVOT (...) AS u
    TableSourcePtr tablePrimary();
    TableSourcePtr valuesTable(int line); // (VALUES (...), ...) AS t (columns)
    TableSourcePtr joinsAfter(TableSourcePtr left);
    std::optional<JoinType> joinAhead();
    void tableAlias(TableSource& t, bool allowColumns);
    QStringList tableHints();
    // statements
    StmtPtr statementBody(bool firstInBatch);
    StmtPtr beginStatement();
    StmtPtr ifStatement();
    StmtPtr declareStatement();
    StmtPtr setStatement();
    StmtPtr setOption();
    StmtPtr execStatement();
    StmtPtr transactionStatement(StmtKind kind);
    StmtPtr throwStatement();
    StmtPtr raiserrorStatement();
    bool peekExpressionStart() const;
    // data changes
    std::optional<OutputClause> outputClause();
    void refuseTargetHints();
    // schema
    StmtPtr createTable();
    StmtPtr alterTable();
    StmtPtr createIndex(std::size_t first);
    QString definitionText(std::size_t first) const;
    StmtPtr createView(bool isAlter, bool orAlter);
    StmtPtr createProcedure(bool isAlter, bool orAlter);
    StmtPtr createTrigger(bool isAlter, bool orAlter);
    void moduleMustBeFirst(bool firstInBatch, bool isAlter, bool orAlter, const char* what) const;
    void constraintBody(TableConstraint& c, bool columnLevel);
    ReferentialAction referentialAction();
    void indexOptions(QStringList* into);
    void fileGroup();
    // administration
    std::unique_ptr<RawStmt> raw(const char* keyword, std::size_t first) const;
    void adminOptions();
    void adminValue();
    void balancedGroup();
    void fileSpecs();
    // security
    void principalName();
    void securityOptions();
    void permissionList();
    void securable();

    QString FText;
    std::vector<SqlToken> FTokens;
    std::vector<bool> FReserved; // per token: a reserved keyword (looked up once)
    std::size_t FPos = 0;
    int FNesting = 0; // rules entered and not left
    int FHeight = 0;  // bound on the height of the tree being built
    int FPeak = 0;
};

} // namespace tsql::parser
