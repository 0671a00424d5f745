#pragma once
// Running compiled SQL on the session's connection: a prepared statement with the compiler's
// parameters bound, failures turned into SqlError (an engine function's own error, or a constraint
// failure the data-change statements word as SQL Server does), and the query engine's own SQLite
// functions (tsql_one, tsql_var, tsql_store).
#include "SqlError.h"
#include "engine/SqlTypes.h"

#include <QVariant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace sqlstandin {

// SQLite refused a row for a constraint (NOT NULL, PRIMARY KEY, UNIQUE, CHECK).
class ConstraintFailure : public SqlError {
public:
    ConstraintFailure(int extendedCode, const QString& sqliteMessage);
    int extendedCode() const { return FCode; }
    QString sqliteMessage() const { return FText; }

private:
    int FCode;
    QString FText;
};

class SqlRun {
public:
    SqlRun(sqlite3* db, const QString& sql, const std::vector<SqlValue>& params = {});
    ~SqlRun();
    SqlRun(const SqlRun&) = delete;
    SqlRun& operator=(const SqlRun&) = delete;

    bool next(); // true while rows come; throws SqlError
    int columnCount() const;
    QVariant value(int column) const; // storage form: null, qint64, double, QString, QByteArray
    sqlite3_stmt* get() const { return FStmt; }

private:
    sqlite3* FDb;
    sqlite3_stmt* FStmt = nullptr;
};

// Runs SQL text to its end; returns the number of rows it changed.
qint64 execSql(sqlite3* db, const QString& sql, const std::vector<SqlValue>& params = {});
// One value of a one-row query (null when there is no row).
QVariant queryValue(sqlite3* db, const QString& sql, const std::vector<SqlValue>& params = {});

// The error of a failed SQLite call, as the engine reports it; the throwing form raises
// ConstraintFailure for constraint codes.
SqlError sqliteFailure(sqlite3* db, int rc);
[[noreturn]] void throwSqliteFailure(sqlite3* db, int rc);

// Registers tsql_one, tsql_var and tsql_store (and the value layer's functions when the session has
// not) on the connection, once.
void ensureEngineFunctions(sqlite3* db);

// The values tsql_var(i) reads while an assigning SELECT runs (storage form); set for its duration.
class LiveVariables {
public:
    explicit LiveVariables(std::vector<QVariant>* values);
    ~LiveVariables();
    LiveVariables(const LiveVariables&) = delete;
    LiveVariables& operator=(const LiveVariables&) = delete;

private:
    std::vector<QVariant>* FPrevious;
};

// A type text ("decimal(18,2)") back to its TypeSpec; the unknown type for ''.
TypeSpec parseTypeText(const QString& text);

} // namespace sqlstandin
