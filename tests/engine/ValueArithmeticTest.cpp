// Result types, arithmetic, comparison and LIKE as SQL Server defines them.
#include "ValueTestSupport.h"

using namespace sqlstandin;
using namespace sqlstandin::testing;

namespace {

// Without a length, varchar gets 1; the third argument switches the default to 30. numeric becomes
// decimal(18,0) and float(24) becomes real. An unknown name gives an empty optional rather than an
// error. A length over 8000 (or 4000 for nchar) gives 131, precision 39 gives 2750 and a zero
// length gives 1001.
TEST(TypeNames, DefaultsAndLimits) {
    EXPECT_EQ(TypeSpec::fromName(QStringLiteral("varchar"), {}), TypeSpec(TypeId::VarChar, 1));
    EXPECT_EQ(TypeSpec::fromName(QStringLiteral("VARCHAR"), {}, true), TypeSpec(TypeId::VarChar, 30));
    EXPECT_EQ(TypeSpec::fromName(QStringLiteral("numeric"), {}), TypeSpec(TypeId::Decimal, 0, 18, 0));
    EXPECT_EQ(TypeSpec::fromName(QStringLiteral("float"), {QStringLiteral("24")}), TypeSpec(TypeId::Real));
    EXPECT_EQ(TypeSpec::fromName(QStringLiteral("nvarchar"), {QStringLiteral("MAX")})->toString(),
              QStringLiteral("nvarchar(max)"));
    EXPECT_EQ(TypeSpec::fromName(QStringLiteral("sysname"), {}), TypeSpec(TypeId::NVarChar, 128));
    EXPECT_FALSE(TypeSpec::fromName(QStringLiteral("varchr"), {}).has_value());
    EXPECT_EQ(
        failureOf([] { TypeSpec::fromName(QStringLiteral("varchar"), {QStringLiteral("9000")}); }).number,
        131);
    EXPECT_EQ(failureOf([] { TypeSpec::fromName(QStringLiteral("nchar"), {QStringLiteral("4001")}); }).number,
              131);
    EXPECT_EQ(failureOf([] { TypeSpec::fromName(QStringLiteral("decimal"), {QStringLiteral("39")}); }).number,
              2750);
    EXPECT_EQ(failureOf([] { TypeSpec::fromName(QStringLiteral("varchar"), {QStringLiteral("0")}); }).number,
              1001);
    // Each listed name must print back unchanged, including the max lengths and the scale of
    // datetime2.
    for (const char* t : {"int", "decimal(18,2)", "varchar(10)", "nvarchar(max)", "datetime2(3)",
                          "varbinary(max)", "char(1)", "uniqueidentifier", "sql_variant", "money"})
        EXPECT_EQ(type(t).toString(), QString::fromLatin1(t));
}

struct ResultTypeCase {
    char op;
    const char* a;
    const char* b;
    const char* expected;
};

// Mixed types take the one with higher precedence, so int + varchar is int. For decimal addition,
// the scale is the larger scale and the precision adds one digit: (5,2) + (7,4) has scale 4,
// max(3,3) = 3 integer digits, plus 1, giving (8,4). For multiplication, (5,2) * (5,2) gives
// precision 5 + 5 + 1 = 11 and scale 4.
TEST(ResultTypes, FollowPrecedenceAndDecimalRules) {
    const ResultTypeCase cases[] = {
        {'+', "int", "smallint", "int"},
        {'+', "tinyint", "tinyint", "tinyint"},
        {'*', "int", "bigint", "bigint"},
        {'+', "int", "varchar(10)", "int"},
        {'+', "decimal(2,1)", "int", "decimal(12,1)"},
        {'+', "decimal(5,2)", "decimal(7,4)", "decimal(8,4)"},
        {'-', "decimal(5,2)", "decimal(5,2)", "decimal(6,2)"},
        {'*', "decimal(5,2)", "decimal(5,2)", "decimal(11,4)"},
        {'/', "decimal(10,2)", "decimal(10,2)", "decimal(23,13)"},
        {'/', "int", "decimal(2,1)", "decimal(17,6)"},
        {'%', "decimal(5,2)", "decimal(7,4)", "decimal(7,4)"},
        {'*', "decimal(38,10)", "decimal(38,10)", "decimal(38,6)"},
        {'/', "decimal(38,10)", "decimal(38,10)", "decimal(38,6)"},
        {'*', "decimal(20,10)", "decimal(20,10)", "decimal(38,17)"},
        {'*', "money", "int", "money"},
        {'+', "money", "decimal(5,2)", "decimal(20,4)"},
        {'+', "money", "float", "float"},
        {'+', "real", "int", "real"},
        {'+', "varchar(10)", "varchar(5)", "varchar(15)"},
        {'+', "varchar(10)", "nvarchar(5)", "nvarchar(15)"},
        {'+', "char(2)", "char(3)", "char(5)"},
        {'+', "varchar(6000)", "varchar(6000)", "varchar(8000)"},
        {'+', "nvarchar(max)", "varchar(10)", "nvarchar(max)"},
        {'+', "datetime", "int", "datetime"},
        {'-', "datetime", "datetime", "datetime"},
        {'+', "smalldatetime", "float", "smalldatetime"},
        {'&', "int", "tinyint", "int"},
    };
    for (const ResultTypeCase& c : cases)
        EXPECT_EQ(binaryResultType(c.op, type(c.a), type(c.b)).toString(), QString::fromLatin1(c.expected))
            << c.a << " " << c.op << " " << c.b;
}

struct TypeErrorCase {
    char op;
    const char* a;
    const char* b;
    int number;
    const char* text;
};

// Number 402 is for type pairs that cannot combine at all, and 8117 for a type that has no such
// operator. The message names the operator in words, except the bitwise '&'.
TEST(ResultTypes, IncompatibleOperandsAreRefused) {
    const TypeErrorCase cases[] = {
        {'+', "date", "int", 402, "The data types date and int are incompatible in the add operator."},
        {'%', "float", "int", 402, "The data types float and int are incompatible in the modulo operator."},
        {'+', "text", "varchar(10)", 402,
         "The data types text and varchar are incompatible in the add operator."},
        {'&', "decimal(5,2)", "int", 402,
         "The data types decimal and int are incompatible in the '&' operator."},
        {'-', "varchar(10)", "varchar(10)", 8117,
         "Operand data type varchar is invalid for subtract operator."},
        {'*', "datetime", "int", 8117, "Operand data type datetime is invalid for multiply operator."},
        {'-', "date", "date", 8117, "Operand data type date is invalid for subtract operator."},
        {'+', "bit", "bit", 8117, "Operand data type bit is invalid for add operator."},
        {'+', "uniqueidentifier", "int", 402,
         "The data types uniqueidentifier and int are incompatible in the add operator."},
    };
    for (const TypeErrorCase& c : cases) {
        const Failure f = failureOf([&] { binaryResultType(c.op, type(c.a), type(c.b)); });
        EXPECT_EQ(f.number, c.number) << c.a << " " << c.op << " " << c.b;
        EXPECT_EQ(f.text, QString::fromUtf8(c.text));
    }
}

// int + decimal(5,2) gives max(10,3) = 10 integer digits and scale 2, so (12,2). char and varchar
// give varchar of the longer length, and a default TypeSpec yields the other type.
TEST(ResultTypes, CommonTypeOfBranches) {
    EXPECT_EQ(commonType(type("int"), type("decimal(5,2)")).toString(), QStringLiteral("decimal(12,2)"));
    EXPECT_EQ(commonType(type("varchar(5)"), type("nvarchar(3)")).toString(), QStringLiteral("nvarchar(5)"));
    EXPECT_EQ(commonType(type("char(5)"), type("varchar(3)")).toString(), QStringLiteral("varchar(5)"));
    EXPECT_EQ(commonType(type("int"), type("varchar(10)")).toString(), QStringLiteral("int"));
    EXPECT_EQ(commonType(type("date"), type("datetime")).toString(), QStringLiteral("datetime"));
    EXPECT_EQ(commonType(TypeSpec(), type("money")).toString(), QStringLiteral("money"));
}

struct ArithmeticCase {
    char op;
    SqlValue a;
    SqlValue b;
    QVariant expected;
};

// Integer division and % truncate toward zero, taking the dividend's sign. '1' converts to int, so
// the sum is 2. decimal(5,1) / int has scale max(6, 1 + 10 + 1) = 12, hence twelve 3s; (10,2) /
// (10,2) has scale 13.
TEST(Arithmetic, ComputesAsSqlServer) {
    const ArithmeticCase cases[] = {
        {'/', val("int", 7), val("int", 2), qint64(3)},
        {'/', val("int", -7), val("int", 2), qint64(-3)},
        {'%', val("int", -7), val("int", 3), qint64(-1)},
        {'+', str("1"), val("int", 1), qint64(2)},
        {'*', val("money", 2.5), val("int", 3), 7.5},
        {'/', val("decimal(5,1)", 1.0), val("int", 3), 0.333333333333},
        {'/', val("decimal(10,2)", 1.0), val("decimal(10,2)", 3.0), 0.3333333333333},
        {'+', val("decimal(3,2)", 0.1), val("decimal(3,2)", 0.2), 0.3},
        {'/', val("float", 1.0), val("int", 4), 0.25},
        {'&', val("int", 5), val("int", 3), qint64(1)},
        {'|', val("int", 5), val("int", 3), qint64(7)},
        {'^', val("int", 5), val("int", 3), qint64(6)},
        {'+', str("ab"), str("cd"), QStringLiteral("abcd")},
    };
    for (const ArithmeticCase& c : cases) {
        const SqlValue r = arithmetic(c.op, c.a, c.b);
        if (c.expected.typeId() == QMetaType::Double)
            EXPECT_DOUBLE_EQ(r.value().toDouble(), c.expected.toDouble()) << c.op;
        else
            EXPECT_EQ(r.value(), c.expected) << c.op;
    }
}

// Numbers count as days: subtracting 0.5 moves 10:00 back to 22:00 on the day before. datetime
// minus datetime is the difference added to the base date, here one day and one hour. The string
// converts to the base date plus one day, so it adds one day.
TEST(Arithmetic, DatetimePlusNumberAddsDays) {
    const SqlValue d = val("datetime", "2024-01-05 10:00:00.000");
    EXPECT_EQ(arithmetic('+', d, val("int", 1)).value().toDateTime(), dt("2024-01-06 10:00:00.000"));
    EXPECT_EQ(arithmetic('-', d, val("float", 0.5)).value().toDateTime(), dt("2024-01-04 22:00:00.000"));
    EXPECT_EQ(arithmetic('-', d, val("datetime", "2024-01-04 09:00:00.000")).value().toDateTime(),
              dt("1900-01-02 01:00:00.000"));
    EXPECT_EQ(arithmetic('+', d, str("1900-01-02")).value().toDateTime(), dt("2024-01-06 10:00:00.000"));
}

// A null operand gives a null result that still carries the result type, int here.
TEST(Arithmetic, NullInNullOut) {
    const SqlValue r = arithmetic('+', SqlValue::null(type("int")), val("int", 1));
    EXPECT_TRUE(r.isNull());
    EXPECT_EQ(r.type(), type("int"));
}

// Division by zero is error 8134 for every numeric type, float included. int, bigint and numeric
// overflow give 8115, while tinyint gives 220 with the value. '1.5' is not an integer literal, so
// it fails conversion with 245 like 'a'.
TEST(Arithmetic, Errors) {
    struct Case {
        char op;
        SqlValue a;
        SqlValue b;
        int number;
        const char* text;
    };
    const Case cases[] = {
        {'/', val("int", 1), val("int", 0), 8134, "Divide by zero error encountered."},
        {'%', val("int", 1), val("int", 0), 8134, "Divide by zero error encountered."},
        {'/', val("decimal(5,2)", 1.0), val("decimal(5,2)", 0.0), 8134, "Divide by zero error encountered."},
        {'/', val("float", 1.0), val("float", 0.0), 8134, "Divide by zero error encountered."},
        {'+', val("int", 2147483647), val("int", 1), 8115,
         "Arithmetic overflow error converting expression to data type int."},
        {'*', val("bigint", 9223372036854775807LL), val("int", 2), 8115,
         "Arithmetic overflow error converting expression to data type bigint."},
        {'+', val("tinyint", 200), val("tinyint", 100), 220,
         "Arithmetic overflow error for data type tinyint, value = 300."},
        {'+', str("a"), val("int", 1), 245,
         "Conversion failed when converting the varchar value 'a' to data type int."},
        {'+', str("1.5"), val("int", 1), 245,
         "Conversion failed when converting the varchar value '1.5' to data type int."},
        {'*', val("decimal(38,0)", 1e37), val("decimal(38,0)", 1e37), 8115,
         "Arithmetic overflow error converting expression to data type numeric."},
    };
    for (const Case& c : cases) {
        const Failure f = failureOf([&] { arithmetic(c.op, c.a, c.b); });
        EXPECT_EQ(f.number, c.number) << c.text;
        EXPECT_EQ(f.text, QString::fromUtf8(c.text));
    }
    // -2147483648 has no positive int counterpart, so negating it overflows; varchar cannot be
    // negated at all.
    EXPECT_EQ(failureOf([] { negate(val("int", -2147483648LL)); }).number, 8115);
    EXPECT_EQ(failureOf([] { negate(str("5")); }).text,
              QStringLiteral("Operand data type varchar is invalid for minus operator."));
    EXPECT_EQ(negate(val("decimal(5,2)", 1.5)).value().toDouble(), -1.5);
}

// Text compares case-insensitively, ignoring trailing blanks but not accents. 2^53 + 1 and 2^53
// must differ, which rules out comparing bigints through double. date compares as midnight, so it
// is earlier than 10:00 the same day. A null operand gives an empty optional. 'x' against an int
// fails conversion (245), and date against int is a type clash (206).
TEST(Comparison, DefaultCollationAndImplicitConversion) {
    EXPECT_EQ(compareValues(str("abc"), str("ABC  ")), 0);
    EXPECT_EQ(compareValues(str("a"), str("B")), -1);
    EXPECT_EQ(compareValues(str("ab"), str("a")), 1);
    EXPECT_NE(compareValues(str("e"), SqlValue::ofString(QStringLiteral("\u00e9"))), 0); // accent-sensitive
    EXPECT_EQ(compareValues(val("int", 1), str("1")), 0);
    EXPECT_EQ(compareValues(val("decimal(5,2)", 1.5), val("int", 1)), 1);
    EXPECT_EQ(compareValues(val("bigint", 9007199254740993LL), val("bigint", 9007199254740992LL)), 1);
    EXPECT_EQ(compareValues(val("datetime", "2024-01-05 00:00:00.000"), str("20240105")), 0);
    EXPECT_EQ(
        compareValues(val("date", "2024-01-05 00:00:00.000"), val("datetime", "2024-01-05 10:00:00.000")),
        -1);
    EXPECT_FALSE(compareValues(SqlValue::null(type("int")), val("int", 1)).has_value());
    EXPECT_EQ(failureOf([] { compareValues(val("int", 1), str("x")); }).number, 245);
    EXPECT_EQ(failureOf([] { compareValues(val("date", "2024-01-05 00:00:00.000"), val("int", 1)); }).number,
              206);
    // uniqueidentifier orders by its last group first.
    EXPECT_EQ(compareValues(val("uniqueidentifier", "00000000-0000-0000-0000-000000000001"),
                            val("uniqueidentifier", "01000000-0000-0000-0000-000000000000")),
              1);
}

// % matches any run, including none, and _ matches one character. Sets are case-insensitive, so
// 'A' matches [a-c]. The escape character makes % and _ literal. A trailing blank in the value is
// ignored unless the unicode flag is set, but a trailing blank in the pattern must match.
TEST(Like, PatternsAsSqlServerMatchesThem) {
    struct Case {
        const char* value;
        const char* pattern;
        // A default QChar means no escape character.
        QChar escape;
        bool unicode;
        bool expected;
    };
    const Case cases[] = {
        {"abc", "a%", {}, false, true},
        {"abc", "A_C", {}, false, true},
        {"abc", "%b%", {}, false, true},
        {"abc", "%d%", {}, false, false},
        {"abc", "ab", {}, false, false},
        {"", "%", {}, false, true},
        {"abc", "[a-c]bc", {}, false, true},
        {"Abc", "[a-c]bc", {}, false, true},
        {"abc", "[^a]bc", {}, false, false},
        {"xbc", "[^a]bc", {}, false, true},
        {"b", "[abc]", {}, false, true},
        {"10%", "10!%", u'!', false, true},
        {"100", "10!%", u'!', false, false},
        {"a_b", "a!_b", u'!', false, true},
        {"axb", "a!_b", u'!', false, false},
        {"abc ", "abc", {}, false, true},
        {"abc ", "abc", {}, true, false},
        {"abc", "abc ", {}, false, false},
        {"mississippi", "%iss%ppi", {}, false, true},
        {"mississippi", "m%s_s%", {}, false, true},
        {"aaa", "a%a%a%a", {}, false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(likeMatch(QString::fromUtf8(c.value), QString::fromUtf8(c.pattern), c.escape, c.unicode),
                  c.expected)
            << c.value << " LIKE " << c.pattern;
}

} // namespace
