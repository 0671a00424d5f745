#pragma once
// How ODBC's catalog functions see the server's types: the type columns of sp_columns and
// sp_special_columns, and the rows of sp_datatype_info (SQLGetTypeInfo). The date and time types
// other than datetime/smalldatetime are described as wide character types (SQL_WVARCHAR), as
// SQL Server does for clients of the catalog procedures.
#include "engine/SqlTypes.h"

#include <QVariant>
#include <vector>

namespace sqlstandin::odbc {

// The ODBC description of a column's type.
struct ColumnType {
    QString typeName; // "int identity", "numeric", "sysname"
    int dataType = 0; // SQL_INTEGER 4, SQL_WVARCHAR -9, SQL_TYPE_TIMESTAMP 93 (ODBC 3) or 11 (ODBC 2)...
    qint64 precision = 0;
    qint64 length = 0;   // bytes the value takes on transfer
    QVariant scale;      // null where the type has none
    QVariant radix;      // 10 for the numbers, null otherwise
    int sqlDataType = 0; // SQL_DATETIME 9 for datetime and smalldatetime, else dataType
    QVariant dateTimeSub;
    QVariant octetLength; // character and binary types only
    int ssDataType = 0;   // the old type code of the column (nullable forms of the fixed types)
};

// `declaredType` is the type as the column was declared ("numeric(9,2)", "sysname"): it tells
// numeric from decimal and sysname from nvarchar(128).
ColumnType describeColumn(const TypeSpec& type, const QString& declaredType, bool identity, bool nullable,
                          int odbcVersion);

// One row of sp_datatype_info.
struct TypeInfoRow {
    const char* typeName;
    int dataType; // ODBC 3 code
    qint64 precision;
    const char* literalPrefix;
    const char* literalSuffix;
    const char* createParams;
    int nullable;
    int searchable;
    int unsignedAttribute; // -1: null
    int money;
    int autoIncrement; // -1: null
    int minimumScale;  // -1: null
    int maximumScale;  // -1: null
    int sqlDataType;
    int dateTimeSub; // -1: null
    int radix;       // -1: null
    int userType;
};

// The types of this server in SQLGetTypeInfo's order (by DATA_TYPE, the closest match first).
const std::vector<TypeInfoRow>& typeInfoRows();
// The DATA_TYPE of a row for this ODBC version (datetime types are 11 for ODBC 2).
int dataTypeFor(int odbc3Type, int odbcVersion);

} // namespace sqlstandin::odbc
