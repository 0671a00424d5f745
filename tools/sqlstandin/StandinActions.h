#pragma once
// What the stand-in's own procedures do (sp_standin_set_state, sp_standin_set_checkdb_errors,
// sp_standin_create_sample) and sp_changedbowner, apart from how their arguments arrive. Each
// throws SqlError (15010 for an unknown database, 1801 for an existing one...).
#include "Session.h"

#include <optional>

namespace sqlstandin {

// The database's state as tests set it (ONLINE, RESTORING, SUSPECT, EMERGENCY, OFFLINE...).
void setDatabaseState(Session& s, const QString& database, const QString& state);
// The error counts DBCC CHECKDB reports for the database.
void setCheckDbErrors(Session& s, const QString& database, int allocationErrors, int consistencyErrors);
// A new database with the sample schema and `rows` rows of data.
void createSample(Session& s, const QString& database, std::optional<qint64> rows);
// Damage of `rows` rows of a table ("data" or "index") that DBCC CHECKDB then finds.
void damageDatabaseTable(Session& s, const QString& database, const QString& table, int rows,
                         const QString& kind);
// sp_changedbowner: the current database's owner.
void changeDatabaseOwner(Session& s, const QString& login);

} // namespace sqlstandin
