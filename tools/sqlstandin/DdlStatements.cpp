#include "SqlError.h"
#include "Statements.h"

namespace sqlstandin {

bool runDdlStatement(Session&, const Statement&) {
    return false;
}

} // namespace sqlstandin
