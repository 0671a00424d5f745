#pragma once
// RAISERROR's message text: printf-style placeholders %[flags][width][.precision][h|l|I64]type
// with the types d, i, u, o, x, X and s, '*' for a width or precision taken from the arguments,
// and %% for a percent sign. A missing or NULL argument prints "(null)"; an argument of the wrong
// type raises 2786.
#include "engine/SqlTypes.h"

#include <vector>

namespace sqlstandin {

QString formatMessage(const QString& format, const std::vector<SqlValue>& args);

} // namespace sqlstandin
