#pragma once
// SQL Server's numbering and sizes of types as the catalog views report them (sys.types,
// sys.columns, INFORMATION_SCHEMA.COLUMNS, COLUMNPROPERTY, TYPE_NAME).
#include "engine/SqlTypes.h"

#include <vector>

namespace sqlstandin {

struct TypeFacts {
    QString name; // "nvarchar"
    int systemTypeId = 0;
    int userTypeId = 0;
    int maxLength = 0; // bytes; -1 for (max)
    int precision = 0;
    int scale = 0;
    bool text = false; // has a collation
};

// The facts of a column's type (max_length in bytes: nvarchar(50) is 100).
TypeFacts typeFacts(const TypeSpec& t);
// The system types as sys.types lists them (max_length of the type itself).
const std::vector<TypeFacts>& systemTypes();
// The name of a user_type_id (TYPE_NAME), empty when unknown.
QString typeNameOf(int userTypeId);

// The server's default collation.
inline constexpr const char* DefaultCollation = "SQL_Latin1_General_CP1_CI_AS";

} // namespace sqlstandin
