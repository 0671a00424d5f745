#pragma once
// What the parts of the engine share while a batch runs: the session's T-SQL state (options,
// transaction count, @@ values, the error of a CATCH block), the description of a table as the
// catalog resolves it, variables, and the execution context through which the query engine and
// the catalog reach the interpreter (variables, triggers, nested batches).
#include "ResultSet.h"
#include "engine/Parser.h"
#include "engine/SecurityContext.h"
#include "engine/SqlTypes.h"

#include <QString>
#include <optional>
#include <vector>

namespace sqlstandin {

class Session;
class BatchOutput;

// SET options and other per-session state that statements read and change.
struct SessionState {
    bool noCount = false;
    bool xactAbort = false;
    bool implicitTransactions = false;
    bool ansiNulls = true;
    bool quotedIdentifier = true;
    bool concatNullYieldsNull = true;
    QString dateFormat = QStringLiteral("mdy");
    int dateFirst = 7;
    qint64 textSize = 2147483647;
    qint64 lockTimeout = -1;
    qint64 rowCountLimit = 0; // SET ROWCOUNT
    QString language = QStringLiteral("us_english");
    QString isolationLevel = QStringLiteral("read committed");

    // SET IDENTITY_INSERT: the one table of the session that has it on (empty database: none).
    struct {
        QString database, schema, table;
    } identityInsert;

    int tranCount = 0;                  // @@TRANCOUNT
    bool transactionDoomed = false;     // XACT_STATE() -1: only a rollback is allowed
    qint64 rowCount = 0;                // @@ROWCOUNT
    int lastError = 0;                  // @@ERROR
    std::optional<qint64> lastIdentity; // @@IDENTITY
    int nestLevel = 0;                  // @@NESTLEVEL

    // Login facts, for traces and functions (APP_NAME(), SUSER_SNAME(), HOST_NAME()).
    QString appName, loginName, hostName;
    security::Context security; // whose permissions the statements run with
};

// The error a CATCH block is handling (ERROR_NUMBER() ...); none outside CATCH.
struct CaughtError {
    int number = 0, severity = 0, state = 0, line = 0;
    QString message, procedure;
};

struct ColumnInfo {
    QString name;
    TypeSpec type;
    int columnId = 0; // 1-based, as sys.columns numbers them
    bool nullable = true;
    bool identity = false;
    bool computed = false;
    bool hasDefault = false;
};

struct IdentityInfo {
    int column = 0; // index into TableInfo::columns
    qint64 seed = 1;
    qint64 increment = 1;
};

struct TriggerInfo {
    QString name;
    int objectId = 0;
    bool onInsert = false, onUpdate = false, onDelete = false;
    bool insteadOf = false;
    bool enabled = true;
    QString definition; // the CREATE TRIGGER text, parsed when the trigger fires
};

struct ForeignKeyInfo {
    QString name;
    int objectId = 0;
    bool enabled = true;             // false after NOCHECK CONSTRAINT
    QString database, schema, table; // the referencing table
    QStringList columns;
    QString refDatabase, refSchema, refTable;
    QStringList refColumns;
    ast::ReferentialAction onDelete = ast::ReferentialAction::NoAction;
    ast::ReferentialAction onUpdate = ast::ReferentialAction::NoAction;
};

// A table (or view, temp table, table variable, catalog view, materialized table function) as
// the catalog resolves a name.
struct TableInfo {
    enum class Kind { Table, View, TempTable, TableVariable, CatalogView, FunctionResult };
    Kind kind = Kind::Table;
    QString database; // the database it lives in ("tempdb" for temp tables and variables)
    QString schema = QStringLiteral("dbo");
    QString name;       // as stored ("Customer", "#work", "@t")
    QString sqliteName; // how compiled SQL names it: "db_5"."Customer", temp."#work", temp."sys.tables#5"
    int objectId = 0;
    std::vector<ColumnInfo> columns;
    std::optional<IdentityInfo> identity;
    std::vector<TriggerInfo> triggers;
    std::vector<ForeignKeyInfo> foreignKeys;  // keys of this table referencing others
    std::vector<ForeignKeyInfo> referencedBy; // keys of other tables referencing this one
    QString viewDefinition; // View: the CREATE VIEW text; the query engine inlines its SELECT
    bool readOnly = false;  // catalog views and function results

    // "dbo.Customer" (the form SQL Server's messages use).
    QString display() const { return schema.isEmpty() ? name : schema + u'.' + name; }
    const ColumnInfo* column(const QString& columnName) const; // letter case ignored
    bool hasEnabledTrigger() const;
};

// A declared variable: a scalar with its declared type, or a table variable.
struct Variable {
    QString name; // "@x" as declared
    TypeSpec type;
    SqlValue value;
    std::optional<TableInfo> table; // DECLARE @t TABLE (...)
};

// How the query engine and the catalog reach the running batch. Implemented by the interpreter.
class ExecutionContext {
public:
    virtual ~ExecutionContext() = default;
    virtual Session& session() = 0;
    virtual BatchOutput& out() = 0;
    // The variable visible in the current scope, or nullptr (the caller raises 137).
    virtual Variable* variable(const QString& name) = 0;
    // SCOPE_IDENTITY() of the current scope (procedure, trigger, batch), set by inserts.
    virtual std::optional<qint64> scopeIdentity() const = 0;
    virtual void setScopeIdentity(qint64 value) = 0;
    // Runs an AFTER trigger of `table` for the statement that just changed it; `inserted` and
    // `deleted` are the SQLite names of (temp) tables holding the rows, with the table's columns.
    virtual void fireTrigger(const TriggerInfo& trigger, const TableInfo& table, const QString& inserted,
                             const QString& deleted) = 0;
    // Runs T-SQL text as a nested batch in a scope of its own (dynamic SQL, sp_MSforeachtable).
    virtual void runNested(const QString& sql) = 0;
    // The error being handled by the innermost CATCH block, if any.
    virtual const CaughtError* caughtError() const = 0;
    // INSERT ... EXEC: runs the call and hands back the result sets it produced instead of sending
    // them (messages and DONEs still go out). The default refuses the statement as not supported.
    virtual std::vector<ResultSet> runCapturingResults(const ast::ExecStmt& exec);
    // A #temp table was created: one created in a procedure or in dynamic SQL is dropped when that
    // scope ends.
    virtual void tempTableCreated(const QString& name) { Q_UNUSED(name); }
    // INSERT ... EXEC ('dynamic SQL'): the same for a batch of text.
    virtual std::vector<ResultSet> runCapturingResults(const ast::ExecStringStmt& exec);
    // Locks a table the statement reads (with the table hints of its FROM item) or changes
    // (`write`); waits as SQL Server would for another session's conflicting lock (1222, 1205).
    virtual void lockTable(const TableInfo& table, const QStringList& hints, bool write) {
        Q_UNUSED(table);
        Q_UNUSED(hints);
        Q_UNUSED(write);
    }
};

} // namespace sqlstandin
