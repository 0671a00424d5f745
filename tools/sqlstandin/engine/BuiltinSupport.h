#pragma once
// What the built-in function modules share: the table entry with its evaluator, and helpers that
// read arguments the way SQL Server converts them.
#include "engine/Builtins.h"
#include "engine/SqlTypes.h"

#include <vector>

struct sqlite3_context;
struct sqlite3_value;

struct sqlite3;

namespace sqlstandin {
class SqlError;
}

namespace sqlstandin::builtins {

using Args = std::vector<SqlValue>;
// Evaluates the function on its (typed) arguments; `result` is the static result type.
using Eval = SqlValue (*)(const Args& args, const TypeSpec& result);

struct Entry {
    BuiltinFunction info;
    Eval eval;
};

std::vector<Entry> textFunctions();
std::vector<Entry> mathFunctions();
std::vector<Entry> dateFunctions();
std::vector<Entry> formatFunctions();

bool anyNull(const Args& args);
// The argument as text (non-strings as CAST to nvarchar writes them).
QString textOf(const SqlValue& v);
// The argument converted to int (245 when it is not a number).
qint64 intOf(const SqlValue& v);
double floatOf(const SqlValue& v);

// The static type at i, or an untyped NULL's when the call has fewer arguments.
TypeSpec typeAt(const std::vector<TypeSpec>& types, std::size_t i);
// varchar/nvarchar of a string argument's length (char becomes varchar); varchar(30) otherwise.
TypeSpec varyingOf(const TypeSpec& t);
// varchar(8000), nvarchar(4000) or (max), for results whose length depends on values.
TypeSpec longStringOf(const TypeSpec& t);

SqlValue textResult(const QString& s, const TypeSpec& result);

// Between SQLite's values and the engine's: an argument in storage form, a result, an error.
QVariant storedOf(sqlite3_value* v);
void setResult(sqlite3_context* c, const SqlValue& v);
void setError(sqlite3_context* c, const SqlError& e);

// Registers the SQLite aggregates (also window functions) that compute SUM and AVG of decimal and
// money values exactly, one per result type: decimal(38, 0..38) and money.
void registerExactAggregates(sqlite3* db);
// Registers tsql_sort_key(x), a text key whose byte order is the numeric order of a decimal or money
// value in either of its storage forms, and tsql_from_key(key, type), the value back in its type.
void registerExactKeys(sqlite3* db);

} // namespace sqlstandin::builtins
