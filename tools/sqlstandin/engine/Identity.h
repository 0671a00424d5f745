#pragma once
// Identity values kept with SQL Server's seed semantics over SQLite's AUTOINCREMENT: the storage
// hands out max(sqlite_sequence, largest key) + 1; creation, TRUNCATE and RESEED record the
// sequence value they wrote, and as long as it is unchanged no row has been inserted since, so
// last_value is what they set (NULL after creation and TRUNCATE) and the next row gets the seed
// (or the reseed value) itself.
#include "engine/Metadata.h"

namespace sqlstandin::identity {

// sys.identity_columns.last_value / IDENT_CURRENT before the seed rule: NULL when none.
std::optional<qint64> lastValue(const meta::Place& p, const meta::TableMeta& t);
// The state after creation or TRUNCATE: the next row gets the seed; throws 40000-style refusal for
// seeds below 1 and increments other than 1, which the storage cannot produce.
void reset(const meta::Place& p, const meta::TableMeta& t);
void checkSupported(qint64 seed, qint64 increment);
// DBCC CHECKIDENT RESEED: with a value as documented (the next row gets the value itself when no row
// was inserted since creation or TRUNCATE, else value + increment); without one, the current value
// is raised to the largest value of the column when it is lower.
void reseed(const meta::Place& p, const meta::TableMeta& t, std::optional<qint64> value);
// The largest value of the identity column (current column value), NULL for an empty table.
std::optional<qint64> columnMax(const meta::Place& p, const meta::TableMeta& t);

} // namespace sqlstandin::identity
