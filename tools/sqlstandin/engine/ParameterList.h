#pragma once
// The parameter list of sp_executesql and of an RPC's statement: "@p int, @q nvarchar(10) OUTPUT".
#include "engine/SqlTypes.h"

#include <vector>

namespace sqlstandin {

struct DeclaredParameter {
    QString name; // "@p" as written
    TypeSpec type;
    bool output = false;
};

// Throws SqlError 102 for a malformed list, 2715 for an unknown type.
std::vector<DeclaredParameter> parseParameterList(const QString& text);

} // namespace sqlstandin
