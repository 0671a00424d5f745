#pragma once
// Puts the T-SQL engine in charge of a session's batches: Session::executeBatch then runs through
// the interpreter.
#include "engine/Interpreter.h"

namespace sqlstandin {

// Creates the session's interpreter (owned by the session) and returns it.
Interpreter& attachInterpreter(Session& session);

// A value the legacy parameter form carries (RPC parameters decoded as in ResultSet.h) with the
// type SQL Server gives such a literal.
SqlValue valueOfVariant(const QVariant& v);

} // namespace sqlstandin
