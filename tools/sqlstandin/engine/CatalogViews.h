#pragma once
// The catalog views (sys.*, INFORMATION_SCHEMA.*, and the old compatibility views sysobjects,
// sysdatabases, sysaltfiles), materialized into session temp tables for the database a name says.
#include "engine/Metadata.h"

#include <functional>

namespace sqlstandin {

class Session;

namespace views {

// What a view's rows are made from: the session (server-wide facts) and, for views of objects,
// the database's metadata.
struct Snapshot {
    Session& session;
    meta::Place place;
    std::vector<meta::ObjectRow> objects;
    std::vector<meta::TableMeta> tables; // user tables, in object order
    const meta::ObjectRow* object(int id) const;
    const meta::TableMeta* table(int id) const;
};

struct ViewDef {
    const char* name;    // "sys.tables", "information_schema.columns", "sysobjects"
    const char* columns; // "name nvarchar(128), object_id int, ..."
    bool needsObjects;   // whether the rows read the database's metadata
    std::function<std::vector<QVariantList>(const Snapshot&)> rows;
};

// The views of each module.
const std::vector<ViewDef>& serverViews();
const std::vector<ViewDef>& objectViews();
const std::vector<ViewDef>& lockViews();     // sys.dm_tran_locks (LockViews.cpp)
const std::vector<ViewDef>& securityViews(); // principals and permissions (SecurityViews.cpp)

// Whether schema.object names a catalog view (schema "sys", "INFORMATION_SCHEMA"; the old views
// also under "dbo" or without a schema).
bool isCatalogView(const QString& schema, const QString& object);
// Fills the view's temp table for this statement and describes it; nullopt when no such view.
std::optional<TableInfo> materialize(Session& session, const QString& database, const QString& schema,
                                     const QString& object);

} // namespace views
} // namespace sqlstandin
