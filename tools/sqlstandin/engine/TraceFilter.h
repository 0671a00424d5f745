#pragma once
// A trace's filters (sp_trace_setfilter) and whether an event passes them.
#include "engine/TraceEvent.h"

#include <QVariant>
#include <vector>

namespace sqlstandin::trace {

enum class Comparison { Equal = 0, NotEqual, Greater, Less, GreaterOrEqual, LessOrEqual, Like, NotLike };

struct Filter {
    int column = 0;
    bool orOperator = false; // logical operator 1 (OR) rather than 0 (AND)
    Comparison comparison = Comparison::Equal;
    QVariant value; // null: IS NULL (=) / IS NOT NULL (<>)
};

// Whether `comparison` may be used on the column with this value: numbers and dates take = <> > <
// >= <=, text = <> LIKE NOT LIKE, a null value only = and <>.
bool comparisonAllowed(ValueKind kind, Comparison comparison, bool nullValue);

// Filters on the same column are combined left to right with their logical operators; the columns
// must all pass. An event without a value in a column passes that column's filters unless one of
// them asks for a null (= NULL) value, as SQL Server keeps events that lack a filtered column.
bool passesFilters(const std::vector<Filter>& filters, const EventData& event);

// LIKE as trace filters apply it: % _ [abc] [a-z] [^...], letter case ignored.
bool filterLike(const QString& value, const QString& pattern);

} // namespace sqlstandin::trace
