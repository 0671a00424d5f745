#pragma once
// Internal: reading a whole result through bound column buffers (one driver call per row instead
// of one per field).
// Used for client-side sets, where every row is read at once; a result with a column too long to
// bind (text or binary without a small declared size) is left to the row-by-row reader.
#include "database/Dataset.h"
#include "database/Statement.h"

#include <vector>

namespace orvo::db {

// Appends every remaining row of the current result to `cells` (row-major). Returns false, having
// read nothing, when the result's columns cannot all be bound.
bool fetchAllBound(StatementRun& run, const std::vector<TFieldDef>& fields, std::vector<QVariant>& cells);

} // namespace orvo::db
