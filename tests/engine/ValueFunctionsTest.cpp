// The built-in functions and engine functions as SQLite runs them, against SQL Server's
// documented results.
#include "SqlError.h"
#include "SqliteFunctionRunner.h"
#include "ValueTestSupport.h"

#include <QRegularExpression>

using namespace sqlstandin;
using namespace sqlstandin::testing;

namespace {

struct Case {
    const char* sql;
    QVariant expected; // null QVariant: SQL NULL
};

void expectResults(const SqliteFunctionRunner& db, std::initializer_list<Case> cases) {
    for (const Case& c : cases) {
        const SqlResult r = db.run(QString::fromUtf8(c.sql));
        EXPECT_FALSE(r.error.has_value())
            << c.sql << ": " << (r.error ? r.error->message().text.toStdString() : "");
        EXPECT_TRUE(r.otherError.isEmpty()) << c.sql << ": " << r.otherError.toStdString();
        if (c.expected.typeId() == QMetaType::Double)
            EXPECT_NEAR(r.value.toDouble(), c.expected.toDouble(), 1e-9) << c.sql;
        else
            EXPECT_EQ(r.value, c.expected) << c.sql;
    }
}

struct ErrorCase {
    const char* sql;
    int number;
    const char* text;
};

void expectErrors(const SqliteFunctionRunner& db, std::initializer_list<ErrorCase> cases) {
    for (const ErrorCase& c : cases) {
        const SqlResult r = db.run(QString::fromUtf8(c.sql));
        ASSERT_TRUE(r.error.has_value()) << c.sql << " " << r.otherError.toStdString();
        EXPECT_EQ(r.error->message().number, c.number) << c.sql;
        EXPECT_EQ(r.error->message().text, QString::fromUtf8(c.text)) << c.sql;
    }
}

const QVariant Null;

QVariant s(const char* text) {
    return QVariant(QString::fromUtf8(text));
}

QVariant i(qint64 v) {
    return QVariant(v);
}

TEST(BuiltinStrings, Results) {
    SqliteFunctionRunner db;
    expectResults(
        db, {
                {"SELECT tsql_len('ab  ', 'varchar(4)')", i(2)},
                {"SELECT tsql_len('  ab', 'nvarchar(4)')", i(4)},
                {"SELECT tsql_len(12345, 'int')", i(5)},
                {"SELECT tsql_len('2024-01-05 10:11:12.000', 'datetime')", i(19)},
                {"SELECT tsql_len(NULL, 'varchar(4)')", Null},
                {"SELECT tsql_len('abc', '')", i(3)},
                {"SELECT tsql_datalength('ab  ', 'varchar(4)')", i(4)},
                {"SELECT tsql_datalength('ab', 'nvarchar(4)')", i(4)},
                {"SELECT tsql_datalength(1, 'int')", i(4)},
                {"SELECT tsql_datalength(1.5, 'decimal(18,2)')", i(9)},
                {"SELECT tsql_datalength('2024-01-05 00:00:00.000', 'datetime')", i(8)},
                {"SELECT tsql_left('abcdef', 'varchar(6)', 3, 'int')", s("abc")},
                {"SELECT tsql_left('abc', 'varchar(3)', 10, 'int')", s("abc")},
                {"SELECT tsql_right('abcdef', 'varchar(6)', 2, 'int')", s("ef")},
                {"SELECT tsql_substring('abcdef', 'varchar(6)', 2, 'int', 3, 'int')", s("bcd")},
                {"SELECT tsql_substring('abcdef', 'varchar(6)', 0, 'int', 3, 'int')", s("ab")},
                {"SELECT tsql_substring('abcdef', 'varchar(6)', -1, 'int', 3, 'int')", s("a")},
                {"SELECT tsql_substring('abc', 'varchar(3)', 5, 'int', 2, 'int')", s("")},
                {"SELECT hex(tsql_substring(x'010203', 'varbinary(3)', 2, 'int', 1, 'int'))", s("02")},
                {"SELECT tsql_charindex('b', 'varchar(1)', 'abcb', 'varchar(4)')", i(2)},
                {"SELECT tsql_charindex('B', 'varchar(1)', 'abcb', 'varchar(4)', 3, 'int')", i(4)},
                {"SELECT tsql_charindex('c', 'varchar(1)', 'abc', 'varchar(3)', 0, 'int')", i(3)},
                {"SELECT tsql_charindex('z', 'varchar(1)', 'abc', 'varchar(3)')", i(0)},
                {"SELECT tsql_charindex('', 'varchar(1)', 'abc', 'varchar(3)')", i(0)},
                {"SELECT tsql_patindex('%ter%', 'varchar(5)', 'interesting data', 'varchar(16)')", i(3)},
                {"SELECT tsql_patindex('%[0-9]%', 'varchar(7)', 'abc123', 'varchar(6)')", i(4)},
                {"SELECT tsql_patindex('ab%', 'varchar(3)', 'abc', 'varchar(3)')", i(1)},
                {"SELECT tsql_patindex('b%', 'varchar(2)', 'abc', 'varchar(3)')", i(0)},
                {"SELECT tsql_replace('abcABC', 'varchar(6)', 'b', 'varchar(1)', 'x', 'varchar(1)')",
                 s("axcAxC")},
                {"SELECT tsql_replace('abc', 'varchar(3)', '', 'varchar(1)', 'x', 'varchar(1)')", s("abc")},
                {"SELECT tsql_replace('abc', 'varchar(3)', NULL, 'varchar(1)', 'x', 'varchar(1)')", Null},
                {"SELECT tsql_ltrim('  a ', 'varchar(4)')", s("a ")},
                {"SELECT tsql_rtrim(' a  ', 'varchar(4)')", s(" a")},
                {"SELECT tsql_trim('  a  ', 'varchar(5)')", s("a")},
                {"SELECT tsql_trim('  #  test    .', 'varchar(20)', '.,! ', 'varchar(4)')", s("#  test")},
                {"SELECT tsql_upper('abc', 'varchar(3)')", s("ABC")},
                {"SELECT tsql_lower('ABC', 'varchar(3)')", s("abc")},
                {"SELECT tsql_space(3, 'int')", s("   ")},
                {"SELECT tsql_space(-1, 'int')", Null},
                {"SELECT tsql_replicate('ab', 'varchar(2)', 3, 'int')", s("ababab")},
                {"SELECT tsql_replicate('ab', 'varchar(2)', -1, 'int')", Null},
                {"SELECT length(tsql_replicate('ab', 'varchar(2)', 5000, 'int'))", i(8000)},
                {"SELECT length(tsql_replicate('ab', 'varchar(max)', 5000, 'int'))", i(10000)},
                {"SELECT tsql_reverse('abc', 'varchar(3)')", s("cba")},
                {"SELECT tsql_stuff('abcdef', 'varchar(6)', 2, 'int', 3, 'int', 'ijklmn', 'varchar(6)')",
                 s("aijklmnef")},
                {"SELECT tsql_stuff('abc', 'varchar(3)', 5, 'int', 1, 'int', 'x', 'varchar(1)')", Null},
                {"SELECT tsql_stuff('abc', 'varchar(3)', 0, 'int', 1, 'int', 'x', 'varchar(1)')", Null},
                {"SELECT tsql_stuff('abc', 'varchar(3)', 2, 'int', 1, 'int', NULL, 'varchar(1)')", s("ac")},
                {"SELECT tsql_str(123.45, 'decimal(5,2)', 6, 'int', 1, 'int')", s(" 123.5")},
                {"SELECT tsql_str(123.45, 'decimal(5,2)', 2, 'int', 2, 'int')", s("**")},
                {"SELECT tsql_str(123, 'int', 8, 'int', 3, 'int')", s(" 123.000")},
                {"SELECT tsql_str(2.5, 'float')", s("         3")},
                {"SELECT tsql_str(-1.5, 'float')", s("        -2")},
                {"SELECT tsql_char(65, 'int')", s("A")},
                {"SELECT tsql_char(128, 'int')", s("\u20ac")},
                {"SELECT tsql_char(256, 'int')", Null},
                {"SELECT tsql_nchar(8364, 'int')", s("\u20ac")},
                {"SELECT tsql_ascii('A', 'varchar(1)')", i(65)},
                {"SELECT tsql_ascii('\u20ac', 'varchar(1)')", i(128)},
                {"SELECT tsql_ascii('', 'varchar(1)')", Null},
                {"SELECT tsql_unicode('\u20ac', 'nvarchar(1)')", i(8364)},
                {"SELECT tsql_quotename('abc]def', 'nvarchar(7)')", s("[abc]]def]")},
                {"SELECT tsql_quotename('abc', 'nvarchar(3)', '\"', 'char(1)')", s("\"abc\"")},
                {"SELECT tsql_quotename('ab''c', 'nvarchar(4)', '''', 'char(1)')", s("'ab''c'")},
                {"SELECT tsql_quotename('a)b', 'nvarchar(3)', '(', 'char(1)')", s("(a))b)")},
                {"SELECT tsql_quotename('abc', 'nvarchar(3)', 'x', 'char(1)')", Null},
                {"SELECT tsql_quotename(printf('%.129c', 'a'), 'nvarchar(200)')", Null},
                {"SELECT tsql_quotename(printf('%.128c', 'a'), 'nvarchar(200)') IS NOT NULL", i(1)},
                {"SELECT tsql_concat('a', 'varchar(1)', NULL, 'varchar(1)', 1, 'int', 'b', 'varchar(1)')",
                 s("a1b")},
                {"SELECT tsql_concat(1.5, 'decimal(3,2)', '2024-01-05 00:00:00.000', 'datetime')",
                 s("1.50Jan  5 2024 12:00AM")},
            });
}

TEST(BuiltinStrings, Errors) {
    SqliteFunctionRunner db;
    expectErrors(
        db, {
                {"SELECT tsql_left('abc', 'varchar(3)', -1, 'int')", 536,
                 "Invalid length parameter passed to the left function."},
                {"SELECT tsql_substring('abc', 'varchar(3)', 1, 'int', -1, 'int')", 536,
                 "Invalid length parameter passed to the substring function."},
                {"SELECT tsql_left('abc', 'varchar(3)', 'x', 'varchar(1)')", 245,
                 "Conversion failed when converting the varchar value 'x' to data type int."},
                {"SELECT tsql_concat('a', 'varchar(1)')", 189,
                 "The concat function requires 2 to 254 arguments."},
                {"SELECT tsql_left('abc', 'varchar(3)')", 174, "The left function requires 2 argument(s)."},
            });
}

TEST(BuiltinMath, Results) {
    SqliteFunctionRunner db;
    expectResults(db, {
                          {"SELECT tsql_abs(-5, 'int')", i(5)},
                          {"SELECT tsql_abs(-1.5, 'decimal(2,1)')", 1.5},
                          {"SELECT tsql_abs(NULL, 'int')", Null},
                          {"SELECT tsql_round(123.4545, 'decimal(7,4)', 2, 'int')", 123.45},
                          {"SELECT tsql_round(123.45, 'decimal(5,2)', -2, 'int')", 100.0},
                          {"SELECT tsql_round(748.58, 'decimal(5,2)', -1, 'int')", 750.0},
                          {"SELECT tsql_round(748.58, 'decimal(5,2)', -4, 'int')", 0.0},
                          {"SELECT tsql_round(150.75, 'decimal(5,2)', 0, 'int')", 151.0},
                          {"SELECT tsql_round(150.75, 'decimal(5,2)', 0, 'int', 1, 'int')", 150.0},
                          {"SELECT tsql_round(-2.675, 'decimal(4,3)', 2, 'int')", -2.68},
                          {"SELECT tsql_round(155, 'int', -1, 'int')", i(160)},
                          {"SELECT tsql_floor(123.45, 'decimal(5,2)')", 123.0},
                          {"SELECT tsql_floor(-123.45, 'decimal(5,2)')", -124.0},
                          {"SELECT tsql_ceiling(123.45, 'decimal(5,2)')", 124.0},
                          {"SELECT tsql_ceiling(-123.45, 'decimal(5,2)')", -123.0},
                          {"SELECT tsql_floor(7, 'int')", i(7)},
                          {"SELECT tsql_power(2, 'int', 10, 'int')", i(1024)},
                          {"SELECT tsql_power(2, 'int', -1, 'int')", i(0)},
                          {"SELECT tsql_power(2.0, 'decimal(2,1)', -1, 'int')", 0.5},
                          {"SELECT tsql_sqrt(16, 'int')", 4.0},
                          {"SELECT tsql_sign(-5, 'int')", i(-1)},
                          {"SELECT tsql_sign(0.0, 'decimal(2,1)')", 0.0},
                          {"SELECT tsql_pi()", 3.14159265358979},
                          {"SELECT tsql_rand(5, 'int') = tsql_rand(5, 'int')", i(1)},
                          {"SELECT tsql_rand() BETWEEN 0 AND 1", i(1)},
                          {"SELECT tsql_isnumeric('123', 'varchar(3)')", i(1)},
                          {"SELECT tsql_isnumeric('abc', 'varchar(3)')", i(0)},
                          {"SELECT tsql_isnumeric('$', 'varchar(1)')", i(1)},
                          {"SELECT tsql_isnumeric('1e5', 'varchar(3)')", i(1)},
                          {"SELECT tsql_isnumeric('1,000.5', 'varchar(7)')", i(1)},
                          {"SELECT tsql_isnumeric('-', 'varchar(1)')", i(1)},
                          {"SELECT tsql_isnumeric('', 'varchar(1)')", i(0)},
                          {"SELECT tsql_isnumeric('1e', 'varchar(2)')", i(0)},
                          {"SELECT tsql_isnumeric(NULL, 'varchar(1)')", i(0)},
                          {"SELECT tsql_isnumeric(1.5, 'float')", i(1)},
                      });
}

TEST(BuiltinMath, Errors) {
    SqliteFunctionRunner db;
    expectErrors(db,
                 {
                     {"SELECT tsql_abs(-2147483648, 'int')", 8115,
                      "Arithmetic overflow error converting expression to data type int."},
                     {"SELECT tsql_round(748.58, 'decimal(5,2)', -3, 'int')", 8115,
                      "Arithmetic overflow error converting expression to data type numeric."},
                     {"SELECT tsql_power(2, 'int', 31, 'int')", 8115,
                      "Arithmetic overflow error converting expression to data type int."},
                     {"SELECT tsql_sqrt(-1, 'int')", 3623, "An invalid floating point operation occurred."},
                     {"SELECT tsql_power(10.0, 'float', 400, 'int')", 8115,
                      "Arithmetic overflow error converting expression to data type float."},
                     {"SELECT tsql_power(-8.0, 'float', 0.5, 'float')", 3623,
                      "An invalid floating point operation occurred."},
                 });
}

TEST(BuiltinDates, Results) {
    SqliteFunctionRunner db;
    expectResults(
        db,
        {
            {"SELECT tsql_dateadd('day', 'varchar(3)', 1, 'int', '2024-01-31', 'varchar(10)')",
             s("2024-02-01 00:00:00.000")},
            {"SELECT tsql_dateadd('month', 'varchar(5)', 1, 'int', '2024-01-31', 'varchar(10)')",
             s("2024-02-29 00:00:00.000")},
            {"SELECT tsql_dateadd('yy', 'varchar(2)', 1, 'int', '2024-02-29', 'varchar(10)')",
             s("2025-02-28 00:00:00.000")},
            {"SELECT tsql_dateadd('q', 'varchar(1)', 1, 'int', '2024-01-15', 'varchar(10)')",
             s("2024-04-15 00:00:00.000")},
            {"SELECT tsql_dateadd('wk', 'varchar(2)', 2, 'int', '2024-01-01', 'varchar(10)')",
             s("2024-01-15 00:00:00.000")},
            {"SELECT tsql_dateadd('hour', 'varchar(4)', -1, 'int', '2024-01-01 00:30:00.000', 'datetime')",
             s("2023-12-31 23:30:00.000")},
            {"SELECT tsql_dateadd('day', 'varchar(3)', 1.9, 'decimal(2,1)', '2024-01-01 00:00:00.000', "
             "'datetime')",
             s("2024-01-02 00:00:00.000")},
            {"SELECT tsql_dateadd('ms', 'varchar(2)', 2, 'int', '2024-01-01 00:00:00.000', 'datetime')",
             s("2024-01-01 00:00:00.003")},
            {"SELECT tsql_dateadd('day', 'varchar(3)', 1, 'int', '2024-01-01 00:00:00.000', 'date')",
             s("2024-01-02 00:00:00.000")},
            {"SELECT tsql_datediff('day', 'varchar(3)', '20240101', 'varchar(8)', '20240301', 'varchar(8)')",
             i(60)},
            {"SELECT tsql_datediff('day', 'varchar(3)', '20240301', 'varchar(8)', '20240101', 'varchar(8)')",
             i(-60)},
            {"SELECT tsql_datediff('month', 'varchar(5)', '20231231', 'varchar(8)', '20240101', "
             "'varchar(8)')",
             i(1)},
            {"SELECT tsql_datediff('year', 'varchar(4)', '2023-12-31 23:59:59', 'varchar(19)', '2024-01-01', "
             "'varchar(10)')",
             i(1)},
            {"SELECT tsql_datediff('quarter', 'varchar(7)', '2024-03-31', 'varchar(10)', '2024-04-01', "
             "'varchar(10)')",
             i(1)},
            {"SELECT tsql_datediff('hour', 'varchar(4)', '2024-01-01 10:59', 'varchar(16)', '2024-01-01 "
             "11:00', "
             "'varchar(16)')",
             i(1)},
            {"SELECT tsql_datediff('mi', 'varchar(2)', '10:00:59', 'varchar(8)', '10:01:00', 'varchar(8)')",
             i(1)},
            {"SELECT tsql_datediff('week', 'varchar(4)', '2024-01-06', 'varchar(10)', '2024-01-07', "
             "'varchar(10)')",
             i(1)},
            {"SELECT tsql_datediff('week', 'varchar(4)', '2024-01-07', 'varchar(10)', '2024-01-13', "
             "'varchar(10)')",
             i(0)},
            {"SELECT tsql_datediff('ms', 'varchar(2)', '2024-01-01', 'varchar(10)', '2024-01-01 00:00:01.5', "
             "'varchar(21)')",
             i(1500)},
            {"SELECT tsql_datepart('weekday', 'varchar(7)', '2024-01-05', 'varchar(10)')", i(6)},
            {"SELECT tsql_datepart('dy', 'varchar(2)', '2024-03-01', 'varchar(10)')", i(61)},
            {"SELECT tsql_datepart('week', 'varchar(4)', '2024-01-06', 'varchar(10)')", i(1)},
            {"SELECT tsql_datepart('week', 'varchar(4)', '2024-01-07', 'varchar(10)')", i(2)},
            {"SELECT tsql_datepart('quarter', 'varchar(7)', '2024-05-01', 'varchar(10)')", i(2)},
            {"SELECT tsql_datepart('iso_week', 'varchar(8)', '2024-12-30', 'varchar(10)')", i(1)},
            {"SELECT tsql_datepart('ms', 'varchar(2)', '1900-01-01 10:00:00.123', 'datetime')", i(123)},
            {"SELECT tsql_datename('month', 'varchar(5)', '2024-01-05', 'varchar(10)')", s("January")},
            {"SELECT tsql_datename('dw', 'varchar(2)', '2024-01-05', 'varchar(10)')", s("Friday")},
            {"SELECT tsql_datename('year', 'varchar(4)', '2024-01-05', 'varchar(10)')", s("2024")},
            {"SELECT tsql_year('2024-01-05', 'varchar(10)')", i(2024)},
            {"SELECT tsql_month(0, 'int')", i(1)},
            {"SELECT tsql_day('2024-01-05 00:00:00.000', 'date')", i(5)},
            {"SELECT tsql_eomonth('2024-02-10', 'varchar(10)')", s("2024-02-29 00:00:00.000")},
            {"SELECT tsql_eomonth('2024-01-31', 'varchar(10)', 1, 'int')", s("2024-02-29 00:00:00.000")},
            {"SELECT tsql_isdate('20240105', 'varchar(8)')", i(1)},
            {"SELECT tsql_isdate('2024-02-30', 'varchar(10)')", i(0)},
            {"SELECT tsql_isdate('1700-01-01', 'varchar(10)')", i(0)},
            {"SELECT tsql_isdate(NULL, 'varchar(10)')", i(0)},
            {"SELECT tsql_dateadd('day', 'varchar(3)', NULL, 'int', '2024-01-01', 'varchar(10)')", Null},
        });
}

TEST(BuiltinDates, Errors) {
    SqliteFunctionRunner db;
    expectErrors(
        db, {
                {"SELECT tsql_dateadd('xx', 'varchar(2)', 1, 'int', '2024-01-01', 'varchar(10)')", 155,
                 "'xx' is not a recognized dateadd option."},
                {"SELECT tsql_dateadd('hour', 'varchar(4)', 1, 'int', '2024-01-01 00:00:00.000', 'date')",
                 9810, "The datepart hour is not supported by date function dateadd for data type date."},
                {"SELECT tsql_dateadd('year', 'varchar(4)', 8000, 'int', '2024-01-01', 'varchar(10)')", 517,
                 "Adding a value to a 'datetime' column caused an overflow."},
                {"SELECT tsql_datediff('ms', 'varchar(2)', '2024-01-01', 'varchar(10)', '2024-02-01', "
                 "'varchar(10)')",
                 535,
                 "The datediff function resulted in an overflow. The number of dateparts separating two "
                 "date/time "
                 "instances is too large. Try to use datediff with a less precise datepart."},
                {"SELECT tsql_datepart('day', 'varchar(3)', 'abc', 'varchar(3)')", 241,
                 "Conversion failed when converting date and/or time from character string."},
            });
}

TEST(BuiltinDates, CurrentTimeAndNewId) {
    SqliteFunctionRunner db;
    const QDateTime before = QDateTime::currentDateTime();
    const QString now = db.run(QStringLiteral("SELECT tsql_getdate()")).value.toString();
    const QDateTime got = QDateTime::fromString(now, QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    ASSERT_TRUE(got.isValid()) << now.toStdString();
    EXPECT_LE(std::llabs(before.msecsTo(got)), 5000);
    EXPECT_TRUE(QStringLiteral("037").contains(now.back())); // datetime's 1/300 s
    const QString a = db.run(QStringLiteral("SELECT tsql_newid()")).value.toString();
    const QString b = db.run(QStringLiteral("SELECT tsql_newid()")).value.toString();
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$")).match(a).hasMatch())
        << a.toStdString();
    EXPECT_NE(a, b);
}

TEST(EngineFunctions, ConvertOperateCompare) {
    SqliteFunctionRunner db;
    expectResults(
        db,
        {
            {"SELECT tsql_convert('2024-01-05 10:11:12.000', 'datetime', 'varchar(30)', 103)",
             s("05/01/2024")},
            {"SELECT tsql_convert('2024-01-05 10:11:12.000', 'datetime', 'varchar(30)', NULL)",
             s("Jan  5 2024 10:11AM")},
            {"SELECT tsql_convert('20240105', 'varchar(8)', 'datetime', NULL)", s("2024-01-05 00:00:00.000")},
            {"SELECT tsql_convert(1234.5678, 'money', 'varchar(30)', 1)", s("1,234.57")},
            {"SELECT tsql_convert(' 12 ', 'varchar(4)', 'int', NULL)", i(12)},
            {"SELECT tsql_try_convert('abc', 'varchar(3)', 'int', NULL)", Null},
            {"SELECT tsql_binop('+', 1, 'int', '2', 'varchar(1)')", i(3)},
            {"SELECT tsql_binop('+', 'ab', 'varchar(2)', 'cd', 'varchar(2)')", s("abcd")},
            {"SELECT tsql_binop('/', 7, 'int', 2, 'int')", i(3)},
            {"SELECT tsql_binop('+', '2024-01-05 00:00:00.000', 'datetime', 1, 'int')",
             s("2024-01-06 00:00:00.000")},
            {"SELECT tsql_binop('+', NULL, 'int', 1, 'int')", Null},
            {"SELECT tsql_neg(5, 'int')", i(-5)},
            {"SELECT tsql_cmp('abc', 'varchar(3)', 'ABC ', 'varchar(4)')", i(0)},
            {"SELECT tsql_cmp(2, 'int', '10', 'varchar(2)')", i(-1)},
            {"SELECT tsql_cmp(NULL, 'int', 1, 'int')", Null},
            {"SELECT tsql_like('abc', 'varchar(3)', 'A%', 'varchar(2)', NULL, '')", i(1)},
            {"SELECT tsql_like('a%c', 'varchar(3)', 'a!%%', 'varchar(4)', '!', 'char(1)')", i(1)},
            {"SELECT tsql_like('abc', 'varchar(3)', NULL, 'varchar(2)', NULL, '')", Null},
            {"SELECT tsql_truth(1, 'bit')", i(1)},
            {"SELECT tsql_truth(0, 'bit')", i(0)},
            {"SELECT tsql_truth(NULL, 'bit')", Null},
        });
    expectErrors(
        db, {
                {"SELECT tsql_convert('abc', 'varchar(3)', 'int', NULL)", 245,
                 "Conversion failed when converting the varchar value 'abc' to data type int."},
                {"SELECT tsql_binop('/', 1, 'int', 0, 'int')", 8134, "Divide by zero error encountered."},
                {"SELECT tsql_cmp(1, 'int', 'x', 'varchar(1)')", 245,
                 "Conversion failed when converting the varchar value 'x' to data type int."},
                {"SELECT tsql_convert(1, 'int', 'varchr', NULL)", 243,
                 "Type varchr is not a defined system type."},
                {"SELECT tsql_like('a', 'varchar(1)', 'a', 'varchar(1)', 'ab', 'varchar(2)')", 506,
                 "The invalid escape character \"ab\" was specified in a LIKE predicate."},
            });
}

TEST(EngineFunctions, ErrorsKeepNumberSeverityAndState) {
    SqliteFunctionRunner db;
    const SqlResult r =
        db.run(QStringLiteral("SELECT tsql_convert('99999999999', 'varchar(11)', 'int', NULL)"));
    ASSERT_TRUE(r.error.has_value());
    EXPECT_EQ(r.error->message().number, 248);
    EXPECT_EQ(r.error->message().severity, 16);
    EXPECT_EQ(r.error->message().state, 1);
    // A message holding colons survives the round trip.
    const SqlError e(50000, 16, QStringLiteral("a: b: c"), 3);
    const auto back = decodeFunctionError(encodeFunctionError(e));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->message().text, QStringLiteral("a: b: c"));
    EXPECT_EQ(back->message().state, 3);
    EXPECT_FALSE(decodeFunctionError(QStringLiteral("no such function: x")).has_value());
}

TEST(EngineFunctions, TsqlCollationIgnoresCaseAndTrailingBlanks) {
    SqliteFunctionRunner db;
    ASSERT_EQ(sqlite3_exec(
                  db.db(),
                  "CREATE TABLE t(x TEXT COLLATE TSQL); INSERT INTO t VALUES ('b'), ('A'), ('a  '), ('C');",
                  nullptr, nullptr, nullptr),
              SQLITE_OK);
    EXPECT_EQ(db.run(QStringLiteral("SELECT count(DISTINCT x) FROM t")).value, i(3));
    EXPECT_EQ(
        db.run(QStringLiteral("SELECT group_concat(x, ',') FROM (SELECT x FROM t WHERE x <> 'a' ORDER BY x)"))
            .value,
        s("b,C"));
    EXPECT_EQ(db.run(QStringLiteral("SELECT count(*) FROM t WHERE x = 'A'")).value, i(2));
}

TEST(BuiltinTable, LookupAndResultTypes) {
    ASSERT_NE(findBuiltin(QStringLiteral("LEN")), nullptr);
    EXPECT_EQ(findBuiltin(QStringLiteral("len"))->resultType({type("varchar(max)")}), type("bigint"));
    EXPECT_EQ(findBuiltin(QStringLiteral("len"))->resultType({type("varchar(10)")}), type("int"));
    EXPECT_EQ(findBuiltin(QStringLiteral("left"))->resultType({type("char(50)"), type("int")}),
              type("varchar(50)"));
    EXPECT_EQ(findBuiltin(QStringLiteral("substring"))
                  ->resultType({type("nvarchar(20)"), type("int"), type("int")}),
              type("nvarchar(20)"));
    EXPECT_EQ(
        findBuiltin(QStringLiteral("dateadd"))->resultType({type("varchar(3)"), type("int"), type("date")}),
        type("date"));
    EXPECT_EQ(findBuiltin(QStringLiteral("dateadd"))
                  ->resultType({type("varchar(3)"), type("int"), type("varchar(10)")}),
              type("datetime"));
    EXPECT_EQ(findBuiltin(QStringLiteral("round"))->resultType({type("decimal(5,2)"), type("int")}),
              type("decimal(5,2)"));
    EXPECT_EQ(findBuiltin(QStringLiteral("floor"))->resultType({type("decimal(5,2)")}), type("decimal(5,0)"));
    EXPECT_EQ(findBuiltin(QStringLiteral("concat"))->resultType({type("varchar(5)"), type("nvarchar(3)")}),
              type("nvarchar(8)"));
    EXPECT_EQ(findBuiltin(QStringLiteral("quotename"))->resultType({type("sysname")}), type("nvarchar(258)"));
    EXPECT_TRUE(findBuiltin(QStringLiteral("DateDiff"))->datePartFirst);
    EXPECT_FALSE(findBuiltin(QStringLiteral("getdate"))->deterministic);
    EXPECT_TRUE(findBuiltin(QStringLiteral("upper"))->deterministic);
    EXPECT_EQ(findBuiltin(QStringLiteral("format"))->resultType({type("decimal(9,2)"), type("nvarchar(2)")}),
              type("nvarchar(4000)"));
    EXPECT_EQ(findBuiltin(QStringLiteral("try_parse")), nullptr);
    EXPECT_EQ(findBuiltin(QStringLiteral("isnull")), nullptr);
}

TEST(BuiltinTable, AggregateResultTypes) {
    EXPECT_EQ(aggregateResultType(QStringLiteral("SUM"), type("int")), type("int"));
    EXPECT_EQ(aggregateResultType(QStringLiteral("sum"), type("tinyint")), type("int"));
    EXPECT_EQ(aggregateResultType(QStringLiteral("sum"), type("bigint")), type("bigint"));
    EXPECT_EQ(aggregateResultType(QStringLiteral("sum"), type("money")), type("money"));
    EXPECT_EQ(aggregateResultType(QStringLiteral("sum"), type("decimal(10,2)")), type("decimal(38,2)"));
    EXPECT_EQ(aggregateResultType(QStringLiteral("avg"), type("int")), type("int"));
    EXPECT_EQ(aggregateResultType(QStringLiteral("avg"), type("decimal(10,2)")), type("decimal(38,6)"));
    EXPECT_EQ(aggregateResultType(QStringLiteral("avg"), type("real")), type("float"));
    EXPECT_EQ(aggregateResultType(QStringLiteral("count"), type("varchar(10)")), type("int"));
    EXPECT_EQ(aggregateResultType(QStringLiteral("count_big"), type("int")), type("bigint"));
    EXPECT_EQ(aggregateResultType(QStringLiteral("max"), type("varchar(10)")), type("varchar(10)"));
    const Failure f = failureOf([] { aggregateResultType(QStringLiteral("sum"), type("bit")); });
    EXPECT_EQ(f.number, 8117);
    EXPECT_EQ(f.text, QStringLiteral("Operand data type bit is invalid for sum operator."));
    EXPECT_EQ(failureOf([] { aggregateResultType(QStringLiteral("avg"), type("varchar(5)")); }).number, 8117);
}

} // namespace
