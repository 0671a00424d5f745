#pragma once
// Compiles T-SQL expressions and queries to SQLite SQL text with the static type of every value.
// Names resolve through the catalog (Schema.h); variables become numbered parameters whose values
// are taken when the statement is compiled (or, in an assigning SELECT, read live per row).
#include "SqlError.h"
#include "engine/Execution.h"
#include "engine/Parser.h"

#include <QHash>
#include <functional>
#include <memory>

namespace sqlstandin {

// A value expression in SQLite text with its T-SQL type.
struct CompiledExpr {
    QString sql;
    TypeSpec type;
};

// One column a compiled query produces: `name` as the client sees it (empty for an unnamed
// expression), `sqlName` as the SQL text names it ("c1", "c2"... unique within the query).
struct OutputColumn {
    QString name;
    QString sqlName;
    TypeSpec type;
    const ColumnInfo* origin = nullptr; // a plain column reference (identity, nullability for SELECT INTO)
    bool identity = false;
    bool nullable = true;
};

struct CompiledQuery {
    QString sql;
    std::vector<OutputColumn> columns;
    // The tables the columns' `origin` point into: the query's own sources end with it.
    std::vector<std::shared_ptr<const TableInfo>> columnOwners;
    bool hasOrderBy = false;
};

// A source of columns in FROM: a table, a view or derived table, a CTE, or the pseudo-tables
// inserted/deleted of an OUTPUT clause.
struct SourceColumn {
    QString name;    // as T-SQL names it
    QString sqlName; // as the SQL text names it inside the source
    TypeSpec type;
    const ColumnInfo* info = nullptr;
};

struct Source {
    QString exposedName;  // alias, or the object's name
    QString schemaName;   // schema of a named table ("dbo"), for dbo.t.c references
    QString databaseName; // database of a named table, for db.dbo.t.c references
    QString sqlAlias;     // "t1"
    std::vector<SourceColumn> columns;
    std::shared_ptr<TableInfo> table; // set for named tables
    // What the columns' `info` point into when they come from a derived table's query.
    std::vector<std::shared_ptr<const TableInfo>> columnOwners;
    // When set, references render as `redirect."<sqlAlias>.<column>"` (an assigning SELECT reads
    // its ordered rows from a materialized subquery).
    QString redirect;
    // APPLY of a query or VALUES: the query's rows (it may read the columns before APPLY), numbered by
    // the `key` of the json_each row that stands for each of them, one correlated subquery per column.
    QString appliedRows;
    QString render(const SourceColumn& c) const;
};

// The sources visible at one level of a query; `outer` for correlated subqueries.
struct Scope {
    std::vector<Source> sources;
    const Scope* outer = nullptr;
    // The select list's aliases, visible to ORDER BY only.
    const std::vector<OutputColumn>* selectColumns = nullptr;
};

class Compiler {
public:
    explicit Compiler(ExecutionContext& ctx);

    // Variables referenced by the compiled text, bound in order as ?1, ?2...
    const std::vector<SqlValue>& parameters() const { return FParams; }
    // In an assigning SELECT, variables read their current value per row (tsql_var) instead.
    void setLiveVariables(bool live) { FLiveVariables = live; }
    const QStringList& liveVariables() const { return FLiveNames; }

    CompiledExpr expr(const ast::Expr& e, const Scope& scope);
    // A condition: SQLite text evaluating to 1, 0 or NULL.
    QString condition(const ast::Expr& e, const Scope& scope);
    CompiledQuery query(const ast::QueryExpr& q, const Scope* outer);
    CompiledQuery select(const ast::SelectStmt& s);
    // An assigning SELECT with ORDER BY: the ordered rows are materialized first so that each
    // row's assignments see the values the previous rows assigned.
    CompiledQuery orderedAssignment(const ast::QuerySpec& spec, const std::vector<ast::OrderItem>& orderBy);
    void addCtes(const std::vector<ast::CommonTableExpr>& ctes);

    // The FROM clause: its SQL text and the sources it adds to `scope`.
    QString fromClause(const std::vector<ast::TableSourcePtr>& from, Scope& scope);
    Source namedSource(const TableInfo& table, const QString& exposedName);
    QString newAlias();

    // Conversions used by the statements: `value` converted to `target` (nothing when the types
    // already agree), and the text of a value stored into a column (8152/515 rules).
    QString convert(const CompiledExpr& value, const TypeSpec& target);
    QString store(const CompiledExpr& value, const TypeSpec& target);
    // A comparison of two compiled values with T-SQL's conversions and collation.
    QString compare(const CompiledExpr& a, const QString& op, const CompiledExpr& b);
    QString addParameter(const SqlValue& v);
    ExecutionContext& context() { return FCtx; }
    // The column a reference names, for the DML statements (the SET targets).
    const SourceColumn* findColumn(const QStringList& parts, const Scope& scope, const Source** owner);

private:
    CompiledExpr column(const ast::ColumnExpr& c, const Scope& scope);
    CompiledExpr variable(const QString& name);
    CompiledExpr globalVariable(const ast::GlobalVariableExpr& g);
    CompiledExpr literal(const ast::LiteralExpr& l);
    CompiledExpr unary(const ast::UnaryExpr& u, const Scope& scope);
    CompiledExpr binary(const ast::BinaryExpr& b, const Scope& scope);
    CompiledExpr function(const ast::FunctionExpr& f, const Scope& scope);
    CompiledExpr aggregate(const ast::FunctionExpr& f, const Scope& scope, const QString& over = QString());
    CompiledExpr window(const ast::FunctionExpr& f, const Scope& scope);
    CompiledExpr builtin(const ast::FunctionExpr& f, const Scope& scope);
    CompiledExpr special(const ast::FunctionExpr& f, const Scope& scope, bool* handled);
    CompiledExpr cast(const ast::CastExpr& c, const Scope& scope);
    CompiledExpr parseCall(const ast::CastExpr& c, const CompiledExpr& text, const TypeSpec& target,
                           const Scope& scope);
    CompiledExpr caseExpr(const ast::CaseExpr& c, const Scope& scope);
    CompiledExpr caseOf(const std::vector<std::pair<QString, CompiledExpr>>& whens,
                        const CompiledExpr* otherwise);
    CompiledExpr subquery(const ast::QueryExpr& q, const Scope& scope);
    QString inList(const ast::InExpr& in, const Scope& scope);
    QString like(const ast::LikeExpr& l, const Scope& scope);
    QString overClause(const ast::OverClause& over, const Scope& scope);

    QString querySpec(const ast::QuerySpec& spec, const Scope* outer,
                      const std::vector<ast::OrderItem>& orderBy, CompiledQuery& out);
    QString tableSource(const ast::TableSource& t, Scope& scope);
    QString orderByClause(const std::vector<ast::OrderItem>& items, const Scope& scope,
                          const std::vector<OutputColumn>& columns, bool outputOnly);
    QString limitClause(const ast::TopClause& top, const Scope& scope);
    Source derivedSource(const CompiledQuery& q, const QString& exposedName, const QStringList& aliases);
    CompiledQuery setOperation(const ast::QueryExpr& q, const Scope* outer);
    // (VALUES (...), ...): one column per position, of the rows' common type.
    // `correlated`: rows of SELECT ... UNION ALL, which may read outer columns (SQLite's VALUES may not).
    CompiledQuery valuesQuery(const std::vector<std::vector<ast::ExprPtr>>& rows, const Scope* outer,
                              bool correlated = false);
    // source PIVOT (...) AS p / UNPIVOT (...) AS u: a grouped or unfolded query over the source.
    QString pivotSource(const ast::PivotTableSource& p, Scope& scope);
    // CROSS/OUTER APPLY (SELECT ...) or (VALUES ...) over the sources before it in `scope`.
    QString appliedQuery(const ast::DerivedTableSource& d, Scope& scope);
    // A common table expression that names itself: SQLite's recursive CTE, each row carrying its
    // recursion level so that MAXRECURSION can end the statement with 530.
    QString recursiveCte(const QString& key, const QString& exposedName, Scope& scope);
    QString recursiveReference(const QString& key, const QString& exposedName, Scope& scope);
    // STRING_SPLIT(text, separator) as a SQLite table function, so that APPLY can pass it columns.
    QString stringSplit(const ast::FunctionTableSource& f, Scope& scope);
    CompiledExpr orderedStringAgg(const ast::FunctionExpr& f, const CompiledExpr& value, const TypeSpec& type,
                                  const Scope& scope);
    CompiledExpr choose(const ast::FunctionExpr& f, const Scope& scope);

    ExecutionContext& FCtx;
    std::vector<SqlValue> FParams;
    QHash<QString, int> FParamIndex; // variable name (lower case) -> parameter number
    bool FLiveVariables = false;
    QStringList FLiveNames;
    int FAliasCounter = 0;
    struct Cte {
        const ast::CommonTableExpr* def = nullptr;
        bool compiling = false;
        // While its recursive member compiles: the SQLite name of the rows so far, their columns,
        // and the alias of the one reference to them.
        bool recursing = false;
        QString workTable;
        std::vector<SourceColumn> workColumns;
        QString workAlias;
    };
    int FMaxRecursion = 100;   // OPTION (MAXRECURSION n); 0: no limit
    QHash<QString, Cte> FCtes; // lower-case name
};

// ROWS/RANGE BETWEEN ... of an OVER clause in SQLite's words (the same as T-SQL's).
QString frameText(const ast::WindowFrame& frame, bool ordered);

// 205: the members of a UNION (or of a recursive CTE) differ in their number of columns.
SqlError setColumnCountMismatch();

// Whether a query's FROM clauses (joins and derived tables included) name `name` alone.
bool referencesName(const ast::QueryExpr& q, const QString& name);

// The type text engine functions take with a value ('' for an untyped NULL).
QString typeText(const TypeSpec& t);
// Whether values of these two types compare correctly with SQLite's own operators.
bool sameStorageClass(const TypeSpec& a, const TypeSpec& b);
// Decimal and money types whose values may have more digits than a double keeps (SQLite holds
// them as reals or marked text): compared, ordered and stored through the engine's functions.
bool wideExact(const TypeSpec& t);
// An ORDER BY term for the value: text under the server's collation, wide decimals by their key.
QString sortable(const CompiledExpr& e);

} // namespace sqlstandin
