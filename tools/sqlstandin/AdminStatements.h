#pragma once
// The administrative statements the stand-in implements itself.
#include "Session.h"

namespace sqlstandin {

void runBackup(Session& s, const Statement& st);
void runRestore(Session& s, const Statement& st);
void runDbcc(Session& s, const Statement& st);
// UPDATE STATISTICS table [index | (names)] [WITH ...]: SQLite's ANALYZE of the table.
void runUpdateStatistics(Session& s, const Statement& st);
void runCreateDatabase(Session& s, const Statement& st);
void runDropDatabase(Session& s, const Statement& st);
void runAlterDatabase(Session& s, const Statement& st);
// sp_detach_db: throws SqlError 15010, 3703...; the files stay where they are.
void detachDatabase(Session& s, const QString& name);

} // namespace sqlstandin
