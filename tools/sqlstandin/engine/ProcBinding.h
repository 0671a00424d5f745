#pragma once
// The binding rules of bindArguments (SystemProcedures.h) with the value conversion passed in, so
// that the rules hold without the value layer and bindArguments is this plus assignValue.
#include "engine/SystemProcedures.h"

#include <functional>

namespace sqlstandin {

using ArgumentConversion = std::function<SqlValue(const SqlValue& value, const TypeSpec& target)>;

std::vector<ProcArgument> bindArgumentsWith(const QString& procName,
                                            const std::vector<ProcParameter>& parameters,
                                            const std::vector<ProcArgument>& given,
                                            const ArgumentConversion& convert);

} // namespace sqlstandin
