#pragma once
// sp_trace_create, sp_trace_setevent, sp_trace_setfilter and sp_trace_setstatus on the server's
// trace registry.
//
// Like SQL Server's, these procedures are strictly typed: a value whose type is not the parameter's
// (an int literal for the bigint @maxfilesize, 1 for the bit @on, a varchar file name) is refused
// with error 214 rather than converted. Their parameters are therefore declared sql_variant, which
// keeps the caller's type through binding; the declared SQL Server type is checked here.
namespace sqlstandin::trace {

void registerTraceProcedures();

} // namespace sqlstandin::trace
