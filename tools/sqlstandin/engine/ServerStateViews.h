#pragma once
// sys.dm_exec_requests, sys.dm_os_sys_info, sp_who2, sp_lock and sp_helptext.
#include "engine/CatalogViews.h"

namespace sqlstandin {
namespace views {
const std::vector<ViewDef>& serverStateViews();
// The session whose lock this session waits for; 0 when it waits for none.
int blockingSession(int spid);
} // namespace views

void registerServerStateProcedures();

} // namespace sqlstandin
