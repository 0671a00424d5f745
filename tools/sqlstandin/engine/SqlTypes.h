#pragma once
// SQL Server's scalar types and values as the T-SQL engine holds them: a declared type
// (TypeSpec), a typed value (SqlValue), the conversions between them (CAST/CONVERT with styles,
// assignment to a declared variable), data type precedence, arithmetic, comparison under the
// default collation (case and trailing blanks ignored) and LIKE.
//
// Representation of a value:
//   null                      : QVariant() (any type may be null)
//   bit, tinyint .. bigint    : qint64
//   decimal/numeric, money,
//   smallmoney                : QString, the exact decimal text at the type's scale (money: 4)
//   float, real               : double
//   datetime, smalldatetime,
//   date, time, datetime2     : QDateTime (date: time 00:00; time: date 1900-01-01)
//   char .. nvarchar, text    : QString
//   binary, varbinary         : QByteArray
//   uniqueidentifier          : QString, upper-case canonical form
//   sql_variant               : the value of its base type; SqlValue::baseType() tells which
//
// In SQLite (the storage of tables) datetime values are text "yyyy-MM-dd HH:mm:ss.zzz", bit and
// integers INTEGER, float REAL, decimal/money REAL while a double holds the value exactly (15
// significant digits) and marked text beyond (see WideMark in Decimal.h), text TEXT, binary BLOB,
// uniqueidentifier TEXT.
// fromStorage()/toStorage() convert between that form and SqlValue.
//
// Failures throw SqlError with SQL Server's number, severity and wording (245, 241, 8114, 8115,
// 8134, 220, 232, 8152...).
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <optional>

namespace sqlstandin {

enum class TypeId {
    Null, // the type of an untyped NULL literal; converts to anything
    Bit,
    TinyInt,
    SmallInt,
    Int,
    BigInt,
    Decimal, // also numeric
    SmallMoney,
    Money,
    Real,
    Float,
    SmallDateTime,
    DateTime,
    DateTime2,
    Date,
    Time,
    Char,
    VarChar,
    Text,
    NChar,
    NVarChar,
    NText,
    Binary,
    VarBinary,
    UniqueIdentifier,
    SqlVariant,
};

struct TypeSpec {
    TypeId id = TypeId::Null;
    int length = 0;    // char/varchar/nchar/nvarchar/binary/varbinary: characters or bytes; Max for (MAX)
    int precision = 0; // decimal/numeric (1..38), datetime2/time fractional digits
    int scale = 0;     // decimal/numeric

    static constexpr int Max = -1;

    TypeSpec() = default;
    explicit TypeSpec(TypeId t, int len = 0, int prec = 0, int sc = 0)
        : id(t), length(len), precision(prec), scale(sc) {}

    // From a type name with its arguments as written in T-SQL ("varchar", {"10"}; "decimal",
    // {"18","2"}; "nvarchar", {"max"}). Unknown name: 2715-style SqlError ("Column, parameter, or
    // variable #n: Cannot find data type x.") is thrown by the caller; this returns nullopt.
    // Defaults as SQL Server applies them: char/varchar/nchar/nvarchar/binary without a length are
    // 1 in a declaration and 30 in CAST/CONVERT (forCast), decimal without arguments is (18,0).
    static std::optional<TypeSpec> fromName(const QString& name, const QStringList& args,
                                            bool forCast = false);
    // From the text toString() gives ("decimal(18,2)", "nvarchar(max)", "null"); nullopt when it is not a
    // type. A string type without a length gets the CAST default (30).
    static std::optional<TypeSpec> parse(const QString& text);

    QString toString() const; // "varchar(10)", "nvarchar(max)", "decimal(18,2)", "int"
    bool isNull() const { return id == TypeId::Null; }
    bool isString() const;       // char, varchar, text, nchar, nvarchar, ntext
    bool isUnicode() const;      // nchar, nvarchar, ntext
    bool isExactNumeric() const; // bit .. bigint, decimal, money
    bool isInteger() const;      // bit, tinyint, smallint, int, bigint
    bool isNumeric() const;      // exact or approximate (real, float)
    bool isDateTime() const;     // smalldatetime, datetime, datetime2, date, time
    bool isBinary() const;
    bool operator==(const TypeSpec& o) const = default;
};

// Data type precedence (higher wins in an expression of two types), as SQL Server documents it.
int typePrecedence(TypeId t);
// The type of `a op b` for + - * / % (decimal precision/scale by SQL Server's rules, string + string
// gives the concatenation's type, datetime +/- number gives datetime). Throws 402 ("The data types
// %1 and %2 are incompatible in the %3 operator.") where SQL Server does.
TypeSpec binaryResultType(char op, const TypeSpec& a, const TypeSpec& b);
// The common type of CASE branches, COALESCE/ISNULL arguments, UNION columns.
TypeSpec commonType(const TypeSpec& a, const TypeSpec& b);

class SqlValue {
public:
    SqlValue() = default; // untyped NULL
    SqlValue(TypeSpec type, QVariant value) : FType(type), FValue(std::move(value)) {}

    static SqlValue null(TypeSpec type = {}) { return SqlValue(type, QVariant()); }
    static SqlValue ofInt(qint64 v, TypeId t = TypeId::Int) { return SqlValue(TypeSpec(t), QVariant(v)); }
    static SqlValue ofFloat(double v) { return SqlValue(TypeSpec(TypeId::Float), QVariant(v)); }
    static SqlValue ofString(const QString& s,
                             bool unicode = true); // n/varchar sized to the text (1 when empty)
    static SqlValue ofDateTime(const QDateTime& d) {
        return SqlValue(TypeSpec(TypeId::DateTime), QVariant(d));
    }

    const TypeSpec& type() const { return FType; }
    // For sql_variant the type of the value held; otherwise type().
    TypeSpec baseType() const { return FBase ? *FBase : FType; }
    const QVariant& value() const { return FValue; }
    bool isNull() const { return FValue.isNull(); }

    qint64 toInt() const;    // the value converted to bigint (throws on failure)
    double toDouble() const; // converted to float
    QString toText() const;  // as CAST(x AS nvarchar(max)) gives it; null gives ""
    bool isTrue() const;     // for bit-valued results of predicates

    // Wraps the value as sql_variant (keeps its base type).
    SqlValue asVariant() const;

private:
    TypeSpec FType;
    QVariant FValue;
    std::optional<TypeSpec> FBase; // sql_variant only
};

// CAST/CONVERT: converts to `target` with the CONVERT style (-1: none given). Throws SqlError on
// failure (245 conversion failed, 241 date, 8114 to numeric, 8115 overflow, 529 explicit conversion
// not allowed...). A string longer than a fixed target length is cut (CAST cuts silently).
SqlValue convertValue(const SqlValue& v, const TypeSpec& target, int style = -1);
// TRY_CAST/TRY_CONVERT: null instead of a conversion failure.
SqlValue tryConvertValue(const SqlValue& v, const TypeSpec& target, int style = -1);
// Assignment to a declared variable or parameter (SET @v = x, SELECT @v = x): implicit conversion
// (error 257 where SQL Server allows no implicit conversion), strings cut to the declared length.
SqlValue assignValue(const SqlValue& v, const TypeSpec& target);
// Storing into a table column: as assignValue, but a string or binary value that does not fit
// raises 8152 ("String or binary data would be truncated.").
SqlValue storeValue(const SqlValue& v, const TypeSpec& target);

// Arithmetic with SQL Server's implicit conversions: op is one of + - * / % & | ^.
// NULL in, NULL out. Errors: 8134 divide by zero, 8115 overflow, 245 conversion, 402 types.
SqlValue arithmetic(char op, const SqlValue& a, const SqlValue& b);
SqlValue negate(const SqlValue& v);

// Comparison under the default collation (case-insensitive, trailing blanks ignored) after the
// implicit conversion to the type of higher precedence. nullopt when either side is NULL.
std::optional<int> compareValues(const SqlValue& a, const SqlValue& b);
// Text comparison as the default collation does it (used for sorting and the SQLite collation).
int compareText(QStringView a, QStringView b);

// LIKE with %, _, [a-z], [^...] and the escape character (QChar() for none); case-insensitive,
// trailing blanks of the value are significant only as SQL Server treats them.
// Trailing blanks of the value are ignored for non-Unicode values and significant for Unicode ones.
bool likeMatch(const QString& value, const QString& pattern, QChar escape = QChar(), bool unicode = false);

// Between the engine's values and SQLite's storage form.
SqlValue fromStorage(const QVariant& stored, const TypeSpec& declared);
QVariant toStorage(const SqlValue& v);

// Datetime text as SQL Server reads it from a string ('yyyymmdd', 'yyyy-mm-dd hh:mi:ss[.mmm]',
// 'mm/dd/yyyy', 'Mon dd yyyy hh:miAM', ISO 8601 with T); nullopt when it is not a date.
// With a CONVERT style (1/101 mdy, 3/103 dmy, 102/112/120/121/126 ymd...) the order it names.
// QDateTime values of the engine are in Qt::UTC so that no local time zone shifts them.
std::optional<QDateTime> parseDateTime(const QString& text, int style = -1);

} // namespace sqlstandin
