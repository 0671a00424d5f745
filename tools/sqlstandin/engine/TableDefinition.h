#pragma once
// A table's definition from CREATE TABLE, DECLARE @t TABLE and ALTER TABLE ADD, checked as SQL
// Server checks it (2705, 2715, 2744, 2749, 8110, 8111, 1911, 17xx for foreign keys, 2714 for
// names in use), and its storage: the SQLite table generated from the metadata, created or rebuilt
// (SQLite cannot add or drop constraints in place), with the metadata rows written beside it.
#include "TdsTokens.h"
#include "engine/Metadata.h"

#include <functional>

namespace sqlstandin::tabledef {

struct ForeignKeySpec {
    meta::ObjectRow row; // type F, name, key columns, flags
    QString refTable;
    QStringList refColumns;
    ast::ReferentialAction onDelete = ast::ReferentialAction::NoAction;
    ast::ReferentialAction onUpdate = ast::ReferentialAction::NoAction;
};

struct Definition {
    meta::TableMeta table;
    std::vector<ForeignKeySpec> foreignKeys;
    QStringList declaredNull; // columns written NULL (a primary key refuses them: 8111)
};

// Where 2714 goes before the statement's 1750 ("Could not create constraint or index...").
using MessageSink = std::function<void(const ServerMessage&)>;

Definition define(const MessageSink& out, const meta::Place& p, const QString& table,
                  const std::vector<ast::ColumnDef>& columns,
                  const std::vector<ast::TableConstraint>& constraints);
// ALTER TABLE ADD: one column, or one constraint (a DEFAULT ... FOR column among them).
void addColumn(const MessageSink& out, const meta::Place& p, Definition& d, const ast::ColumnDef& column);
void addConstraint(const MessageSink& out, const meta::Place& p, Definition& d, const ast::TableConstraint& c,
                   const QString& column = {});

// The definition of an existing table (for ALTER TABLE).
Definition existing(const meta::TableMeta& t);

// The SQLite CREATE TABLE of a definition under this (quoted, qualified) name.
QString createSql(const QString& qualifiedName, const meta::TableMeta& t);
// Creates the table and its metadata; object ids are assigned.
void create(const meta::Place& p, Definition& d);
// Replaces the stored table by one generated from `after`, copying the rows of the columns both
// have; the identity's sequence and the table's indexes are kept. Metadata is not touched. Without
// `checkRows` the rows are copied without their CHECK constraints being evaluated (WITH NOCHECK).
void rebuild(const meta::Place& p, const meta::TableMeta& before, const meta::TableMeta& after,
             bool checkRows = true);
// Writes one constraint's metadata (PK, UQ, C, D or F) for the table.
void storeConstraint(const meta::Place& p, int tableId, meta::ObjectRow& row);
void storeForeignKey(const meta::Place& p, int tableId, ForeignKeySpec& fk);

} // namespace sqlstandin::tabledef
