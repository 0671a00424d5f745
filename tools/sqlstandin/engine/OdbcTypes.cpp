#include "engine/OdbcTypes.h"

namespace sqlstandin::odbc {

namespace {

// ODBC's type codes.
constexpr int SqlChar = 1, SqlNumeric = 2, SqlDecimal = 3, SqlInteger = 4, SqlSmallInt = 5, SqlFloat = 6,
              SqlReal = 7, SqlDateTime = 9, SqlTimestamp2 = 11, SqlVarChar = 12, SqlTimestamp3 = 93,
              SqlLongVarChar = -1, SqlBinary = -2, SqlVarBinary = -3, SqlLongVarBinary = -4, SqlBigInt = -5,
              SqlTinyInt = -6, SqlBit = -7, SqlWChar = -8, SqlWVarChar = -9, SqlWLongVarChar = -10,
              SqlGuid = -11, SqlVariant = -150;

// The longest character and binary values of the (max) and large-object types.
constexpr qint64 MaxBytes = 2147483647, MaxWideChars = 1073741823;

// A number: precision in digits, scale, radix 10; the old code of the nullable form when it has one.
ColumnType number(const char* name, int type, qint64 precision, qint64 length, QVariant scale, int ssType,
                  int ssNullable, bool nullable) {
    ColumnType c;
    c.typeName = QLatin1String(name);
    c.dataType = c.sqlDataType = type;
    c.precision = precision;
    c.length = length;
    c.scale = std::move(scale);
    c.radix = 10;
    c.ssDataType = nullable ? ssNullable : ssType;
    return c;
}

// A character or binary type: precision in characters (bytes), length and octet length in bytes.
ColumnType chars(const char* name, int type, qint64 precision, qint64 length, int ssType) {
    ColumnType c;
    c.typeName = QLatin1String(name);
    c.dataType = c.sqlDataType = type;
    c.precision = precision;
    c.length = length;
    c.octetLength = length;
    c.ssDataType = ssType;
    return c;
}

// date, time, datetime2: wide text of their literal's length.
ColumnType textualDate(const char* name, qint64 precision, QVariant scale) {
    ColumnType c = chars(name, SqlWVarChar, precision, 2 * precision, 0);
    c.scale = std::move(scale);
    return c;
}

ColumnType dateTime(const char* name, qint64 precision, int scale, int ssType, bool nullable,
                    int odbcVersion) {
    ColumnType c;
    c.typeName = QLatin1String(name);
    c.dataType = odbcVersion >= 3 ? SqlTimestamp3 : SqlTimestamp2;
    c.sqlDataType = SqlDateTime;
    c.dateTimeSub = 3;
    c.precision = precision;
    c.length = 16;
    c.scale = scale;
    c.ssDataType = nullable ? 111 : ssType;
    return c;
}

// Characters of a time(n) or datetime2(n) literal: the seconds' fraction and its point.
int fractionChars(int digits) {
    return digits > 0 ? digits + 1 : 0;
}

qint64 sizeOr(int length, qint64 max) {
    return length == TypeSpec::Max ? max : length;
}

ColumnType baseType(const TypeSpec& t, const QString& base, bool nullable, int odbcVersion) {
    switch (t.id) {
    case TypeId::Bit: {
        ColumnType c = number("bit", SqlBit, 1, 1, QVariant(), 50, 50, nullable);
        c.radix = QVariant();
        return c;
    }
    case TypeId::TinyInt:
        return number("tinyint", SqlTinyInt, 3, 1, 0, 48, 38, nullable);
    case TypeId::SmallInt:
        return number("smallint", SqlSmallInt, 5, 2, 0, 52, 38, nullable);
    case TypeId::Int:
    case TypeId::Null:
        return number("int", SqlInteger, 10, 4, 0, 56, 38, nullable);
    case TypeId::BigInt:
        return number("bigint", SqlBigInt, 19, 8, 0, 63, 38, nullable);
    case TypeId::Decimal:
        return base == u"numeric"
                   ? number("numeric", SqlNumeric, t.precision, t.precision + 2, t.scale, 63, 108, nullable)
                   : number("decimal", SqlDecimal, t.precision, t.precision + 2, t.scale, 55, 106, nullable);
    case TypeId::Money:
        return number("money", SqlDecimal, 19, 21, 4, 60, 110, nullable);
    case TypeId::SmallMoney:
        return number("smallmoney", SqlDecimal, 10, 12, 4, 122, 110, nullable);
    case TypeId::Float:
        return number("float", SqlFloat, 15, 8, QVariant(), 62, 109, nullable);
    case TypeId::Real:
        return number("real", SqlReal, 7, 4, QVariant(), 59, 109, nullable);
    case TypeId::DateTime:
        return dateTime("datetime", 23, 3, 61, nullable, odbcVersion);
    case TypeId::SmallDateTime:
        return dateTime("smalldatetime", 16, 0, 58, nullable, odbcVersion);
    case TypeId::Date:
        return textualDate("date", 10, QVariant());
    case TypeId::Time:
        return textualDate("time", 8 + fractionChars(t.precision), t.precision);
    case TypeId::DateTime2:
        return textualDate("datetime2", 19 + fractionChars(t.precision), t.precision);
    case TypeId::Char:
        return chars("char", SqlChar, t.length, t.length, nullable ? 39 : 47);
    case TypeId::VarChar:
        return chars("varchar", SqlVarChar, sizeOr(t.length, MaxBytes), sizeOr(t.length, MaxBytes), 39);
    case TypeId::Text:
        return chars("text", SqlLongVarChar, MaxBytes, MaxBytes, 35);
    case TypeId::NChar:
        return chars("nchar", SqlWChar, t.length, 2 * qint64(t.length), nullable ? 39 : 47);
    case TypeId::NVarChar:
        if (base == u"sysname")
            return chars("sysname", SqlWVarChar, 128, 256, 39);
        return t.length == TypeSpec::Max ? chars("nvarchar", SqlWVarChar, MaxWideChars, MaxBytes - 1, 39)
                                         : chars("nvarchar", SqlWVarChar, t.length, 2 * qint64(t.length), 39);
    case TypeId::NText:
        return chars("ntext", SqlWLongVarChar, MaxWideChars, MaxBytes - 1, 35);
    case TypeId::Binary:
        return chars("binary", SqlBinary, t.length, t.length, nullable ? 37 : 45);
    case TypeId::VarBinary:
        if (base == u"image")
            return chars("image", SqlLongVarBinary, MaxBytes, MaxBytes, 34);
        return chars("varbinary", SqlVarBinary, sizeOr(t.length, MaxBytes), sizeOr(t.length, MaxBytes), 37);
    case TypeId::UniqueIdentifier: {
        ColumnType c = chars("uniqueidentifier", SqlGuid, 36, 16, 0);
        c.octetLength = QVariant();
        return c;
    }
    case TypeId::SqlVariant: {
        ColumnType c = chars("sql_variant", SqlVariant, 8000, 8000, 39);
        c.scale = 0;
        c.radix = 10;
        return c;
    }
    }
    return number("int", SqlInteger, 10, 4, 0, 56, 38, nullable);
}

// Literal prefix and suffix of the character, date and binary types.
constexpr const char* Quote = "'";
constexpr const char* NQuote = "N'";
constexpr const char* Hex = "0x";

} // namespace

ColumnType describeColumn(const TypeSpec& type, const QString& declaredType, bool identity, bool nullable,
                          int odbcVersion) {
    const QString base = declaredType.section(u'(', 0, 0).trimmed().toLower();
    ColumnType c = baseType(type, base, nullable, odbcVersion);
    if (identity)
        c.typeName += QStringLiteral(" identity");
    return c;
}

int dataTypeFor(int odbc3Type, int odbcVersion) {
    return odbc3Type == SqlTimestamp3 && odbcVersion < 3 ? SqlTimestamp2 : odbc3Type;
}

const std::vector<TypeInfoRow>& typeInfoRows() {
    // name, type, precision, prefix, suffix, create params, nullable, searchable, unsigned, money,
    // auto increment, min scale, max scale, SQL type, datetime sub, radix, usertype
    static const std::vector<TypeInfoRow> rows = {
        {"sql_variant", SqlVariant, 8000, nullptr, nullptr, nullptr, 1, 2, -1, 0, -1, 0, 0, SqlVariant, -1,
         10, 0},
        {"uniqueidentifier", SqlGuid, 36, Quote, Quote, nullptr, 1, 2, -1, 0, -1, -1, -1, SqlGuid, -1, -1, 0},
        {"ntext", SqlWLongVarChar, MaxWideChars, NQuote, Quote, nullptr, 1, 1, -1, 0, -1, -1, -1,
         SqlWLongVarChar, -1, -1, 0},
        {"nvarchar", SqlWVarChar, 4000, NQuote, Quote, "max length", 1, 3, -1, 0, -1, -1, -1, SqlWVarChar, -1,
         -1, 0},
        {"sysname", SqlWVarChar, 128, NQuote, Quote, nullptr, 0, 3, -1, 0, -1, -1, -1, SqlWVarChar, -1, -1,
         18},
        {"date", SqlWVarChar, 10, Quote, Quote, nullptr, 1, 3, -1, 0, -1, -1, -1, SqlWVarChar, -1, -1, 0},
        {"time", SqlWVarChar, 16, Quote, Quote, "scale", 1, 3, -1, 0, -1, 0, 7, SqlWVarChar, -1, -1, 0},
        {"datetime2", SqlWVarChar, 27, Quote, Quote, "scale", 1, 3, -1, 0, -1, 0, 7, SqlWVarChar, -1, -1, 0},
        {"nchar", SqlWChar, 4000, NQuote, Quote, "length", 1, 3, -1, 0, -1, -1, -1, SqlWChar, -1, -1, 0},
        {"bit", SqlBit, 1, nullptr, nullptr, nullptr, 1, 2, -1, 0, -1, 0, 0, SqlBit, -1, -1, 16},
        {"tinyint", SqlTinyInt, 3, nullptr, nullptr, nullptr, 1, 2, 1, 0, 0, 0, 0, SqlTinyInt, -1, 10, 5},
        {"tinyint identity", SqlTinyInt, 3, nullptr, nullptr, nullptr, 0, 2, 1, 0, 1, 0, 0, SqlTinyInt, -1,
         10, 5},
        {"bigint", SqlBigInt, 19, nullptr, nullptr, nullptr, 1, 2, 0, 0, 0, 0, 0, SqlBigInt, -1, 10, 0},
        {"bigint identity", SqlBigInt, 19, nullptr, nullptr, nullptr, 0, 2, 0, 0, 1, 0, 0, SqlBigInt, -1, 10,
         0},
        {"image", SqlLongVarBinary, MaxBytes, Hex, nullptr, nullptr, 1, 0, -1, 0, -1, -1, -1,
         SqlLongVarBinary, -1, -1, 20},
        {"varbinary", SqlVarBinary, 8000, Hex, nullptr, "max length", 1, 2, -1, 0, -1, -1, -1, SqlVarBinary,
         -1, -1, 4},
        {"binary", SqlBinary, 8000, Hex, nullptr, "length", 1, 2, -1, 0, -1, -1, -1, SqlBinary, -1, -1, 3},
        {"text", SqlLongVarChar, MaxBytes, Quote, Quote, nullptr, 1, 1, -1, 0, -1, -1, -1, SqlLongVarChar, -1,
         -1, 19},
        {"char", SqlChar, 8000, Quote, Quote, "length", 1, 3, -1, 0, -1, -1, -1, SqlChar, -1, -1, 1},
        {"numeric", SqlNumeric, 38, nullptr, nullptr, "precision,scale", 1, 2, 0, 0, 0, 0, 38, SqlNumeric, -1,
         10, 10},
        {"numeric() identity", SqlNumeric, 38, nullptr, nullptr, "precision", 0, 2, 0, 0, 1, 0, 0, SqlNumeric,
         -1, 10, 10},
        {"decimal", SqlDecimal, 38, nullptr, nullptr, "precision,scale", 1, 2, 0, 0, 0, 0, 38, SqlDecimal, -1,
         10, 24},
        {"money", SqlDecimal, 19, "$", nullptr, nullptr, 1, 2, 0, 1, 0, 4, 4, SqlDecimal, -1, 10, 11},
        {"smallmoney", SqlDecimal, 10, "$", nullptr, nullptr, 1, 2, 0, 1, 0, 4, 4, SqlDecimal, -1, 10, 21},
        {"decimal() identity", SqlDecimal, 38, nullptr, nullptr, "precision", 0, 2, 0, 0, 1, 0, 0, SqlDecimal,
         -1, 10, 24},
        {"int", SqlInteger, 10, nullptr, nullptr, nullptr, 1, 2, 0, 0, 0, 0, 0, SqlInteger, -1, 10, 7},
        {"int identity", SqlInteger, 10, nullptr, nullptr, nullptr, 0, 2, 0, 0, 1, 0, 0, SqlInteger, -1, 10,
         7},
        {"smallint", SqlSmallInt, 5, nullptr, nullptr, nullptr, 1, 2, 0, 0, 0, 0, 0, SqlSmallInt, -1, 10, 6},
        {"smallint identity", SqlSmallInt, 5, nullptr, nullptr, nullptr, 0, 2, 0, 0, 1, 0, 0, SqlSmallInt, -1,
         10, 6},
        {"float", SqlFloat, 53, nullptr, nullptr, nullptr, 1, 2, 0, 0, 0, -1, -1, SqlFloat, -1, 2, 8},
        {"real", SqlReal, 24, nullptr, nullptr, nullptr, 1, 2, 0, 0, 0, -1, -1, SqlReal, -1, 2, 23},
        {"varchar", SqlVarChar, 8000, Quote, Quote, "max length", 1, 3, -1, 0, -1, -1, -1, SqlVarChar, -1, -1,
         2},
        {"datetime", SqlTimestamp3, 23, Quote, Quote, nullptr, 1, 3, -1, 0, -1, 3, 3, SqlDateTime, 3, -1, 12},
        {"smalldatetime", SqlTimestamp3, 16, Quote, Quote, nullptr, 1, 3, -1, 0, -1, 0, 0, SqlDateTime, 3, -1,
         22},
    };
    return rows;
}

} // namespace sqlstandin::odbc
