#pragma once
// The catalog of objects inside databases: name resolution (tables, views, temp tables, table
// variables, catalog views of any database, table-valued functions), the schema statements
// (CREATE/ALTER/DROP of tables, indexes, views, procedures, triggers; TRUNCATE), the metadata the
// engine keeps beside the data (identity seeds, computed columns, foreign keys and whether they
// are checked, triggers and whether they are enabled, procedure and view definitions) and the
// session functions over them (OBJECT_ID, OBJECT_NAME, OBJECTPROPERTY, COLUMNPROPERTY, DB_ID,
// DB_NAME, SCHEMA_NAME, IDENT_CURRENT...).
#include "engine/Execution.h"

#include <optional>

struct sqlite3;

namespace sqlstandin {

// The table of this name, or SqlError 208 ("Invalid object name '%1'.") naming it as written.
// Catalog views (sys.*, INFORMATION_SCHEMA.*, the old sysdatabases/sysaltfiles/sysobjects...) are
// materialized for the database the name says (current one when none) into a session temp table
// that is filled anew for each statement that reads it.
TableInfo resolveTable(ExecutionContext& ctx, const ast::ObjectName& name);
std::optional<TableInfo> findTable(ExecutionContext& ctx, const ast::ObjectName& name);

// A table-valued function in FROM (fn_trace_gettable...) evaluated with these argument values and
// materialized into a session temp table; SqlError 208/4121 for unknown functions.
TableInfo resolveTableFunction(ExecutionContext& ctx, const ast::ObjectName& name, const std::vector<SqlValue>& args);

// CREATE/ALTER/DROP TABLE, INDEX, VIEW, PROCEDURE, TRIGGER and TRUNCATE TABLE.
void executeSchemaStatement(ExecutionContext& ctx, const ast::Stmt& statement);

// A table variable's backing table (DECLARE @t TABLE) and its removal at the end of its scope.
TableInfo createTableVariable(ExecutionContext& ctx, const ast::VariableDecl& declaration);
void dropTableVariable(ExecutionContext& ctx, const TableInfo& table);

// A user procedure: its parameters and definition text, or nullopt.
struct ProcedureDefinition {
    QString database, schema, name;
    int objectId = 0;
    QString definition; // CREATE PROCEDURE text; the interpreter parses it (and may cache by objectId+version)
    int version = 0;    // changes with every ALTER
};
std::optional<ProcedureDefinition> findProcedure(ExecutionContext& ctx, const ast::ObjectName& name);

// Identity: the next value is decided by the storage; these keep SQL Server's seed semantics for
// DBCC CHECKIDENT and TRUNCATE and answer sys.identity_columns.last_value.
std::optional<qint64> identityLastValue(Session& session, const TableInfo& table);
void reseedIdentity(Session& session, const TableInfo& table, std::optional<qint64> newSeed);

// Registers OBJECT_ID and the other catalog functions on the session's connection.
void registerCatalogFunctions(Session& session, sqlite3* db);

} // namespace sqlstandin
