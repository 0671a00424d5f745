#pragma once
// ABS, ROUND, FLOOR and CEILING of decimal, numeric and money values, computed on their exact
// digits (a double keeps only 15) and returned in the function's result type; 8115 when the result
// does not fit it (ROUND(9.9, 0) as decimal(2,1)).
#include "engine/SqlTypes.h"

namespace sqlstandin::exactmath {

// Whether the type is one these functions compute exactly: decimal/numeric, money, smallmoney.
bool handles(const TypeSpec& t);

SqlValue abs(const SqlValue& v, const TypeSpec& result);
// `digits` left of the point when negative; truncate: ROUND's third argument other than 0.
SqlValue round(const SqlValue& v, qint64 digits, bool truncate, const TypeSpec& result);
SqlValue floor(const SqlValue& v, const TypeSpec& result);
SqlValue ceiling(const SqlValue& v, const TypeSpec& result);

} // namespace sqlstandin::exactmath
