// The stand-in server through unixODBC and the FreeTDS ODBC driver, the stack the tools use:
// types of both protocol generations, row counts and NOCOUNT, several result sets, a query
// cancelled by the client's time-out, concurrent sessions and the sample database's content.
#include "StandinTestEnv.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <thread>

using namespace orvo::test;

class StandinOdbc : public ::testing::Test {
protected:
    static void SetUpTestSuite() { StandinEnv::start(); }
    static void TearDownTestSuite() { StandinEnv::stop(); }
    StandinEnv& env() { return *StandinEnv::current(); }
};

TEST_F(StandinOdbc, ValuesOfEveryTypeArriveIntactWithBothProtocolVersions) {
    for (const char* version : {"7.4", "7.1"}) {
        auto db = env().odbc(QStringLiteral("kxSQL"), QLatin1String(version));
        const QString longText(6000, u'x');
        const OdbcResult r = db->exec(QStringLiteral(
            "SELECT CAST(2147483647 AS int) AS i, CAST(9000000000 AS bigint) AS b, CAST(-7 AS smallint) AS "
            "s, "
            "CAST(1 AS bit) AS bt, CAST(2.5 AS float) AS f, CAST(12.34 AS decimal(10,2)) AS d, "
            "CAST(1234.5678 AS money) AS m, N'Zoë ünïcode' AS n, REPLICATE('x', 6000) AS big, "
            "CONVERT(datetime, '20240229 13:45:10') AS dt, NULL AS nothing"));
        ASSERT_TRUE(r.ok) << version;
        ASSERT_EQ(r.rows.size(), 1u) << version;
        const auto& row = r.rows[0];
        EXPECT_EQ(row[0].toLongLong(), 2147483647) << version;
        EXPECT_EQ(row[1].toLongLong(), 9000000000LL) << version;
        EXPECT_EQ(row[2].toLongLong(), -7) << version;
        EXPECT_EQ(row[3].toLongLong(), 1) << version;
        EXPECT_DOUBLE_EQ(row[4].toDouble(), 2.5) << version;
        EXPECT_EQ(row[5].toString().toDouble(), 12.34) << version;
        EXPECT_EQ(row[6].toString().toDouble(), 1234.5678) << version;
        EXPECT_EQ(row[7].toString(), QStringLiteral("Zoë ünïcode")) << version;
        EXPECT_EQ(row[8].toString(), longText) << version;
        EXPECT_TRUE(row[9].toString().startsWith(QStringLiteral("2024-02-29 13:45:10")))
            << version << row[9].toString().toStdString();
        EXPECT_FALSE(row[10].isValid()) << version;
    }
}

TEST_F(StandinOdbc, TableColumnsKeepTheirDeclaredTypes) {
    auto db = env().odbc(QStringLiteral("kxSQL"));
    const OdbcResult r =
        db->exec(QStringLiteral("SELECT TOP 1 [DATE], [Total], [Status] FROM [INVOICES] ORDER BY InvoiceID"));
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}$)"))
                    .match(r.rows[0][0].toString())
                    .hasMatch())
        << r.rows[0][0].toString().toStdString();
}

TEST_F(StandinOdbc, RowCountsFollowNocount) {
    auto db = env().odbc(QStringLiteral("kxSQL"));
    ASSERT_TRUE(db->exec(QStringLiteral("CREATE TABLE CountMe (ID int IDENTITY(1,1), V nvarchar(10))")).ok);
    EXPECT_EQ(db->exec(QStringLiteral("INSERT INTO CountMe (V) VALUES ('a'), ('b'), ('c')")).rowCount, 3);
    EXPECT_EQ(db->exec(QStringLiteral("UPDATE CountMe SET V = 'z' WHERE ID > 1")).rowCount, 2);
    const OdbcResult quiet = db->exec(QStringLiteral("SET NOCOUNT ON; DELETE FROM CountMe WHERE ID = 1"));
    EXPECT_EQ(quiet.rowCount, -1);
    const OdbcResult ident =
        db->exec(QStringLiteral("INSERT INTO CountMe (V) OUTPUT [Inserted].[ID] VALUES ('d')"));
    ASSERT_EQ(ident.rows.size(), 1u);
    EXPECT_EQ(ident.rows[0][0].toLongLong(), 4);
}

TEST_F(StandinOdbc, SeveralResultSetsAndMessagesComeBackInOrder) {
    auto db = env().odbc();
    const OdbcResult r =
        db->exec(QStringLiteral("SELECT 1 AS a\nPRINT 'between'\nSELECT 2 AS b UNION ALL SELECT 3"));
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.rows.size(), 1u);
    ASSERT_EQ(r.moreSets.size(), 1u);
    EXPECT_EQ(r.moreSets[0].size(), 2u);
    EXPECT_TRUE(r.messageText(0).contains(QStringLiteral("between")));
}

TEST_F(StandinOdbc, ClientTimeoutCancelsTheQueryAndTheConnectionStaysUsable) {
    auto db = env().odbc();
    QElapsedTimer t;
    t.start();
    const OdbcResult r = db->exec(QStringLiteral("WAITFOR DELAY '00:00:20'"), 1);
    EXPECT_FALSE(r.ok);
    EXPECT_LT(t.elapsed(), 8000);
    bool timeoutReported = false;
    for (const auto& d : r.diagnostics)
        timeoutReported = timeoutReported || d.state == u"HYT00";
    EXPECT_TRUE(timeoutReported);
    const OdbcResult after = db->exec(QStringLiteral("SELECT 42"));
    ASSERT_TRUE(after.ok);
    ASSERT_EQ(after.rows.size(), 1u);
    EXPECT_EQ(after.rows[0][0].toLongLong(), 42);
}

TEST_F(StandinOdbc, ConcurrentSessionsEachSeeTheirOwnDatabase) {
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
            OdbcClient c;
            if (!c.connect(env().server().odbcConnectionString(i % 2 ? QStringLiteral("kxSQL")
                                                                     : QStringLiteral("master"))))
                return;
            for (int k = 0; k < 5; ++k) {
                const OdbcResult r = c.exec(QStringLiteral("SELECT DB_NAME(), COUNT(*) FROM sys.databases"));
                if (r.ok && r.rows.size() == 1 &&
                    r.rows[0][0].toString() == (i % 2 ? QStringLiteral("kxSQL") : QStringLiteral("master")))
                    ++good;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(good.load(), 20);
}

TEST_F(StandinOdbc, SampleDatabaseHoldsWhatTheToolsRead) {
    auto db = env().odbc(QStringLiteral("kxSQL"));
    const OdbcResult global = db->exec(QStringLiteral("SELECT * FROM [SysData] WHERE [Class] = 'GLOBAL' "));
    ASSERT_TRUE(global.ok);
    QMap<QString, QString> items;
    const qsizetype itemCol = global.columns.indexOf(QStringLiteral("Item"));
    const qsizetype valueCol = global.columns.indexOf(QStringLiteral("Value"));
    ASSERT_GE(itemCol, 0);
    ASSERT_GE(valueCol, 0);
    EXPECT_EQ(global.columns, (QStringList{"Class", "Item", "Value", "Value2"}));
    for (const auto& row : global.rows)
        items[row[std::size_t(itemCol)].toString()] = row[std::size_t(valueCol)].toString();
    EXPECT_EQ(items.value(QStringLiteral("BUS NAME")), QStringLiteral("Medlow Pizza"));
    EXPECT_FALSE(items.value(QStringLiteral("BUS BRANCH")).isEmpty());

    const OdbcResult store =
        db->exec(QStringLiteral("SELECT [Value] FROM [QVTSettings] WHERE [Item] = 'StoreID' "));
    ASSERT_EQ(store.rows.size(), 1u);
    const QString stored = store.rows[0][0].toString();
    EXPECT_NE(stored, QStringLiteral("1234"));
    // Decoded here character by character rather than with the cipher the sample was written with:
    // digits and the ASCII key stay below 0x80, where the code page is plain ASCII.
    const QByteArray key(SampleCipherKey);
    QString decoded;
    for (qsizetype i = 0; i < stored.size(); ++i)
        decoded += QChar(stored[i].unicode() ^ static_cast<char16_t>(key[i % key.size()]));
    EXPECT_EQ(decoded, QStringLiteral("1234"));

    struct Check {
        const char* what;
        const char* sql;
    };
    const Check checks[] = {
        {"dates span two years",
         "SELECT COUNT(*) FROM INVOICES WHERE [DATE] < DATEADD(day, -500, GETDATE())"},
        {"recent rows too", "SELECT COUNT(*) FROM INVOICES WHERE [DATE] >= DATEADD(day, -180, GETDATE())"},
        {"processed stock points at manufactured stock",
         "SELECT COUNT(*) FROM ProcessedStock p JOIN ManufacturedStock m ON m.ManufacturedStockID = "
         "p.fkManufacturedStockID"},
        {"inactive customers", "SELECT COUNT(*) FROM Customer WHERE ACTIVE = 0"},
        {"customers without a street",
         "SELECT COUNT(*) FROM Customer WHERE StreetLink IS NULL OR StreetLink = 0"},
        {"customers with a street", "SELECT COUNT(*) FROM Customer c JOIN Street s ON s.ID = c.StreetLink"},
        {"audit trigger", "SELECT COUNT(*) FROM sys.triggers WHERE name = 'TR_InvoicesAudit'"},
    };
    for (const Check& c : checks) {
        const OdbcResult r = db->exec(QLatin1String(c.sql));
        ASSERT_TRUE(r.ok && r.rows.size() == 1) << c.what;
        EXPECT_GT(r.rows[0][0].toLongLong(), 0) << c.what;
    }
    const OdbcResult streets = db->exec(QStringLiteral("SELECT TOP 1 * FROM Street"));
    EXPECT_EQ(streets.columns, (QStringList{"ID", "StreetRef", "UPPERBOUND", "LOWERBOUND", "GridRefLink",
                                            "GRIDREF", "SuburbRef", "Conflict"}));
}

TEST_F(StandinOdbc, StreetNameTriggerCanBeDisabledAndEnabled) {
    auto db = env().odbc(QStringLiteral("kxSQL"));
    // With the trigger enabled the new row's id comes from SCOPE_IDENTITY(); OUTPUT is refused (334)
    // on a table with an enabled trigger, as SQL Server refuses it.
    auto insertAndRead = [&](const QString& name, bool output) {
        const QString insert = output
                                   ? QStringLiteral("INSERT INTO [StreetNames] ( [Street] ) OUTPUT "
                                                    "[Inserted].[ID] \r\n VALUES ( '%1' ) ")
                                   : QStringLiteral("SET NOCOUNT ON INSERT INTO [StreetNames] ( [Street] ) "
                                                    "VALUES ( '%1' ) SELECT CAST(SCOPE_IDENTITY() AS INT)");
        const OdbcResult r = db->exec(insert.arg(name));
        if (r.rows.empty())
            return r.hasMessage(334) ? QStringLiteral("334") : QString();
        const OdbcResult back = db->exec(
            QStringLiteral("SELECT STREET FROM StreetNames WHERE ID = %1").arg(r.rows[0][0].toLongLong()));
        return back.rows.empty() ? QString() : back.rows[0][0].toString();
    };
    EXPECT_EQ(insertAndRead(QStringLiteral("Quiet Lane"), false), QStringLiteral("QUIET LANE"));
    EXPECT_EQ(insertAndRead(QStringLiteral("Quiet Lane"), true), QStringLiteral("334"));
    ASSERT_TRUE(db->exec(QStringLiteral("ALTER TABLE [StreetNames] DISABLE TRIGGER [AddStreetName]")).ok);
    EXPECT_EQ(insertAndRead(QStringLiteral("Quiet Lane"), true), QStringLiteral("Quiet Lane"));
    ASSERT_TRUE(db->exec(QStringLiteral("ALTER TABLE [StreetNames] ENABLE TRIGGER [AddStreetName]")).ok);
    EXPECT_EQ(insertAndRead(QStringLiteral("Loud Lane"), false), QStringLiteral("LOUD LANE"));
}

TEST_F(StandinOdbc, PurgeOfACopyFollowsTheDatesAndTheAuditTrigger) {
    auto db = env().odbc(QStringLiteral("kxSQL"));
    const OdbcResult before =
        db->exec(QStringLiteral("SELECT COUNT(*) FROM INVOICES WHERE [DATE] < '%1'")
                     .arg(QDate::currentDate().addDays(-365).toString(QStringLiteral("yyyyMMdd"))));
    ASSERT_TRUE(before.ok);
    const qint64 old = before.rows[0][0].toLongLong();
    ASSERT_GT(old, 0);
    // Line items reference their invoices: they go first, as the purge deletes them.
    ASSERT_TRUE(db->exec(QStringLiteral("DELETE FROM [kxSQL].[dbo].[LINEITEM] WHERE [DATE] < '%1'")
                             .arg(QDate::currentDate().addDays(-365).toString(QStringLiteral("yyyyMMdd"))))
                    .ok);
    const OdbcResult del =
        db->exec(QStringLiteral("DELETE FROM [kxSQL].[dbo].[INVOICES] WHERE [DATE] < '%1'")
                     .arg(QDate::currentDate().addDays(-365).toString(QStringLiteral("yyyyMMdd"))));
    EXPECT_EQ(del.rowCount, old);
    const OdbcResult audit = db->exec(QStringLiteral("SELECT COUNT(*) FROM INVOICES_AUDIT"));
    EXPECT_EQ(audit.rows[0][0].toLongLong(), old) << "the audit trigger fires for every deleted invoice";
    EXPECT_TRUE(db->exec(QStringLiteral("DROP TRIGGER [TR_InvoicesAudit]")).ok);
    const OdbcResult again = db->exec(QStringLiteral("DROP TRIGGER [TR_InvoicesAudit]"));
    EXPECT_TRUE(again.hasMessage(3701));
}
