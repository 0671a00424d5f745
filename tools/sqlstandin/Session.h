#pragma once
// One client's session: its current database (an open SQLite file), its variables and SET
// options, and the execution of its batches statement by statement.
#include "BatchOutput.h"
#include "Catalog.h"
#include "ServerConfig.h"
#include "SqlLexer.h"
#include "SqliteHandle.h"
#include "engine/Execution.h"

#include <QHash>
#include <QVariant>

namespace sqlstandin {

struct Statement {
    const std::vector<SqlToken>* tokens = nullptr;
    std::size_t begin = 0;
    std::size_t end = 0;
    const SqlToken& at(std::size_t i) const { return (*tokens)[begin + i]; }
    std::size_t size() const { return end - begin; }
    bool startsWith(const char* a, const char* b = nullptr) const;
};

class Session {
public:
    Session(Catalog& catalog, const ServerConfig& config, int spid);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Makes `name` the current database; throws SqlError (911, 4060-style checks by the caller).
    void useDatabase(const QString& name, BatchOutput* out);
    QString database() const { return FDatabase; }
    int spid() const { return FSpid; }

    // Runs the batch; `parameters` are variables set before it starts (RPC parameters).
    // Returns false when a statement failed.
    bool executeBatch(const QString& text, BatchOutput& out, const QHash<QString, QVariant>& parameters = {});

    // Pieces the statement modules use.
    Catalog& catalog() { return FCatalog; }
    const ServerConfig& config() const { return FConfig; }
    sqlite3* db() const { return FDb.get(); }
    BatchOutput* output() const { return FOut; }
    bool noCount() const { return FNoCount; }
    qint64 rowCount() const { return FRowCount; }
    void setRowCount(qint64 n) { FRowCount = n; }
    QVariant variable(const QString& name) const;
    bool hasVariable(const QString& name) const;
    void setVariable(const QString& name, const QVariant& value);
    // Schema name under which a database is reachable in the open SQLite connection,
    // attaching it when needed.
    QString schemaFor(const QString& database);
    // Detaches databases attached for earlier statements and releases the current one's file
    // (before a restore or detach replaces it).
    void detachAll();
    void closeCurrent();
    void reopenCurrent();
    bool isDateTimeColumn(const QString& column);
    // The T-SQL state of the session (SET options, @@TRANCOUNT, @@ROWCOUNT...).
    SessionState& state() { return FState; }

private:
    void runStatement(const Statement& s);
    void runSet(const Statement& s);
    void runDeclare(const Statement& s);
    void runPrint(const Statement& s);
    void runWaitFor(const Statement& s);
    void runRaisError(const Statement& s);
    void prepareConnection();

    Catalog& FCatalog;
    const ServerConfig& FConfig;
    int FSpid;
    QString FDatabase;
    SqliteHandle FDb;
    BatchOutput* FOut = nullptr;
    bool FNoCount = false;
    qint64 FRowCount = 0;
    QHash<QString, QVariant> FVariables; // lower-case names with the @
    QHash<QString, QString> FAttached;   // lower-case database name -> schema alias
    QHash<QString, bool> FDateColumns;   // cache per batch
    SessionState FState;
};

// Splits a batch's tokens into statements.
std::vector<Statement> splitStatements(const std::vector<SqlToken>& tokens);

} // namespace sqlstandin
