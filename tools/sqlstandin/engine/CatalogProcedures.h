#pragma once
// The catalog procedures behind ODBC's catalog functions: sp_tables (SQLTables), sp_columns
// (SQLColumns), sp_pkeys (SQLPrimaryKeys), sp_fkeys (SQLForeignKeys) in CatalogProcedures.cpp,
// sp_statistics (SQLStatistics) and sp_special_columns (SQLSpecialColumns) in
// IndexProcedures.cpp, sp_datatype_info (SQLGetTypeInfo) and sp_server_info in
// ServerInfoProcedures.cpp. Every object of a database is in the dbo schema; the qualifier is the
// current database's name.

namespace sqlstandin {

void registerCatalogProcedures();

namespace catalogproc {
void registerIndexProcedures();
void registerServerInfoProcedures();
} // namespace catalogproc

} // namespace sqlstandin
