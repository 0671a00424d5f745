#pragma once
// Damage a test lays on a database so that DBCC CHECKDB has something to find and repair: rows
// whose data pages are broken (only REPAIR_ALLOW_DATA_LOSS mends them, by dropping the rows) and
// index entries that are missing (REPAIR_REBUILD mends them without loss). Kept in the database
// file in the table standin_damage, so that backups, restores and copies of the file carry it.
#include "Catalog.h"

#include <QString>
#include <vector>

namespace sqlstandin {

struct TableDamage {
    QString table;
    int objectId = 0;               // as the catalog numbers the table
    std::vector<qint64> brokenRows; // rowids whose data pages are damaged
    int missingIndexRows = 0;       // repairable without loss
};

// What the database's file records, table by table in name order; empty for a healthy file.
std::vector<TableDamage> readDamage(const DatabaseInfo& db);

// Damages `rows` rows of the table (the first ones in storage order): kind "data" breaks their
// data pages, kind "index" loses their index entries. Throws SqlError for an unknown table or kind.
void damageTable(const DatabaseInfo& db, const QString& table, int rows, const QString& kind);

// REPAIR_REBUILD mends the index damage; REPAIR_ALLOW_DATA_LOSS also drops the broken rows.
void repairDamage(const DatabaseInfo& db, bool allowDataLoss);

} // namespace sqlstandin
