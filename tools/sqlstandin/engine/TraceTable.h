#pragma once
// fn_trace_gettable: the events of a trace file (and the rollover files after it) as a table.
#include "ResultSet.h"

#include <QString>
#include <optional>

namespace sqlstandin::trace {

// The columns of fn_trace_gettable, in its order (the trace column ids 1..66).
ResultSet traceTableColumns();

// fn_trace_gettable(path, numberFiles): reads `path`, then its rollover files (x_1.trc, x_2.trc...)
// while they exist, `numberFiles` files in all; nullopt (DEFAULT) or a number below 1 reads them all.
// Columns an event does not carry are null. Throws SqlError 567 when the first file cannot be read
// as a trace file, and when a rollover file that exists cannot.
ResultSet readTraceTable(const QString& path, std::optional<int> numberFiles);

} // namespace sqlstandin::trace
