#pragma once
// The functions whose value is the session's state, for compiled statements and the interpreter.
//
// SQLite names (registered on the session's connection by registerSessionFunctions; arguments as
// (value, type text) pairs like every engine function, see Builtins.h):
//   tsql_global('rowcount')        @@ROWCOUNT (also with its type: tsql_global('rowcount', 'varchar(8)'));
//                                  the argument is the name without @@, lower case:
//                                  rowcount error trancount identity spid version servername
//                                  servicename nestlevel language langid options datefirst
//                                  textsize lock_timeout max_connections max_precision procid
//                                  microsoftversion dbts
//   tsql_error_number() tsql_error_message() tsql_error_severity() tsql_error_state()
//   tsql_error_line() tsql_error_procedure()   the error of the innermost CATCH block; NULL outside
//   tsql_xact_state() tsql_scope_identity() tsql_app_name() tsql_host_name()
//   tsql_suser_sname([v, t]) tsql_suser_name([v, t]) tsql_user_name([v, t]) tsql_system_user()
//   tsql_current_user() tsql_session_user() tsql_user()
//   tsql_serverproperty(v, t)  tsql_databasepropertyex(v, t, v, t)
// Their static types: findSessionFunction(name)->resultType, globalVariableType(name).
#include "engine/Builtins.h"
#include "engine/Execution.h"

#include <optional>

struct sqlite3;

namespace sqlstandin {

// @@name's value ("rowcount", without @@); nullopt when there is no such global variable (the
// caller raises 137 as SQL Server does).
std::optional<SqlValue> globalVariable(ExecutionContext& ctx, const QString& name);
std::optional<TypeSpec> globalVariableType(const QString& name);

// The session function of this T-SQL name ("error_number", "xact_state"...), or nullptr. Its SQLite
// function is "tsql_" + name.
const BuiltinFunction* findSessionFunction(const QString& name);
// Evaluates one in C++ (the interpreter's own expressions).
SqlValue callSessionFunction(ExecutionContext& ctx, const QString& name, const std::vector<SqlValue>& args);

void registerSessionFunctions(Session& session, sqlite3* db);

} // namespace sqlstandin
