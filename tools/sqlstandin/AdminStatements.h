#pragma once
// The administrative statements the stand-in implements itself.
#include "Session.h"

namespace sqlstandin {

void runBackup(Session& s, const Statement& st);
void runRestore(Session& s, const Statement& st);
void runDbcc(Session& s, const Statement& st);
class StatementCursor;
// DBCC DBINFO [(database)] WITH TABLERESULTS, the cursor after DBINFO.
void dbccDbInfo(Session& s, StatementCursor& c, int line);
// A DBCC command's table (WITH TABLERESULTS and the like) and then, unless NO_INFOMSGS, 2528.
void sendDbccTable(Session& s, const ResultSet& rs, bool noInfo, int line);
// A DBCC command's "WITH TABLERESULTS | NO_INFOMSGS [, ...]" (the cursor after its argument list)
// up to the statement's end.
struct DbccWithOptions {
    bool tableResults = false;
    bool noInfo = false;
};
DbccWithOptions readDbccWithOptions(StatementCursor& c);
// The database a DBCC command names; 2520 when there is none of that name.
DatabaseInfo dbccDatabase(Session& s, const QString& name);
// DBCC SQLPERF(LOGSPACE) [WITH NO_INFOMSGS], the cursor after SQLPERF.
void dbccSqlPerf(Session& s, StatementCursor& c, int line);
// UPDATE STATISTICS table [index | (names)] [WITH ...]: SQLite's ANALYZE of the table.
void runUpdateStatistics(Session& s, const Statement& st);
void runCreateDatabase(Session& s, const Statement& st);
void runDropDatabase(Session& s, const Statement& st);
void runAlterDatabase(Session& s, const Statement& st);
void runAlterAuthorization(Session& s, const Statement& st);
// sp_detach_db: throws SqlError 15010, 3703...; the files stay where they are.
void detachDatabase(Session& s, const QString& name);

} // namespace sqlstandin
