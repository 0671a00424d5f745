#pragma once
// SQLite functions of the recursive CTEs, STRING_SPLIT and STRING_AGG ... WITHIN GROUP.
struct sqlite3;

namespace sqlstandin {

void registerRowFunctions(sqlite3* db);

} // namespace sqlstandin
