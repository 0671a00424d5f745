#include "engine/CatalogTypes.h"

namespace sqlstandin {

namespace {

struct Row {
    const char* name;
    TypeId id;
    int systemTypeId;
    int maxLength;
    int precision;
    int scale;
};

const Row Types[] = {
    {"image", TypeId::VarBinary, 34, 16, 0, 0},
    {"text", TypeId::Text, 35, 16, 0, 0},
    {"uniqueidentifier", TypeId::UniqueIdentifier, 36, 16, 0, 0},
    {"date", TypeId::Date, 40, 3, 10, 0},
    {"time", TypeId::Time, 41, 5, 16, 7},
    {"datetime2", TypeId::DateTime2, 42, 8, 27, 7},
    {"tinyint", TypeId::TinyInt, 48, 1, 3, 0},
    {"smallint", TypeId::SmallInt, 52, 2, 5, 0},
    {"int", TypeId::Int, 56, 4, 10, 0},
    {"smalldatetime", TypeId::SmallDateTime, 58, 4, 16, 0},
    {"real", TypeId::Real, 59, 4, 24, 0},
    {"money", TypeId::Money, 60, 8, 19, 4},
    {"datetime", TypeId::DateTime, 61, 8, 23, 3},
    {"float", TypeId::Float, 62, 8, 53, 0},
    {"sql_variant", TypeId::SqlVariant, 98, 8016, 0, 0},
    {"ntext", TypeId::NText, 99, 16, 0, 0},
    {"bit", TypeId::Bit, 104, 1, 1, 0},
    {"decimal", TypeId::Decimal, 106, 17, 38, 38},
    {"numeric", TypeId::Decimal, 108, 17, 38, 38},
    {"smallmoney", TypeId::SmallMoney, 122, 4, 10, 4},
    {"bigint", TypeId::BigInt, 127, 8, 19, 0},
    {"varbinary", TypeId::VarBinary, 165, 8000, 0, 0},
    {"varchar", TypeId::VarChar, 167, 8000, 0, 0},
    {"binary", TypeId::Binary, 173, 8000, 0, 0},
    {"char", TypeId::Char, 175, 8000, 0, 0},
    {"nvarchar", TypeId::NVarChar, 231, 8000, 0, 0},
    {"nchar", TypeId::NChar, 239, 8000, 0, 0},
};

bool isText(TypeId t) {
    return t == TypeId::Char || t == TypeId::VarChar || t == TypeId::Text || t == TypeId::NChar ||
           t == TypeId::NVarChar || t == TypeId::NText;
}

TypeFacts factsOf(const Row& r) {
    return TypeFacts{QLatin1String(r.name), r.systemTypeId, r.systemTypeId, r.maxLength,
                     r.precision,           r.scale,        isText(r.id)};
}

int decimalBytes(int precision) {
    return precision <= 9 ? 5 : precision <= 19 ? 9 : precision <= 28 ? 13 : 17;
}

} // namespace

TypeFacts typeFacts(const TypeSpec& t) {
    if (t.id == TypeId::Null)
        return typeFacts(TypeSpec(TypeId::Int));
    for (const Row& r : Types) {
        // image and numeric share their TypeId with varbinary and decimal: the later row is the usual one
        if (r.id != t.id || r.systemTypeId == 34 || r.systemTypeId == 108)
            continue;
        TypeFacts f = factsOf(r);
        switch (t.id) {
        case TypeId::Char:
        case TypeId::VarChar:
        case TypeId::Binary:
        case TypeId::VarBinary:
            f.maxLength = t.length == TypeSpec::Max ? -1 : t.length;
            break;
        case TypeId::NChar:
        case TypeId::NVarChar:
            f.maxLength = t.length == TypeSpec::Max ? -1 : 2 * t.length;
            break;
        case TypeId::Decimal:
            f.precision = t.precision;
            f.scale = t.scale;
            f.maxLength = decimalBytes(t.precision);
            break;
        case TypeId::DateTime2:
        case TypeId::Time:
            f.scale = t.precision;
            break;
        default:
            break;
        }
        return f;
    }
    return factsOf(Types[std::size(Types) - 2]); // nvarchar
}

const std::vector<TypeFacts>& systemTypes() {
    static const std::vector<TypeFacts> all = [] {
        std::vector<TypeFacts> v;
        for (const Row& r : Types)
            v.push_back(factsOf(r));
        TypeFacts sysname = factsOf(Types[std::size(Types) - 2]);
        sysname.name = QStringLiteral("sysname");
        sysname.userTypeId = 256;
        sysname.maxLength = 256;
        v.push_back(sysname);
        return v;
    }();
    return all;
}

QString typeNameOf(int userTypeId) {
    for (const TypeFacts& f : systemTypes())
        if (f.userTypeId == userTypeId)
            return f.name;
    return {};
}

} // namespace sqlstandin
