#pragma once
// The administrative statements the engine hands over as token ranges. Each throws SqlError for a
// failure the client should see and writes results and messages to the session's output.
#include "Session.h"

namespace sqlstandin {

// BACKUP, RESTORE, DBCC, CREATE/DROP/ALTER DATABASE. False when the statement is not one of them.
bool runAdminStatement(Session& session, const Statement& s);

} // namespace sqlstandin
