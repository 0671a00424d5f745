#include "SqlError.h"
#include "Statements.h"

namespace sqlstandin {

bool runAdminStatement(Session&, const Statement&) {
    return false;
}

} // namespace sqlstandin
