// Values in their own TDS types, and bound parameters in the types they are declared with, as
// clients see them through unixODBC and the FreeTDS driver and through FreeTDS's tsql.
#include "StandinTestEnv.h"

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

using namespace orvo::test;

class StandinTypes : public ::testing::Test {
protected:
    static void SetUpTestSuite() { StandinEnv::start(); }
    static void TearDownTestSuite() { StandinEnv::stop(); }
    StandinEnv& env() { return *StandinEnv::current(); }
};

// The driver sends each "?" as an sp_executesql parameter declared with the type bound to it;
// SQL Server gives the parameter that type, so a decimal stays an exact decimal.
TEST_F(StandinTypes, BoundParametersKeepTheirDeclaredTypes) {
    struct Case {
        const char* what;
        QString sql;
        OdbcParameter parameter;
        QStringList expected;
    };
    const Case cases[] = {
        {"decimal",
         QStringLiteral("SELECT ? AS v"),
         {SQL_DECIMAL, 20, 4, QStringLiteral("1234567890123456.7891")},
         {QStringLiteral("columns: v"), QStringLiteral("types: decimal(20,4)"),
          QStringLiteral("row: 1234567890123456.7891")}},
        {"decimal in arithmetic: decimal(20,4) * int is decimal(31,4)",
         QStringLiteral("SELECT ? * 2 AS v"),
         {SQL_DECIMAL, 20, 4, QStringLiteral("1234567890123456.7891")},
         {QStringLiteral("columns: v"), QStringLiteral("types: decimal(31,4)"),
          QStringLiteral("row: 2469135780246913.5782")}},
        {"date",
         QStringLiteral("SELECT ? AS v"),
         {SQL_TYPE_DATE, 10, 0, QStringLiteral("2024-02-29")},
         {QStringLiteral("columns: v"), QStringLiteral("types: date"), QStringLiteral("row: 2024-02-29")}},
        {"uniqueidentifier",
         QStringLiteral("SELECT ? AS v"),
         {SQL_GUID, 36, 0, QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF")},
         {QStringLiteral("columns: v"), QStringLiteral("types: uniqueidentifier"),
          QStringLiteral("row: 6F9619FF-8B86-D011-B42D-00C04FC964FF")}},
        {"varbinary keeps its type",
         QStringLiteral("SELECT ? AS v"),
         {SQL_VARBINARY, 4, 0, QByteArray::fromHex("0001abff")},
         {QStringLiteral("columns: v"), QStringLiteral("types: varbinary"), QStringLiteral("row: 0001abff")}},
        {"varbinary keeps its bytes: four of them, equal to the literal",
         QStringLiteral("SELECT DATALENGTH(?) AS n"),
         {SQL_VARBINARY, 4, 0, QByteArray::fromHex("0001abff")},
         {QStringLiteral("columns: n"), QStringLiteral("types: int"), QStringLiteral("row: 4")}},
        {"varbinary compares as bytes",
         QStringLiteral("SELECT CASE WHEN ? = 0x0001ABFF THEN 1 ELSE 0 END AS v"),
         {SQL_VARBINARY, 4, 0, QByteArray::fromHex("0001abff")},
         {QStringLiteral("columns: v"), QStringLiteral("types: int"), QStringLiteral("row: 1")}},
        {"integer",
         QStringLiteral("SELECT ? / 2 AS v"),
         {SQL_INTEGER, 0, 0, QStringLiteral("7")},
         {QStringLiteral("columns: v"), QStringLiteral("types: int"), QStringLiteral("row: 3")}},
    };
    auto db = env().odbc();
    for (const Case& c : cases) {
        const OdbcResult r = db->exec(c.sql, 30, {c.parameter});
        EXPECT_TRUE(r.ok) << c.what;
        EXPECT_EQ(r.typedTranscript, c.expected) << c.what << "\n"
                                                 << r.typedTranscript.join(u'\n').toStdString();
    }
}

// Each type in its own TDS type for a TDS 7.4 client; date, time and datetime2 as nvarchar text
// for a TDS 7.2 client, which knows no such types (as SQL Server sends them to such clients). The
// driver names smalldatetime "datetime" and writes it without milliseconds.
TEST_F(StandinTypes, DateAndTimeTypesReachOlderClientsAsText) {
    const QString sql =
        QStringLiteral("SELECT CAST('2024-02-29' AS date) AS d, CAST('13:45:30.5' AS time(3)) AS t, "
                       "CAST('2024-02-29 13:45:30.5' AS datetime2(3)) AS dt2, CAST('2024-02-29 13:45:29' AS "
                       "smalldatetime) AS sdt");
    const OdbcResult current = env().odbc(QStringLiteral("master"), QStringLiteral("7.4"))->exec(sql);
    EXPECT_EQ(
        current.typedTranscript,
        QStringList({QStringLiteral("columns: d | t | dt2 | sdt"),
                     QStringLiteral("types: date | time | datetime2 | datetime"),
                     QStringLiteral(
                         "row: 2024-02-29 | 13:45:30.500 | 2024-02-29 13:45:30.500 | 2024-02-29 13:45:00")}))
        << current.typedTranscript.join(u'\n').toStdString();
    const OdbcResult older = env().odbc(QStringLiteral("master"), QStringLiteral("7.2"))->exec(sql);
    EXPECT_EQ(
        older.typedTranscript,
        QStringList({QStringLiteral("columns: d | t | dt2 | sdt"),
                     QStringLiteral("types: nvarchar | nvarchar | nvarchar | datetime"),
                     QStringLiteral(
                         "row: 2024-02-29 | 13:45:30.500 | 2024-02-29 13:45:30.500 | 2024-02-29 13:45:00")}))
        << older.typedTranscript.join(u'\n').toStdString();
}

// FreeTDS's tsql decodes the wire form itself: the exact digits show that decimal(38) and money
// at its range's end went out as DECIMALN and MONEYN, not as floats.
TEST_F(StandinTypes, TsqlReadsDecimalAndMoneyExactly) {
    const QString out =
        env().tsql(QStringLiteral("SELECT CAST('12345678901234567890.123456789' AS decimal(38,9)) AS d, "
                                  "CAST('922337203685477.5807' AS money) AS top_end, "
                                  "CAST('-922337203685477.5808' AS money) AS bottom\ngo\n"));
    EXPECT_TRUE(out.contains(QStringLiteral("12345678901234567890.123456789"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("922337203685477.5807"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("-922337203685477.5808"))) << out.toStdString();
}
