#pragma once
// PARSE and TRY_PARSE: the SQLite function tsql_parse(text, type, culture, try) they compile to.
#include "engine/SqlTypes.h"

struct sqlite3;

namespace sqlstandin {

void registerParseFunction(sqlite3* db);
// The types PARSE converts to: the numeric and date/time types.
bool parseTargetAllowed(const TypeSpec& t);

} // namespace sqlstandin
