#pragma once
// The server's own procedures as procedures written in C++: sp_detach_db, sp_changedbowner and
// the stand-in's test procedures (sp_standin_set_state, sp_standin_set_checkdb_errors,
// sp_standin_create_sample).
namespace sqlstandin {

// Registers them once (later calls do nothing).
void registerStandinProcedures();

} // namespace sqlstandin
