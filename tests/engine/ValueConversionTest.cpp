// CAST/CONVERT, assignment and storing, with the results and errors SQL Server documents.
#include "ValueTestSupport.h"

using namespace sqlstandin;
using namespace sqlstandin::testing;

namespace {

struct ToTextCase {
    const char* sourceType;
    QVariant stored;
    const char* target;
    int style;
    const char* expected;
};

TEST(ValueConversion, ToTextAsSqlServerWritesIt) {
    const ToTextCase cases[] = {
        {"datetime", "2024-01-05 10:11:12.000", "varchar(30)", -1, "Jan  5 2024 10:11AM"},
        {"datetime", "2024-01-05 09:05:00.000", "varchar(30)", 0, "Jan  5 2024  9:05AM"},
        {"datetime", "2024-12-25 23:59:00.000", "varchar(30)", 100, "Dec 25 2024 11:59PM"},
        {"smalldatetime", "2024-01-05 00:30:00.000", "varchar(30)", -1, "Jan  5 2024 12:30AM"},
        {"datetime", "2024-01-05 10:11:12.000", "varchar(30)", 1, "01/05/24"},
        {"datetime", "2024-01-05 10:11:12.000", "varchar(30)", 101, "01/05/2024"},
        {"datetime", "2024-01-05 10:11:12.000", "varchar(30)", 3, "05/01/24"},
        {"datetime", "2024-01-05 10:11:12.000", "varchar(30)", 103, "05/01/2024"},
        {"datetime", "2024-01-05 10:11:12.000", "varchar(30)", 20, "2024-01-05 10:11:12"},
        {"datetime", "2024-01-05 10:11:12.000", "varchar(30)", 120, "2024-01-05 10:11:12"},
        {"datetime", "2024-01-05 10:11:12.123", "varchar(30)", 21, "2024-01-05 10:11:12.123"},
        {"datetime", "2024-01-05 10:11:12.000", "varchar(30)", 121, "2024-01-05 10:11:12.000"},
        {"datetime", "2024-01-05 10:11:12.000", "varchar(30)", 23, "2024-01-05"},
        {"datetime", "2024-01-05 10:11:12.000", "varchar(30)", 102, "2024.01.05"},
        {"datetime", "2024-01-05 10:11:12.000", "varchar(30)", 108, "10:11:12"},
        {"datetime", "2024-01-05 10:11:12.000", "varchar(30)", 112, "20240105"},
        {"datetime", "2024-01-05 10:11:12.000", "varchar(30)", 126, "2024-01-05T10:11:12"},
        {"datetime", "2024-01-05 10:11:12.127", "varchar(30)", 126, "2024-01-05T10:11:12.127"},
        {"datetime", "2024-01-05 10:11:12.000", "varchar(8)", 120, "2024-01-"},
        {"date", "2024-01-05 00:00:00.000", "varchar(30)", -1, "2024-01-05"},
        {"date", "2024-01-05 00:00:00.000", "varchar(30)", 101, "01/05/2024"},
        {"datetime2(7)", "2024-01-05 10:11:12.500", "varchar(30)", -1, "2024-01-05 10:11:12.5000000"},
        {"time(7)", "1900-01-01 10:11:12.000", "varchar(30)", -1, "10:11:12.0000000"},
        {"float", 1000000.0, "varchar(30)", -1, "1e+006"},
        {"float", 123456.0, "varchar(30)", -1, "123456"},
        {"float", 1234567.0, "varchar(30)", -1, "1.23457e+006"},
        {"float", 3.14159265, "varchar(30)", -1, "3.14159"},
        {"float", 0.1, "varchar(30)", -1, "0.1"},
        {"float", 0.00001, "varchar(30)", -1, "1e-005"},
        {"float", -2.5, "varchar(30)", -1, "-2.5"},
        {"float", 1.0, "varchar(30)", 1, "1.0000000e+000"},
        {"float", 1.0, "varchar(30)", 2, "1.000000000000000e+000"},
        {"money", 1234.5678, "varchar(30)", -1, "1234.57"},
        {"money", 1234567.5, "varchar(30)", 1, "1,234,567.50"},
        {"money", 1234.5678, "varchar(30)", 2, "1234.5678"},
        {"decimal(5,2)", 1.5, "varchar(30)", -1, "1.50"},
        {"decimal(10,4)", -0.25, "varchar(30)", -1, "-0.2500"},
        {"int", 42, "varchar(30)", -1, "42"},
        {"int", -42, "nvarchar(30)", -1, "-42"},
        {"int", 12345, "varchar(3)", -1, "*"},
        {"bit", 1, "varchar(30)", -1, "1"},
        {"varchar(10)", "abc", "char(5)", -1, "abc  "},
        {"varchar(10)", "abcdef", "varchar(3)", -1, "abc"},
        {"uniqueidentifier", "6F9619FF-8B86-D011-B42D-00C04FC964FF", "varchar(36)", -1,
         "6F9619FF-8B86-D011-B42D-00C04FC964FF"},
        {"varbinary(3)", QByteArray("ABC"), "varchar(10)", -1, "ABC"},
        {"varbinary(3)", QByteArray("ABC"), "varchar(10)", 1, "0x414243"},
        {"varbinary(3)", QByteArray("ABC"), "varchar(10)", 2, "414243"},
    };
    for (const ToTextCase& c : cases) {
        const SqlValue r = convertValue(val(c.sourceType, c.stored), type(c.target), c.style);
        EXPECT_EQ(r.value().toString(), QString::fromUtf8(c.expected))
            << c.sourceType << " " << c.stored.toString().toStdString() << " style " << c.style;
        EXPECT_EQ(r.type(), type(c.target));
    }
}

struct ToNumberCase {
    const char* sourceType;
    QVariant stored;
    const char* target;
    QVariant expected;
};

TEST(ValueConversion, ToNumbers) {
    const ToNumberCase cases[] = {
        {"varchar(10)", "12", "int", qint64(12)},
        {"varchar(10)", " -12 ", "int", qint64(-12)},
        {"varchar(10)", "+7", "smallint", qint64(7)},
        {"varchar(10)", "", "int", qint64(0)},
        {"decimal(5,1)", 2.7, "int", qint64(2)},
        {"decimal(5,1)", -2.7, "int", qint64(-2)},
        {"float", 2.999, "bigint", qint64(2)},
        {"money", 2.5, "int", qint64(3)},
        {"datetime", "2024-01-05 11:59:00.000", "int", qint64(45294)},
        {"datetime", "2024-01-05 12:00:00.000", "int", qint64(45295)},
        {"datetime", "2024-01-05 06:00:00.000", "float", 45294.25},
        {"varchar(10)", "true", "bit", qint64(1)},
        {"varchar(10)", "FALSE", "bit", qint64(0)},
        {"varchar(10)", "5", "bit", qint64(1)},
        {"int", -3, "bit", qint64(1)},
        {"varchar(10)", "1.25", "decimal(3,1)", 1.3},
        {"varchar(10)", "-1.25", "decimal(3,1)", -1.3},
        {"float", 2.675, "decimal(5,2)", 2.68},
        {"int", 7, "decimal(5,2)", 7.0},
        {"varchar(20)", "$1,234.50", "money", 1234.5},
        {"varchar(20)", "-12.345678", "money", -12.3457},
        {"varchar(20)", "1e3", "float", 1000.0},
        {"varchar(20)", " .5 ", "float", 0.5},
        {"varbinary(4)", QByteArray::fromHex("FFFFFFFF"), "int", qint64(-1)},
        {"varbinary(2)", QByteArray::fromHex("0100"), "int", qint64(256)},
    };
    for (const ToNumberCase& c : cases) {
        const SqlValue r = convertValue(val(c.sourceType, c.stored), type(c.target));
        if (c.expected.typeId() == QMetaType::Double)
            EXPECT_DOUBLE_EQ(r.value().toDouble(), c.expected.toDouble())
                << c.stored.toString().toStdString();
        else
            EXPECT_EQ(r.value().toLongLong(), c.expected.toLongLong()) << c.stored.toString().toStdString();
    }
}

struct ToDateCase {
    const char* text;
    const char* target;
    int style;
    const char* expected; // storage text
};

TEST(ValueConversion, StringsToDates) {
    const ToDateCase cases[] = {
        {"20240105", "datetime", -1, "2024-01-05 00:00:00.000"},
        {"20240105 10:11", "datetime", -1, "2024-01-05 10:11:00.000"},
        {"2024-01-05 10:11:12.123", "datetime", -1, "2024-01-05 10:11:12.123"},
        {"2024-01-05T10:11:12", "datetime", -1, "2024-01-05 10:11:12.000"},
        {"2024-01-05T10:11:12.5Z", "datetime2(7)", -1, "2024-01-05 10:11:12.500"},
        {"01/05/2024", "datetime", -1, "2024-01-05 00:00:00.000"},
        {"1/5/24", "datetime", -1, "2024-01-05 00:00:00.000"},
        {"05/01/2024", "datetime", 103, "2024-01-05 00:00:00.000"},
        {"05.01.2024", "datetime", 104, "2024-01-05 00:00:00.000"},
        {"2024.01.05", "datetime", 102, "2024-01-05 00:00:00.000"},
        {"Jan 5 2024 10:11AM", "datetime", -1, "2024-01-05 10:11:00.000"},
        {"Jan  5 2024  9:05PM", "datetime", -1, "2024-01-05 21:05:00.000"},
        {"5 January 2024", "datetime", -1, "2024-01-05 00:00:00.000"},
        {"January 5, 2024", "date", -1, "2024-01-05 00:00:00.000"},
        {"12:30PM", "datetime", -1, "1900-01-01 12:30:00.000"},
        {"12:30 AM", "datetime", -1, "1900-01-01 00:30:00.000"},
        {"10:11:12:500", "datetime", -1, "1900-01-01 10:11:12.500"},
        {"", "datetime", -1, "1900-01-01 00:00:00.000"},
        {"2024-01-05 10:11:12", "date", -1, "2024-01-05 00:00:00.000"},
        {"2024-01-05 10:11:12", "time(7)", -1, "1900-01-01 10:11:12.000"},
        {"0001-01-01", "datetime2(7)", -1, "0001-01-01 00:00:00.000"},
        // datetime keeps 1/300 s; smalldatetime whole minutes.
        {"2024-01-05 10:11:12.999", "datetime", -1, "2024-01-05 10:11:13.000"},
        {"2024-01-05 10:11:12.002", "datetime", -1, "2024-01-05 10:11:12.003"},
        {"2024-01-05 10:11:12.005", "datetime", -1, "2024-01-05 10:11:12.007"},
        {"2024-01-05 10:11:29.998", "smalldatetime", -1, "2024-01-05 10:11:00.000"},
        {"2024-01-05 10:11:30", "smalldatetime", -1, "2024-01-05 10:12:00.000"},
    };
    for (const ToDateCase& c : cases) {
        const SqlValue r = convertValue(str(c.text), type(c.target), c.style);
        EXPECT_EQ(r.value().toDateTime(), dt(c.expected)) << c.text << " as " << c.target;
    }
}

TEST(ValueConversion, NumbersToDatetimeCountDaysFrom1900) {
    EXPECT_EQ(convertValue(val("int", 1), type("datetime")).value().toDateTime(),
              dt("1900-01-02 00:00:00.000"));
    EXPECT_EQ(convertValue(val("float", 1.5), type("datetime")).value().toDateTime(),
              dt("1900-01-02 12:00:00.000"));
    EXPECT_EQ(convertValue(val("int", -1), type("datetime")).value().toDateTime(),
              dt("1899-12-31 00:00:00.000"));
}

struct FailureCase {
    const char* sourceType;
    QVariant stored;
    const char* target;
    int number;
    const char* text;
};

TEST(ValueConversion, FailuresCarrySqlServersErrors) {
    const FailureCase cases[] = {
        {"varchar(10)", "abc", "int", 245,
         "Conversion failed when converting the varchar value 'abc' to data type int."},
        {"nvarchar(10)", "1.5", "int", 245,
         "Conversion failed when converting the nvarchar value '1.5' to data type int."},
        {"varchar(10)", "yes", "bit", 245,
         "Conversion failed when converting the varchar value 'yes' to data type bit."},
        {"varchar(20)", "99999999999", "int", 248,
         "The conversion of the varchar value '99999999999' overflowed an int column."},
        {"varchar(20)", "300", "tinyint", 244,
         "The conversion of the varchar value '300' overflowed an INT1 column. Use a larger integer column."},
        {"int", 300, "tinyint", 220, "Arithmetic overflow error for data type tinyint, value = 300."},
        {"int", 70000, "smallint", 220, "Arithmetic overflow error for data type smallint, value = 70000."},
        {"bigint", 3000000000LL, "int", 8115,
         "Arithmetic overflow error converting expression to data type int."},
        {"decimal(5,1)", 1234.5, "decimal(3,1)", 8115,
         "Arithmetic overflow error converting numeric to data type numeric."},
        {"int", 1000, "decimal(3,1)", 8115, "Arithmetic overflow error converting int to data type numeric."},
        {"float", 1e10, "int", 8115, "Arithmetic overflow error converting float to data type int."},
        {"varchar(10)", "abc", "decimal(10,2)", 8114, "Error converting data type varchar to numeric."},
        {"varchar(10)", "1e5", "decimal(10,2)", 8114, "Error converting data type varchar to numeric."},
        {"varchar(10)", "x", "float", 8114, "Error converting data type varchar to float."},
        {"varchar(10)", "abc", "money", 235,
         "Cannot convert a char value to money. The char value has incorrect syntax."},
        {"varchar(20)", "2024-02-30", "datetime", 242,
         "The conversion of a varchar data type to a datetime data type resulted in an out-of-range value."},
        {"varchar(20)", "abc", "date", 241,
         "Conversion failed when converting date and/or time from character string."},
        {"varchar(20)", "25:00", "datetime", 241,
         "Conversion failed when converting date and/or time from character string."},
        {"varchar(20)", "1700-01-01", "datetime", 242,
         "The conversion of a varchar data type to a datetime data type resulted in an out-of-range value."},
        {"varchar(20)", "abc", "smalldatetime", 295,
         "Conversion failed when converting character string to smalldatetime data type."},
        {"varchar(40)", "6F9619FF-8B86-D011-B42D-00C04FC964F", "uniqueidentifier", 8169,
         "Conversion failed when converting from a character string to uniqueidentifier."},
        {"int", 1, "date", 529, "Explicit conversion from data type int to date is not allowed."},
        {"date", "2024-01-05 00:00:00.000", "int", 529,
         "Explicit conversion from data type date to int is not allowed."},
        {"date", "2024-01-05 00:00:00.000", "time(7)", 529,
         "Explicit conversion from data type date to time is not allowed."},
        {"uniqueidentifier", "6F9619FF-8B86-D011-B42D-00C04FC964FF", "int", 529,
         "Explicit conversion from data type uniqueidentifier to int is not allowed."},
        {"int", 12345, "nvarchar(3)", 8115,
         "Arithmetic overflow error converting expression to data type nvarchar."},
        {"decimal(6,2)", 1234.5, "varchar(3)", 8115,
         "Arithmetic overflow error converting numeric to data type varchar."},
        {"uniqueidentifier", "6F9619FF-8B86-D011-B42D-00C04FC964FF", "char(10)", 8170,
         "Insufficient result space to convert uniqueidentifier value to char."},
        {"datetime2(7)", "0001-01-01 00:00:00.000", "datetime", 242,
         "The conversion of a datetime2 data type to a datetime data type resulted in an out-of-range "
         "value."},
    };
    for (const FailureCase& c : cases) {
        const Failure f = failureOf([&] { convertValue(val(c.sourceType, c.stored), type(c.target)); });
        EXPECT_EQ(f.number, c.number) << c.stored.toString().toStdString() << " as " << c.target;
        EXPECT_EQ(f.severity, 16);
        EXPECT_EQ(f.text, QString::fromUtf8(c.text));
    }
}

TEST(ValueConversion, GuidsAreValidatedAndUpperCased) {
    const SqlValue g = convertValue(str("{6f9619ff-8b86-d011-b42d-00c04fc964ff}"), type("uniqueidentifier"));
    EXPECT_EQ(g.value().toString(), QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
    // Beyond 36 characters the rest is ignored.
    EXPECT_EQ(convertValue(str("6F9619FF-8B86-D011-B42D-00C04FC964FFxyz"), type("uniqueidentifier")).value(),
              g.value());
    // Through binary and back: the first three groups are stored little-endian.
    const SqlValue b = convertValue(g, type("varbinary(16)"));
    EXPECT_EQ(b.value().toByteArray().toHex().toUpper(), QByteArray("FF19966F868B11D0B42D00C04FC964FF"));
    EXPECT_EQ(convertValue(b, type("uniqueidentifier")).value(), g.value());
}

TEST(ValueConversion, TryConvertGivesNullOnlyForConversionFailures) {
    EXPECT_TRUE(tryConvertValue(str("abc"), type("int")).isNull());
    EXPECT_TRUE(tryConvertValue(str("2024-13-01"), type("datetime")).isNull());
    EXPECT_EQ(tryConvertValue(str("12"), type("int")).value().toLongLong(), 12);
    EXPECT_EQ(failureOf([] { tryConvertValue(val("int", 1), type("date")); }).number, 529);
}

TEST(ValueConversion, NullConvertsToNullOfTheTarget) {
    const SqlValue r = convertValue(SqlValue(), type("int"));
    EXPECT_TRUE(r.isNull());
    EXPECT_EQ(r.type(), type("int"));
}

TEST(ValueConversion, AssignmentCutsSilentlyAndRefusesWhatNeedsConvert) {
    EXPECT_EQ(assignValue(str("abcdef"), type("varchar(3)")).value().toString(), QStringLiteral("abc"));
    EXPECT_EQ(assignValue(str("ab"), type("char(4)")).value().toString(), QStringLiteral("ab  "));
    EXPECT_EQ(assignValue(str("12"), type("int")).value().toLongLong(), 12);
    const Failure clash = failureOf([] { assignValue(val("int", 5), type("date")); });
    EXPECT_EQ(clash.number, 206);
    EXPECT_EQ(clash.text, QStringLiteral("Operand type clash: int is incompatible with date"));
    const Failure implicit = failureOf([] { assignValue(str("ab"), type("varbinary(10)")); });
    EXPECT_EQ(implicit.number, 257);
    EXPECT_EQ(implicit.text,
              QStringLiteral("Implicit conversion from data type varchar to varbinary is not allowed. "
                             "Use the CONVERT function to run this query."));
    EXPECT_EQ(failureOf([] { assignValue(val("datetime", "2024-01-05 00:00:00.000"), type("int")); }).number,
              257);
    EXPECT_EQ(failureOf([] { assignValue(val("int", 1).asVariant(), type("int")); }).number, 257);
}

TEST(ValueConversion, StoringRefusesTruncationButDropsTrailingBlanks) {
    const Failure f = failureOf([] { storeValue(str("abcdef"), type("varchar(3)")); });
    EXPECT_EQ(f.number, 8152);
    EXPECT_EQ(f.text, QStringLiteral("String or binary data would be truncated."));
    EXPECT_EQ(
        failureOf([] { storeValue(val("varbinary(4)", QByteArray("abcd")), type("binary(2)")); }).number,
        8152);
    EXPECT_EQ(storeValue(str("abc   "), type("varchar(3)")).value().toString(), QStringLiteral("abc"));
    EXPECT_EQ(storeValue(str("ab"), type("nchar(4)")).value().toString(), QStringLiteral("ab  "));
    EXPECT_EQ(storeValue(val("int", 12), type("varchar(5)")).value().toString(), QStringLiteral("12"));
    EXPECT_EQ(failureOf([] { storeValue(val("bigint", 3000000000LL), type("int")); }).number, 8115);
}

TEST(ValueConversion, VariantKeepsItsBaseType) {
    const SqlValue v = convertValue(val("decimal(5,2)", 1.5), type("sql_variant"));
    EXPECT_EQ(v.type().id, TypeId::SqlVariant);
    EXPECT_EQ(v.baseType(), type("decimal(5,2)"));
    EXPECT_EQ(v.toText(), QStringLiteral("1.50"));
    EXPECT_EQ(convertValue(v, type("int")).value().toLongLong(), 1);
}

TEST(ValueConversion, StorageFormRoundTrips) {
    const SqlValue d = convertValue(str("2024-01-05 10:11:12.127"), type("datetime"));
    EXPECT_EQ(toStorage(d), QVariant(QStringLiteral("2024-01-05 10:11:12.127")));
    EXPECT_EQ(fromStorage(toStorage(d), type("datetime")).value(), d.value());
    EXPECT_EQ(toStorage(val("money", 1.23456)), QVariant(1.2346)); // money keeps four decimals
    EXPECT_EQ(fromStorage(QVariant(qint64(5)), TypeSpec()).type().id, TypeId::BigInt);
    EXPECT_EQ(fromStorage(QVariant(QStringLiteral("x")), TypeSpec()).type(), type("nvarchar(1)"));
    EXPECT_TRUE(fromStorage(QVariant(), type("int")).isNull());
}

// A table keeps a decimal of up to 15 digits as a real (a double holds it exactly, and files of
// earlier builds hold them so) and a longer one as its text with a closing '#', which SQLite's
// numeric column affinity leaves alone.
TEST(ValueConversion, WideDecimalsKeepEveryDigitInStorage) {
    struct Case {
        const char* type;
        const char* text;
        QVariant stored;
    };
    const Case cases[] = {
        {"decimal(38,2)", "12345678901234567890.12", QVariant(QStringLiteral("12345678901234567890.12#"))},
        {"decimal(38,0)", "-99999999999999999999999999999999999999",
         QVariant(QStringLiteral("-99999999999999999999999999999999999999#"))},
        {"money", "922337203685477.5807", QVariant(QStringLiteral("922337203685477.5807#"))},
        {"decimal(20,4)", "12345678901.2345", QVariant(12345678901.2345)},
        {"money", "-0.0001", QVariant(-0.0001)},
    };
    for (const Case& c : cases) {
        const SqlValue v = convertValue(str(c.text), type(c.type));
        EXPECT_EQ(toStorage(v), c.stored) << c.type << ' ' << c.text;
        EXPECT_EQ(fromStorage(toStorage(v), type(c.type)).value().toString(), QString::fromLatin1(c.text))
            << c.type << ' ' << c.text;
    }
    // Read without a declared type (sql_variant, untyped function arguments): still a decimal.
    const SqlValue judged = fromStorage(QVariant(QStringLiteral("12345678901234567890.12#")), TypeSpec());
    EXPECT_EQ(judged.type(), type("decimal(38,2)"));
    EXPECT_EQ(judged.value().toString(), QStringLiteral("12345678901234567890.12"));
}

} // namespace
