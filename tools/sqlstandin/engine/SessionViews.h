#pragma once
// The session lists of the server (sys.dm_exec_sessions, sysprocesses) and sp_who.
#include "engine/CatalogViews.h"
#include "engine/SqlTypes.h"

namespace sqlstandin {
namespace views {
const std::vector<ViewDef>& sessionViews();
} // namespace views

void registerSessionProcedures();
// The WHERE clause over sysprocesses of sp_who's @loginame: a session id, 'active' (those not
// waiting for a command), or a login name; empty for NULL.
QString whoFilter(const SqlValue& filter);

} // namespace sqlstandin
