#pragma once
// The statement families a session dispatches to. Each throws SqlError for a failure the client
// should see and writes results and messages to the session's output.
#include "Session.h"

#include <set>

namespace sqlstandin {

// SELECT, INSERT, UPDATE, DELETE, WITH and transaction statements through SQLite.
void runQuery(Session& session, const Statement& s);
// Runs translated SQL text and sends its result or row count; used by several families.
void runTranslated(Session& session, const QString& sql, std::uint16_t curCmd,
                   const QStringList& assignTo = {});
// The value of an expression (tokens [begin, end) of the statement).
QVariant evaluate(Session& session, const Statement& s, std::size_t begin, std::size_t end);

// BACKUP, RESTORE, DBCC, CREATE/DROP/ALTER DATABASE. False when the statement is not one of them.
bool runAdminStatement(Session& session, const Statement& s);
// CREATE/DROP/ALTER of tables, indexes, views and triggers; TRUNCATE TABLE.
bool runDdlStatement(Session& session, const Statement& s);
// EXEC of the system procedures the tools call (and the stand-in's own test procedures).
void runExec(Session& session, const Statement& s);

// SQL Server's functions for SQLite, registered on each connection the session opens.
void registerFunctions(Session& session);
// Fills the temp tables behind sys.databases, sys.master_files, sysdatabases, sysaltfiles...
void refreshSystemViews(Session& session, const std::set<QString>& views);

} // namespace sqlstandin
