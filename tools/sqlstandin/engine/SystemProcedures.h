#pragma once
// Procedures implemented in C++ (sp_executesql is the interpreter's own; sp_MSforeachtable,
// sp_detach_db, sp_trace_*, the stand-in's test procedures...). The interpreter binds the call's
// arguments (by position or by @name, OUTPUT marked) and looks the procedure up by name, letter
// case ignored. The procedure returns its return code (EXEC @rc = ...), writes output parameters
// into the arguments it received, and sends result sets and messages through the output.
// Failures throw SqlError.
#include "engine/SqlTypes.h"

#include <QString>
#include <functional>
#include <vector>

namespace sqlstandin {

class Session;
class BatchOutput;

struct ProcArgument {
    QString name;  // "@traceid" as the caller wrote it (lower case), or empty when positional
    SqlValue value;
    bool output = false;    // the caller wrote OUTPUT
    bool isDefault = false; // the caller wrote DEFAULT
};

struct ProcParameter {
    QString name;         // "@traceid"
    TypeSpec type;
    bool output = false;
    std::optional<SqlValue> defaultValue; // none: the parameter is required
};

// What a procedure receives. `args` are bound to `parameters` in declaration order: args[i] is the
// value of parameters[i] (the default where the caller gave none). Writing args[i].value of an
// OUTPUT parameter returns it to the caller's variable.
struct ProcCall {
    Session& session;
    BatchOutput& out;
    std::vector<ProcArgument>& args;
    // Runs T-SQL text as a nested batch of the session (sp_MSforeachtable's commands): own
    // variable scope, the session's temp tables, database and transaction; output to the client.
    std::function<void(const QString& sql)> runSql;
};

struct SystemProcedure {
    QString name; // lower case, "sp_trace_create"
    std::vector<ProcParameter> parameters;
    std::function<int(ProcCall&)> run;
};

// Registry of the server's procedures; registration happens once at start (static registrars in
// the implementing modules call registerSystemProcedure).
void registerSystemProcedure(SystemProcedure p);
const SystemProcedure* findSystemProcedure(const QString& name);

// Binds a call's arguments to the declared parameters as SQL Server does: positional first, then
// @name = value; unknown name 8145 ("%1 is not a parameter for procedure %2."), missing required
// 201 ("Procedure or function '%1' expects parameter '%2', which was not supplied."), too many 8144,
// positional after named 119. Each value is converted to the parameter's type (assignValue).
std::vector<ProcArgument> bindArguments(const QString& procName, const std::vector<ProcParameter>& parameters,
                                        const std::vector<ProcArgument>& given);

} // namespace sqlstandin
