#pragma once
// The syntax tree of a T-SQL batch as the parser builds it and the engine runs it. Nodes own their
// children (unique_ptr); every node keeps the line it starts on (for error messages) and every
// statement its source text (for traces and procedure definitions). Names keep their letter case
// as written; comparisons of names ignore case. Types are kept as written (TypeName) and resolved
// by the engine, so that the tree does not depend on the value layer.
#include "tsql/SqlLexer.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

namespace tsql::ast {

// ---------------------------------------------------------------- names and types

// A one- to four-part name: server.database.schema.object. Missing leading parts are empty;
// "db..t" has an empty schema. A temp table's object starts with '#', a table variable's with '@'.
struct ObjectName {
    QString server;
    QString database;
    QString schema;
    QString object;
    int parts = 0; // how many parts were written (1..4)

    bool isTemp() const { return object.startsWith(u'#'); }
    bool isTableVariable() const { return object.startsWith(u'@'); }
    QString display() const; // as written, parts joined with '.'
};

// A type as written: "varchar" {"10"}, "decimal" {"18","2"}, "nvarchar" {"max"}, "int" {}.
struct TypeName {
    QString name; // lower case
    QStringList args;
    int line = 0;
    QString display() const; // "varchar(10)"
};

// ---------------------------------------------------------------- expressions

enum class ExprKind {
    Literal,
    Column,
    Variable,
    GlobalVariable,
    Unary,
    Binary,
    Function,
    Cast,
    Case,
    Subquery,
    Exists,
    In,
    Between,
    Like,
    IsNull,
    Default, // DEFAULT in a VALUES list or SET col = DEFAULT
};

struct Expr {
    explicit Expr(ExprKind k) : kind(k) {}
    virtual ~Expr() = default;
    Expr(const Expr&) = delete;
    Expr& operator=(const Expr&) = delete;
    ExprKind kind;
    int line = 0;

    template <typename T>
    const T& as() const {
        return static_cast<const T&>(*this);
    }
    template <typename T>
    T& as() {
        return static_cast<T&>(*this);
    }
};
using ExprPtr = std::unique_ptr<Expr>;

struct LiteralExpr : Expr {
    enum class Kind {
        Null,
        Integer, // 42 (int when it fits, else bigint when it fits, else decimal as SQL Server types it)
        Decimal, // 1.50
        Float,   // 1e5, 1.5E-3
        Money,   // $12.50
        String,  // 'text' (varchar) or N'text' (nvarchar: national)
        Binary,  // 0x1F2E (text holds the hex digits without 0x)
    };
    LiteralExpr() : Expr(ExprKind::Literal) {}
    Kind literal = Kind::Null;
    QString text; // digits as written; the string's value without quotes
    bool national = false;
};

// A column reference: parts as written ("t.c" -> {"t","c"}; "db.dbo.t.c" -> 4 parts). A bare word
// in an expression is a column. Pseudo-columns and keywords used as values (CURRENT_TIMESTAMP,
// USER) are Function nodes with no arguments.
struct ColumnExpr : Expr {
    ColumnExpr() : Expr(ExprKind::Column) {}
    QStringList parts;
    QString column() const { return parts.isEmpty() ? QString() : parts.last(); }
};

struct VariableExpr : Expr {
    VariableExpr() : Expr(ExprKind::Variable) {}
    QString name; // "@x" as written
};

struct GlobalVariableExpr : Expr {
    GlobalVariableExpr() : Expr(ExprKind::GlobalVariable) {}
    QString name; // "@@rowcount", lower case
};

enum class UnaryOp { Minus, Plus, BitNot, Not };

struct UnaryExpr : Expr {
    UnaryExpr() : Expr(ExprKind::Unary) {}
    UnaryOp op = UnaryOp::Minus;
    ExprPtr operand;
};

enum class BinaryOp {
    Add,
    Subtract,
    Multiply,
    Divide,
    Modulo,
    BitAnd,
    BitOr,
    BitXor,
    Equal,
    NotEqual, // <> and !=
    Less,
    Greater,
    LessEqual,
    GreaterEqual,
    NotLess,    // !<
    NotGreater, // !>
    And,
    Or,
};

struct BinaryExpr : Expr {
    BinaryExpr() : Expr(ExprKind::Binary) {}
    BinaryOp op = BinaryOp::Add;
    ExprPtr left;
    ExprPtr right;
};

struct OrderItem {
    ExprPtr expr; // a column position (integer literal) is kept as the literal
    bool descending = false;
};

// ROWS/RANGE BETWEEN start AND end of an OVER clause; a frame written with one bound ends at the
// current row.
struct FrameBound {
    enum class Kind { UnboundedPreceding, Preceding, CurrentRow, Following, UnboundedFollowing };
    Kind kind = Kind::CurrentRow;
    qint64 offset = 0; // n PRECEDING / n FOLLOWING
};

struct WindowFrame {
    bool range = false; // RANGE, else ROWS
    FrameBound start, end;
};

struct OverClause {
    std::vector<ExprPtr> partitionBy;
    std::vector<OrderItem> orderBy;
    std::optional<WindowFrame> frame;
};

// A function call. DATEADD/DATEDIFF/DATEPART/DATENAME keep their date-part keyword as the first
// argument in the form of a String literal with the keyword in lower case ('day', 'dd', 'mi').
// COUNT(*) has star set and no arguments. ISNULL, COALESCE, NULLIF, IIF stay Function nodes.
struct FunctionExpr : Expr {
    FunctionExpr() : Expr(ExprKind::Function) {}
    QString name;   // lower case
    QString schema; // "dbo" for dbo.fn(...); empty for built-ins
    std::vector<ExprPtr> args;
    bool star = false;
    bool distinct = false; // COUNT(DISTINCT x)
    std::unique_ptr<OverClause> over;
    std::vector<OrderItem> withinGroup; // STRING_AGG(...) WITHIN GROUP (ORDER BY ...)
};

// CAST(x AS t), CONVERT(t, x [, style]), TRY_CAST, TRY_CONVERT, PARSE, TRY_PARSE.
struct CastExpr : Expr {
    CastExpr() : Expr(ExprKind::Cast) {}
    ExprPtr operand;
    TypeName type;
    ExprPtr style; // CONVERT only
    bool isTry = false;
    bool isConvert = false;
    bool isParse = false; // PARSE(x AS t [USING culture]), TRY_PARSE: `style` holds the culture
};

struct CaseExpr : Expr {
    CaseExpr() : Expr(ExprKind::Case) {}
    ExprPtr input; // CASE input WHEN value ...; null for CASE WHEN condition ...
    std::vector<std::pair<ExprPtr, ExprPtr>> whens;
    ExprPtr elseResult;
};

struct QueryExpr;

struct SubqueryExpr : Expr { // (SELECT ...) used as a value
    SubqueryExpr() : Expr(ExprKind::Subquery) {}
    std::unique_ptr<QueryExpr> query;
};

struct ExistsExpr : Expr {
    ExistsExpr() : Expr(ExprKind::Exists) {}
    std::unique_ptr<QueryExpr> query;
};

struct InExpr : Expr {
    InExpr() : Expr(ExprKind::In) {}
    ExprPtr operand;
    std::vector<ExprPtr> list;        // x IN (1, 2)
    std::unique_ptr<QueryExpr> query; // x IN (SELECT ...)
    bool negated = false;
};

struct BetweenExpr : Expr {
    BetweenExpr() : Expr(ExprKind::Between) {}
    ExprPtr operand, low, high;
    bool negated = false;
};

struct LikeExpr : Expr {
    LikeExpr() : Expr(ExprKind::Like) {}
    ExprPtr operand, pattern, escape;
    bool negated = false;
};

struct IsNullExpr : Expr {
    IsNullExpr() : Expr(ExprKind::IsNull) {}
    ExprPtr operand;
    bool negated = false; // IS NOT NULL
};

struct DefaultExpr : Expr {
    DefaultExpr() : Expr(ExprKind::Default) {}
};

// ---------------------------------------------------------------- queries

struct TopClause {
    ExprPtr count;
    bool percent = false;
    bool withTies = false;
};

struct SelectItem {
    enum class Kind {
        Expression, // expr [AS] alias, or alias = expr
        Star,       // * or qualifier.*
        Assignment, // @v = expr (SELECT that assigns); compound += etc. in assignOp
    };
    Kind kind = Kind::Expression;
    ExprPtr expr;
    QString alias;                    // empty when none was written
    QStringList starQualifier;        // "t.*" -> {"t"}
    QString variable;                 // Assignment: "@v"
    std::optional<BinaryOp> assignOp; // @v += expr
    int line = 0;
};

enum class TableSourceKind { Named, Derived, Function, Join, Pivot };

struct TableSource {
    explicit TableSource(TableSourceKind k) : kind(k) {}
    virtual ~TableSource() = default;
    TableSource(const TableSource&) = delete;
    TableSource& operator=(const TableSource&) = delete;
    TableSourceKind kind;
    QString alias;
    int line = 0;
    template <typename T>
    const T& as() const {
        return static_cast<const T&>(*this);
    }
    template <typename T>
    T& as() {
        return static_cast<T&>(*this);
    }
};
using TableSourcePtr = std::unique_ptr<TableSource>;

struct NamedTableSource : TableSource { // a table, view, temp table, table variable or catalog view
    NamedTableSource() : TableSource(TableSourceKind::Named) {}
    ObjectName name;
    QStringList hints; // WITH (NOLOCK) and the like, lower case
};

// (SELECT ...) AS alias [(columns)], or a table value constructor (VALUES (...), (...)) AS
// alias (columns): then `values` holds the rows and `query` is null.
struct DerivedTableSource : TableSource {
    DerivedTableSource() : TableSource(TableSourceKind::Derived) {}
    std::unique_ptr<QueryExpr> query;
    std::vector<std::vector<ExprPtr>> values;
    QStringList columnAliases;
};

struct FunctionTableSource : TableSource { // fn_trace_gettable(...) AS T1
    FunctionTableSource() : TableSource(TableSourceKind::Function) {}
    ObjectName name; // "fn_trace_gettable", "sys.fn_trace_gettable"...
    std::vector<ExprPtr> args;
};

enum class JoinType { Inner, Left, Right, Full, Cross, CrossApply, OuterApply };

struct JoinTableSource : TableSource {
    JoinTableSource() : TableSource(TableSourceKind::Join) {}
    JoinType type = JoinType::Inner;
    TableSourcePtr left;
    TableSourcePtr right;
    ExprPtr on; // null for CROSS JOIN and APPLY
};

// source PIVOT (aggregate(value) FOR column IN ([a], [b])) AS alias, or
// source UNPIVOT (value FOR name IN (a, b)) AS alias.
struct PivotTableSource : TableSource {
    PivotTableSource() : TableSource(TableSourceKind::Pivot) {}
    TableSourcePtr source;
    bool unpivot = false;
    ExprPtr aggregate;     // PIVOT: the aggregate call over one column
    QString forColumn;     // PIVOT: the column whose values become columns; UNPIVOT: the new name column
    QString valueColumn;   // UNPIVOT: the new value column
    QStringList inColumns; // the names in IN (...)
};

// One SELECT ... FROM ... WHERE ... GROUP BY ... HAVING.
struct QuerySpec {
    bool distinct = false;
    std::optional<TopClause> top;
    std::vector<SelectItem> items;
    std::optional<ObjectName> into;   // SELECT ... INTO t
    std::vector<TableSourcePtr> from; // comma-separated sources
    ExprPtr where;
    std::vector<ExprPtr> groupBy;
    ExprPtr having;
    int line = 0;
};

// A query expression: one QuerySpec, or two combined by a set operator; ORDER BY and OFFSET/FETCH
// belong to the whole expression.
struct QueryExpr {
    enum class Kind { Spec, Union, UnionAll, Except, Intersect };
    Kind kind = Kind::Spec;
    std::unique_ptr<QuerySpec> spec;
    std::unique_ptr<QueryExpr> left, right;
    std::vector<OrderItem> orderBy;
    ExprPtr offset, fetch;
    int line = 0;
};

struct CommonTableExpr {
    QString name;
    QStringList columns;
    std::unique_ptr<QueryExpr> query;
};

// OUTPUT inserted.x, deleted.y [INTO target [(columns)]]
struct OutputClause {
    std::vector<SelectItem> items; // expressions over the pseudo-tables inserted/deleted
    std::optional<ObjectName> into;
    QStringList intoColumns;
};

// ---------------------------------------------------------------- statements

enum class StmtKind {
    // queries and data changes
    Select,
    Insert,
    Update,
    Delete,
    Merge,
    // control of flow
    Block,
    If,
    While,
    Break,
    Continue,
    Return,
    TryCatch,
    Throw,
    RaisError,
    Print,
    Goto,
    Label,
    WaitFor,
    // variables, options, procedures
    Declare,
    SetVariable,
    SetOption,
    Exec,
    ExecString,
    Use,
    // transactions
    BeginTran,
    CommitTran,
    RollbackTran,
    SaveTran,
    // schema
    CreateTable,
    AlterTable,
    DropObjects,
    CreateIndex,
    CreateView,
    CreateProcedure,
    CreateTrigger,
    Truncate,
    // administration kept as tokens, run by the administrative statement modules: BACKUP, RESTORE,
    // DBCC, CREATE/ALTER/DROP DATABASE, ALTER AUTHORIZATION, CHECKPOINT, UPDATE STATISTICS, KILL
    Raw,
};

struct Stmt {
    explicit Stmt(StmtKind k) : kind(k) {}
    virtual ~Stmt() = default;
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    StmtKind kind;
    int line = 0;
    QString text; // the statement's source text as written (without a trailing ';')

    template <typename T>
    const T& as() const {
        return static_cast<const T&>(*this);
    }
    template <typename T>
    T& as() {
        return static_cast<T&>(*this);
    }
};
using StmtPtr = std::unique_ptr<Stmt>;
using StmtList = std::vector<StmtPtr>;

struct SelectStmt : Stmt {
    SelectStmt() : Stmt(StmtKind::Select) {}
    std::vector<CommonTableExpr> ctes;
    std::unique_ptr<QueryExpr> query;
    QStringList optionHints; // OPTION (RECOMPILE, MAXDOP 1): no effect on results
};

struct ExecArg {
    QString name;  // "@p" for @p = value, empty when positional
    ExprPtr value; // a literal, variable or bare word (a bare word is a String literal, as T-SQL reads it)
    bool output = false;
    bool isDefault = false;
};

// EXEC [@rc =] proc args; also a procedure call without EXEC as the batch's first statement.
struct ExecStmt : Stmt {
    ExecStmt() : Stmt(StmtKind::Exec) {}
    QString returnVariable;    // "@rc" or empty
    ObjectName procedure;      // empty when the name is in a variable
    QString procedureVariable; // EXEC @name args
    std::vector<ExecArg> args;
    bool withRecompile = false;
};

// EXEC ('text' + @x) / EXECUTE (@sql)
struct ExecStringStmt : Stmt {
    ExecStringStmt() : Stmt(StmtKind::ExecString) {}
    ExprPtr value; // string literals and variables joined with +
};

struct InsertStmt : Stmt {
    InsertStmt() : Stmt(StmtKind::Insert) {}
    enum class Source { Values, Query, Exec, DefaultValues };
    std::vector<CommonTableExpr> ctes;
    std::optional<TopClause> top;
    ObjectName target;
    QStringList columns; // empty: all columns in order
    std::optional<OutputClause> output;
    Source source = Source::Values;
    std::vector<std::vector<ExprPtr>> values; // rows of VALUES
    std::unique_ptr<QueryExpr> query;
    std::unique_ptr<ExecStmt> exec;             // INSERT ... EXEC
    std::unique_ptr<ExecStringStmt> execString; // INSERT ... EXEC ('...'): Source::Exec with exec null
};

struct SetItem {
    QStringList column; // target column as written ({"c"} or {"alias","c"}); empty for @v = expr
    QString variable;   // SET @v = expr, or @v = col = expr (both set)
    std::optional<BinaryOp> assignOp; // col += expr
    ExprPtr value;
};

struct UpdateStmt : Stmt {
    UpdateStmt() : Stmt(StmtKind::Update) {}
    std::vector<CommonTableExpr> ctes;
    std::optional<TopClause> top;
    ObjectName target; // a table, or an alias defined in FROM
    std::vector<SetItem> set;
    std::optional<OutputClause> output;
    std::vector<TableSourcePtr> from;
    ExprPtr where;
};

struct DeleteStmt : Stmt {
    DeleteStmt() : Stmt(StmtKind::Delete) {}
    std::vector<CommonTableExpr> ctes;
    std::optional<TopClause> top;
    ObjectName target;
    std::optional<OutputClause> output;
    std::vector<TableSourcePtr> from;
    ExprPtr where;
};

// WHEN [NOT] MATCHED [BY TARGET|SOURCE] [AND condition] THEN UPDATE SET ... | DELETE | INSERT ...
struct MergeClause {
    enum class When { Matched, NotMatchedByTarget, NotMatchedBySource };
    enum class Action { Update, Delete, Insert };
    When when = When::Matched;
    Action action = Action::Delete;
    ExprPtr condition;                 // AND ..., null when none
    std::vector<SetItem> set;          // UPDATE SET
    QStringList insertColumns;         // INSERT (a, b); empty: all columns
    std::vector<ExprPtr> insertValues; // VALUES (...); empty with DEFAULT VALUES
    bool defaultValues = false;
    int line = 0;
};

struct MergeStmt : Stmt {
    MergeStmt() : Stmt(StmtKind::Merge) {}
    std::vector<CommonTableExpr> ctes;
    std::optional<TopClause> top;
    ObjectName target;
    QString targetAlias;
    std::vector<TableSourcePtr> source; // USING: one table source (a join is one source)
    ExprPtr on;
    std::vector<MergeClause> clauses;
    std::optional<OutputClause> output;
};

struct BlockStmt : Stmt { // BEGIN ... END
    BlockStmt() : Stmt(StmtKind::Block) {}
    StmtList body;
};

struct IfStmt : Stmt {
    IfStmt() : Stmt(StmtKind::If) {}
    ExprPtr condition;
    StmtPtr then;
    StmtPtr otherwise; // may be null
};

struct WhileStmt : Stmt {
    WhileStmt() : Stmt(StmtKind::While) {}
    ExprPtr condition;
    StmtPtr body;
};

struct ReturnStmt : Stmt {
    ReturnStmt() : Stmt(StmtKind::Return) {}
    ExprPtr value; // may be null
};

struct TryCatchStmt : Stmt {
    TryCatchStmt() : Stmt(StmtKind::TryCatch) {}
    StmtList tryBody;
    StmtList catchBody;
};

struct ThrowStmt : Stmt { // THROW number, message, state; or THROW alone (re-throw in CATCH)
    ThrowStmt() : Stmt(StmtKind::Throw) {}
    ExprPtr number, message, state;
};

struct RaisErrorStmt : Stmt { // RAISERROR(msg, severity, state [, args]) [WITH NOWAIT, LOG, SETERROR]
    RaisErrorStmt() : Stmt(StmtKind::RaisError) {}
    ExprPtr message; // a string, a message number or a variable
    ExprPtr severity, state;
    std::vector<ExprPtr> args;
    QStringList options; // lower case
};

struct PrintStmt : Stmt {
    PrintStmt() : Stmt(StmtKind::Print) {}
    ExprPtr value;
};

struct GotoStmt : Stmt {
    GotoStmt() : Stmt(StmtKind::Goto) {}
    QString label;
};

struct LabelStmt : Stmt {
    LabelStmt() : Stmt(StmtKind::Label) {}
    QString label;
};

struct WaitForStmt : Stmt {
    WaitForStmt() : Stmt(StmtKind::WaitFor) {}
    bool delay = true; // WAITFOR DELAY; false: WAITFOR TIME
    ExprPtr value;
};

// ---------------------------------------------------------------- schema pieces

enum class ReferentialAction { NoAction, Cascade, SetNull, SetDefault };

struct TableConstraint {
    enum class Kind { PrimaryKey, Unique, ForeignKey, Check, Default };
    Kind kind = Kind::PrimaryKey;
    QString name; // CONSTRAINT name, empty when unnamed
    bool clustered = false;
    QStringList columns; // key columns; FOREIGN KEY (a, b); DEFAULT ... FOR column -> {column}
    ObjectName refTable;
    QStringList refColumns;
    ReferentialAction onDelete = ReferentialAction::NoAction;
    ReferentialAction onUpdate = ReferentialAction::NoAction;
    bool notForReplication = false;
    ExprPtr expr; // CHECK (expr) or DEFAULT expr
    int line = 0;
};

struct ColumnDef {
    QString name;
    TypeName type;                // empty name for a computed column
    std::optional<bool> nullable; // NULL / NOT NULL as written
    bool identity = false;
    qint64 identitySeed = 1;
    qint64 identityIncrement = 1;
    ExprPtr computed; // AS (expr)
    bool persisted = false;
    ExprPtr defaultValue;
    QString defaultName; // CONSTRAINT name DEFAULT ...
    QString collation;
    bool rowGuidCol = false;
    std::vector<TableConstraint> constraints; // PRIMARY KEY, UNIQUE, REFERENCES, CHECK on the column
    int line = 0;
};

// ---------------------------------------------------------------- declarations and procedures

struct VariableDecl {
    QString name; // "@x"
    TypeName type;
    ExprPtr initial;
    bool isTable = false; // DECLARE @t TABLE (...)
    std::vector<ColumnDef> tableColumns;
    std::vector<TableConstraint> tableConstraints;
    int line = 0;
};

struct DeclareStmt : Stmt {
    DeclareStmt() : Stmt(StmtKind::Declare) {}
    std::vector<VariableDecl> variables;
};

struct SetVariableStmt : Stmt { // SET @v = expr, SET @v += expr
    SetVariableStmt() : Stmt(StmtKind::SetVariable) {}
    QString variable;
    std::optional<BinaryOp> assignOp;
    ExprPtr value;
};

// SET NOCOUNT ON, SET XACT_ABORT OFF, SET ANSI_NULLS, QUOTED_IDENTIFIER ON, SET IDENTITY_INSERT t ON,
// SET DATEFORMAT dmy, SET TEXTSIZE 2147483647, SET TRANSACTION ISOLATION LEVEL READ COMMITTED,
// SET LOCK_TIMEOUT 5000, SET ROWCOUNT 0, SET LANGUAGE us_english, SET IMPLICIT_TRANSACTIONS ON.
struct SetOptionStmt : Stmt {
    SetOptionStmt() : Stmt(StmtKind::SetOption) {}
    QStringList options; // lower case option names (several for SET a, b ON)
    QString value;       // "on"/"off" or the word(s) given (lower case; "read committed")
    ExprPtr valueExpr;   // numeric or variable value (TEXTSIZE, LOCK_TIMEOUT, ROWCOUNT)
    ObjectName table;    // IDENTITY_INSERT only
};

struct UseStmt : Stmt {
    UseStmt() : Stmt(StmtKind::Use) {}
    QString database;
};

struct TransactionStmt : Stmt { // BEGIN TRAN[SACTION] [name], COMMIT, ROLLBACK [name], SAVE TRAN name
    explicit TransactionStmt(StmtKind k) : Stmt(k) {}
    QString name; // a name or "@var" holding one; empty when none
};

struct CreateTableStmt : Stmt {
    CreateTableStmt() : Stmt(StmtKind::CreateTable) {}
    ObjectName name;
    std::vector<ColumnDef> columns;
    std::vector<TableConstraint> constraints;
};

struct AlterTableStmt : Stmt {
    AlterTableStmt() : Stmt(StmtKind::AlterTable) {}
    enum class Action {
        AddColumns,       // ADD col def [, ...]
        AddConstraints,   // [WITH CHECK|NOCHECK] ADD CONSTRAINT ...
        DropColumns,      // DROP COLUMN a [, b]
        DropConstraints,  // DROP [CONSTRAINT] a [, b]
        AlterColumn,      // ALTER COLUMN c type [NULL|NOT NULL]
        CheckConstraints, // [WITH CHECK|NOCHECK] CHECK|NOCHECK CONSTRAINT ALL | names
        EnableTriggers,   // ENABLE|DISABLE TRIGGER ALL | names
    };
    ObjectName table;
    Action action = Action::AddColumns;
    std::vector<ColumnDef> columns;           // AddColumns, AlterColumn (one)
    std::vector<TableConstraint> constraints; // AddConstraints
    QStringList names;                        // dropped columns/constraints, constraint or trigger names
    bool all = false;                         // ... ALL
    bool enable = true;                       // CHECK / ENABLE (false: NOCHECK / DISABLE)
    std::optional<bool> withCheck;            // WITH CHECK / WITH NOCHECK as written
    bool ifExists = false;                    // DROP ... IF EXISTS
};

struct DropObjectsStmt
    : Stmt { // DROP TABLE|VIEW|PROCEDURE|TRIGGER|FUNCTION [IF EXISTS] a, b; DROP INDEX t.i / i ON t
    DropObjectsStmt() : Stmt(StmtKind::DropObjects) {}
    enum class ObjectType { Table, View, Procedure, Trigger, Function, Index };
    ObjectType objectType = ObjectType::Table;
    bool ifExists = false;
    std::vector<ObjectName> names;
    std::vector<ObjectName> indexTables; // Index: the table of each index (parallel to names)
};

struct CreateIndexStmt : Stmt {
    CreateIndexStmt() : Stmt(StmtKind::CreateIndex) {}
    bool unique = false;
    bool clustered = false;
    QString name;
    ObjectName table;
    std::vector<std::pair<QString, bool>> columns; // name, descending
    QStringList include;
    ExprPtr where;
    QStringList options; // WITH (...) options as written, lower case
};

struct CreateViewStmt : Stmt {
    CreateViewStmt() : Stmt(StmtKind::CreateView) {}
    bool isAlter = false;
    bool orAlter = false;
    ObjectName name;
    QStringList columns;
    std::unique_ptr<SelectStmt> select;
};

struct ProcedureParam {
    QString name; // "@p"
    TypeName type;
    ExprPtr defaultValue;
    bool output = false;
    bool readOnly = false;
};

struct CreateProcedureStmt : Stmt {
    CreateProcedureStmt() : Stmt(StmtKind::CreateProcedure) {}
    bool isAlter = false;
    bool orAlter = false;
    ObjectName name;
    std::vector<ProcedureParam> parameters;
    StmtList body;       // the statements after AS
    QStringList options; // WITH RECOMPILE, ENCRYPTION, EXECUTE AS ... (lower case)
};

struct CreateTriggerStmt : Stmt {
    CreateTriggerStmt() : Stmt(StmtKind::CreateTrigger) {}
    bool isAlter = false;
    bool orAlter = false;
    ObjectName name;
    ObjectName table;
    bool insteadOf = false;
    bool onInsert = false, onUpdate = false, onDelete = false;
    bool notForReplication = false;
    StmtList body;
};

struct TruncateStmt : Stmt {
    TruncateStmt() : Stmt(StmtKind::Truncate) {}
    ObjectName table;
};

// An administrative statement kept as its tokens (the parser checked its grammar and found its
// end): keyword is its first word(s) in lower case ("backup", "restore", "dbcc", "create database",
// "alter database", "drop database", "alter authorization", "checkpoint", "update statistics",
// "kill"). tokens ends with an End token.
struct RawStmt : Stmt {
    RawStmt() : Stmt(StmtKind::Raw) {}
    QString keyword;
    std::vector<SqlToken> tokens;
};

// A parsed batch.
struct Batch {
    StmtList statements;
};

// ---------------------------------------------------------------- helpers

// The name of a statement kind for messages ("SELECT", "CREATE PROCEDURE"...).
QString statementName(const Stmt& s);

// The value layer's operator character of an arithmetic or bitwise operator ('+', '&'...); 0 for
// comparisons and logic.
char arithmeticOperator(BinaryOp op);

} // namespace tsql::ast
