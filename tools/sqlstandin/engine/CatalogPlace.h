#pragma once
// Where the catalog finds a database of the session: the connection, the SQLite alias under which
// the database is attached and its SQL Server name. tempdb is the session's temp schema, where its
// #temp tables and table variables live.
#include "engine/Metadata.h"

namespace sqlstandin {

class Session;

// The database of this name (empty: the session's current one) with its metadata ready; throws
// 911 for an unknown database.
meta::Place placeFor(Session& session, const QString& database);
bool isTempDb(const QString& database);

} // namespace sqlstandin
