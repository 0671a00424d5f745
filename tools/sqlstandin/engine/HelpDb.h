#pragma once
// sp_helpdb: the databases with their size, owner, options and, for one database, its files.

namespace sqlstandin {

void registerHelpDb();

} // namespace sqlstandin
