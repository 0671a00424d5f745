#pragma once
// What support staff ask about space, objects and open transactions: sp_spaceused (database and
// table forms), sp_help (the object list, or one object's description) and DBCC OPENTRAN.

namespace sqlstandin {

class Session;
class StatementCursor;

void registerSpaceUsed();
void registerHelpObject();
// DBCC OPENTRAN [( name | id | 0 )] [WITH TABLERESULTS [, NO_INFOMSGS]], the cursor after OPENTRAN.
void dbccOpenTran(Session& s, StatementCursor& c, int line);

} // namespace sqlstandin
