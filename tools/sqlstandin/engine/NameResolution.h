#pragma once
// Name rules shared by the catalog's statements and functions: the server part of a name, names
// written inside strings (OBJECT_ID('db.dbo.t'), DBCC CHECKIDENT('[t]')), and the stored table or
// view a name denotes together with where it lives.
#include "engine/Metadata.h"

namespace sqlstandin {

class Session;

// 7202 unless the server part is empty or the local server's name.
void checkServer(Session& session, const QString& server);
// "db.dbo.t", "[a b].t", "#t", "dbo.[x.y]" as an ObjectName (parts counted as written).
ast::ObjectName parseObjectName(const QString& text);
// SQL Server's rule for schemas: dbo (or none) names the stored objects; other schemas hold none.
bool isDboSchema(const QString& schema);

struct StoredTable {
    meta::Place place;
    meta::TableMeta table;
};
// A table or view of a database or tempdb (not variables or catalog views); nullopt when none,
// 911 for an unknown database.
std::optional<StoredTable> findStoredTable(Session& session, const ast::ObjectName& name);

} // namespace sqlstandin
