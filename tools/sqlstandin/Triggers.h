#pragma once
// T-SQL triggers over SQLite. The T-SQL source is kept in the table standin_triggers of the
// database; an enabled trigger exists as one SQLite row trigger per event, in which the
// "inserted" and "deleted" tables are the NEW and OLD row. Disabling drops the SQLite triggers,
// enabling builds them again from the source.
#include "Session.h"

struct sqlite3;

namespace sqlstandin {

void createTrigger(Session& s, const Statement& st);
void dropTrigger(Session& s, const QString& name, bool ifExists);
void setTriggerEnabled(Session& s, const QString& table, const QString& name, bool enabled);
void setTableTriggersEnabled(Session& s, const QString& table, bool enabled);
void dropTriggersOfTable(Session& s, const QString& table);

// Installs a trigger from its T-SQL source on a plain SQLite connection (the sample generator);
// false with the reason.
bool installTrigger(sqlite3* db, const QString& source, QString* error);

} // namespace sqlstandin
