#pragma once
// SQLite functions of the recursive CTEs, STRING_SPLIT, STRING_AGG ... WITHIN GROUP and the NULLs
// that aggregates leave out.
struct sqlite3;

namespace sqlstandin {

void registerRowFunctions(sqlite3* db);

// tsql_nullcheck(x), around an aggregate's argument, notes a NULL it passes on: whether one passed
// since the last call (SQL Server's warning 8153), cleared by the call.
bool takeNullEliminated();

} // namespace sqlstandin
