#pragma once
// RAII over the SQLite C API: a database connection and a prepared statement.
#include <QString>
#include <QVariant>
#include <utility>

struct sqlite3;
struct sqlite3_stmt;

namespace sqlstandin {

class SqliteHandle {
public:
    SqliteHandle() = default;
    ~SqliteHandle();
    SqliteHandle(const SqliteHandle&) = delete;
    SqliteHandle& operator=(const SqliteHandle&) = delete;

    // Opens (creating) the file; waits up to 10 s for locks held by other connections.
    bool open(const QString& path, QString* error);
    void close();
    bool exec(const char* sql, QString* error);
    bool exec(const QString& sql, QString* error);
    sqlite3* get() const { return FDb; }
    void swap(SqliteHandle& other) noexcept { std::swap(FDb, other.FDb); }
    QString lastError() const;

private:
    sqlite3* FDb = nullptr;
};

class SqliteStatement {
public:
    SqliteStatement(const SqliteHandle& db, const char* sql);
    SqliteStatement(sqlite3* db, const QString& sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    bool ok() const { return FStmt != nullptr; }
    void bind(int index, const QVariant& value);
    void bind(int index, const QString& value) { bind(index, QVariant(value)); }
    void bind(int index, int value) { bind(index, QVariant(value)); }
    // Next row: true while rows come; false at the end or on error (see error()).
    bool step();
    void reset();
    int intAt(int column) const;
    QString textAt(int column) const;
    QVariant valueAt(int column) const;
    QString error() const { return FError; }
    sqlite3_stmt* get() const { return FStmt; }

private:
    sqlite3* FDb = nullptr;
    sqlite3_stmt* FStmt = nullptr;
    QString FError;
};

} // namespace sqlstandin
