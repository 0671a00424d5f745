#pragma once
// What the ODBC catalog procedures (sp_tables, sp_columns, sp_pkeys, sp_fkeys, sp_statistics,
// sp_special_columns, sp_datatype_info, sp_server_info) share: their parameters, the checks of
// a qualifier and an owner, name patterns, and sending a result.
#include "ResultSet.h"
#include "engine/Metadata.h"
#include "engine/SystemProcedures.h"

namespace sqlstandin::catalogproc {

ProcParameter required(const char* name, TypeSpec type);
ProcParameter optional(const char* name, TypeSpec type, SqlValue defaultValue = {});
TypeSpec sysname();
TypeSpec nvarchar(int length);

// The argument's text; a null QString for NULL.
QString text(const ProcCall& call, std::size_t index);
// The argument as an integer, `fallback` for NULL.
qint64 number(const ProcCall& call, std::size_t index, qint64 fallback);

// 15250 unless the qualifier is empty (NULL) or names the current database.
void checkQualifier(const ProcCall& call, const QString& qualifier);
// Whether the owner (NULL: any) lets the dbo schema through, as a LIKE pattern when `pattern`.
bool ownerMatches(const QString& owner, bool pattern = true);
// LIKE with the ODBC search escape '\' when `pattern`, else equality (letter case ignored).
bool nameMatches(const QString& name, const QString& pattern, bool usePattern);

// The current database with its metadata.
meta::Place currentPlace(ProcCall& call);
// The object a procedure's @objname names ('db.schema.name', '#temp' in tempdb) and the database
// it is in; 15009 when there is none.
struct NamedObject {
    meta::Place place;
    meta::ObjectRow object;
};
NamedObject namedObject(ProcCall& call, const QString& objname);
// The user tables of the current database, in object order.
std::vector<meta::TableMeta> userTables(const meta::Place& place);

// Sends a result as a SELECT inside a procedure does.
void sendResult(ProcCall& call, const ResultSet& rs);

// Sorts rows by the given columns, text compared as the server's collation does, nulls first.
void sortRows(std::vector<Row>& rows, const std::vector<int>& columns);

QVariant nullable(int value); // null for -1

} // namespace sqlstandin::catalogproc
