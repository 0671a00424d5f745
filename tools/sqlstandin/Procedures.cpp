#include "SqlError.h"
#include "Statements.h"

namespace sqlstandin {

void runExec(Session&, const Statement& s) {
    throw SqlError(
        2812, 16,
        QStringLiteral("Could not find stored procedure '%1'.").arg(s.size() > 1 ? s.at(1).text : QString()));
}

} // namespace sqlstandin
