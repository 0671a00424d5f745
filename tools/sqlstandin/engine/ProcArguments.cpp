// bindArguments on its own: the one place the procedure registry needs the value layer's
// conversions, kept apart so the registry links without them.
#include "engine/ProcBinding.h"

namespace sqlstandin {

std::vector<ProcArgument> bindArguments(const QString& procName, const std::vector<ProcParameter>& parameters,
                                        const std::vector<ProcArgument>& given) {
    return bindArgumentsWith(procName, parameters, given, &assignValue);
}

} // namespace sqlstandin
