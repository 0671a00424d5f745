#pragma once
// KILL session_id: ends another client session as ALTER DATABASE ... WITH ROLLBACK IMMEDIATE does
// (its connection is closed, its open transaction rolled back), so that the killed client's next
// request fails on a closed connection, as it does on SQL Server.
#include "engine/Parser.h"

#include <vector>

namespace sqlstandin {

class Session;

// `tokens` are the statement's, KILL first. 6104 for the session's own id, 6107 for the ids of
// system sessions (1 to 50), 6106 for an id no session has; other forms (KILL 'unit of work',
// WITH STATUSONLY, KILL STATS/QUERY NOTIFICATION) are refused with 40000.
void killSession(Session& session, const std::vector<SqlToken>& tokens);

} // namespace sqlstandin
