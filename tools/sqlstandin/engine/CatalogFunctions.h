#pragma once
// The catalog functions' descriptions (arguments, result types) for the compiler; their SQLite
// implementations are registered per session by registerCatalogFunctions (Schema.h).
#include "engine/Builtins.h"

namespace sqlstandin {

// OBJECT_ID, OBJECT_NAME, OBJECTPROPERTY, COLUMNPROPERTY, DB_ID, DB_NAME, SCHEMA_ID, SCHEMA_NAME,
// IDENT_CURRENT, IDENT_SEED, IDENT_INCR, TYPE_ID, TYPE_NAME; nullptr for other names.
const BuiltinFunction* findCatalogFunction(const QString& name);

} // namespace sqlstandin
