// The stand-in server's T-SQL handling in process: expressions and functions as SQL Server
// evaluates them, statement splitting and variables, date literals, errors and their numbers.
#include "Catalog.h"
#include "Session.h"
#include "TestSupport.h"
#include "engine/SessionEngine.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace sqlstandin;

namespace {

// Records everything one batch sends back so a test can inspect it afterwards. cancelled always
// answers false, so a batch is never stopped early, and database changes are ignored.
class CollectingOutput : public BatchOutput {
public:
    std::vector<ResultSet> sets;
    std::vector<ServerMessage> messages;
    std::vector<std::uint16_t> dones;
    void resultSet(const ResultSet& rs) override { sets.push_back(rs); }
    void message(const ServerMessage& m) override { messages.push_back(m); }
    // Only the DONE status is kept; the current command and the row count are dropped.
    void statementDone(std::uint16_t status, std::uint16_t, std::uint64_t) override {
        dones.push_back(status);
    }
    void databaseChanged(const QString&, const QString&) override {}
    bool cancelled() override { return false; }
    // Messages of severity 10 or less, such as PRINT output, are skipped. A result of 0 means no
    // error was reported.
    int firstError() const {
        for (const auto& m : messages)
            if (m.severity > 10)
                return m.number;
        return 0;
    }
};

class StandinSql : public ::testing::Test {
protected:
    // A failing catalog open aborts the test with its error text. Otherwise every test starts with
    // an interpreter attached and master as the current database.
    void SetUp() override {
        QString error;
        ASSERT_TRUE(FCatalog.open(&error)) << error.toStdString();
        attachInterpreter(FSession);
        FSession.useDatabase(QStringLiteral("master"), nullptr);
    }
    CollectingOutput run(const QString& sql) {
        CollectingOutput out;
        FSession.executeBatch(sql, out);
        return out;
    }
    // When the batch produced no row, the returned text carries the first error number, so a
    // failing comparison shows why instead of an empty variant.
    QVariant scalar(const QString& sql) {
        const CollectingOutput out = run(sql);
        if (out.sets.empty() || out.sets.back().rows.empty())
            return QStringLiteral("<no row; error %1>").arg(out.firstError());
        return out.sets.back().rows[0][0];
    }

    // Members are built in declaration order: the folder before the catalog placed in it, and the
    // catalog and config before the session that takes them. This order must be kept.
    orvo::test::TempFolder FFolder;
    Catalog FCatalog{FFolder.path()};
    ServerConfig FConfig;
    Session FSession{FCatalog, FConfig, 51};
};

} // namespace

TEST_F(StandinSql, ExpressionsEvaluateAsOnTheServer) {
    struct Case {
        const char* sql;
        QVariant expected;
    };
    // Integer results come back as qint64, and division is integer division: 7 / 2 + 10 % 4 is 3 +
    // 2 = 5, and 12 / -(1 + 2) / ABS(-2) is -4 / 2 = -2. '4' + 2 converts the text to a number,
    // and LEN ignores trailing spaces. DATEDIFF counts boundaries crossed, so 2023-12-31 to
    // 2024-01-01 is one month, and 2024-01-01 to 2024-03-01 is 31 + 29 = 60 days. The catalog
    // holds four databases, with msdb last by database_id.
    const Case cases[] = {
        {"SELECT 'a' + N'b' + 'c'", QStringLiteral("abc")},
        {"SELECT 1 + 2 * 3", qint64(7)},
        {"SELECT '4' + 2", qint64(6)},
        {"SELECT 10 - 2 + 1", qint64(9)},
        {"SELECT ISNULL(NULL, 'x')", QStringLiteral("x")},
        {"SELECT COALESCE(NULL, NULL, 3)", qint64(3)},
        {"SELECT LEN('ab  ')", qint64(2)},
        {"SELECT CHARINDEX('c', 'abcabc')", qint64(3)},
        {"SELECT LEFT('abcdef', 2) + RIGHT('abcdef', 2)", QStringLiteral("abef")},
        {"SELECT SUBSTRING('abcdef', 2, 3)", QStringLiteral("bcd")},
        {"SELECT CAST('12' AS int) + 1", qint64(13)},
        {"SELECT CAST(7 AS nvarchar(10)) + 'x'", QStringLiteral("7x")},
        {"SELECT CONVERT(varchar(8), CONVERT(datetime, '20240105'), 112)", QStringLiteral("20240105")},
        {"SELECT CONVERT(varchar(10), CAST('2024-01-05 10:11:12' AS datetime), 103)",
         QStringLiteral("05/01/2024")},
        {"SELECT DATEADD(day, 1, '20240228')", QStringLiteral("2024-02-29 00:00:00.000")},
        {"SELECT DATEDIFF(day, '20240101', '20240301')", qint64(60)},
        {"SELECT DATEDIFF(month, '20231231', '20240101')", qint64(1)},
        {"SELECT YEAR('20240105') * 100 + MONTH('20240105')", qint64(202401)},
        {"SELECT SERVERPROPERTY('productversion')", QStringLiteral("15.0.2000.5")},
        {"SELECT DB_NAME()", QStringLiteral("master")},
        {"SELECT DB_NAME(2)", QStringLiteral("tempdb")},
        {"SELECT TOP 1 name FROM sys.databases ORDER BY database_id DESC", QStringLiteral("msdb")},
        {"SELECT COUNT(*) FROM master..sysdatabases", qint64(4)},
        {"SELECT COUNT(*) FROM (SELECT TOP 2 name FROM sys.databases) x", qint64(2)},
        {"SELECT COUNT(*) FROM sys.databases WITH (NOLOCK) WHERE name = 'model'", qint64(1)},
        {"SELECT Total = 5", qint64(5)},
        {"SELECT CASE WHEN 2 > 1 THEN 'yes' ELSE 'no' END", QStringLiteral("yes")},
        {"SELECT 7 / 2 + 10 % 4", qint64(5)},
        {"SELECT 12 / -(1 + 2) / ABS(-2)", qint64(-2)},
        {"SELECT 6 / CAST('3' AS int)", qint64(2)},
        {"SELECT COUNT(*) / 2 FROM sys.databases", qint64(2)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(scalar(QLatin1String(c.sql)), c.expected) << c.sql;
}

TEST_F(StandinSql, BatchesSplitIntoStatementsAndKeepVariables) {
    // Variables declared in one statement stay visible to later statements of the same batch, and
    // statements need no semicolons between them.
    EXPECT_EQ(scalar(QStringLiteral("DECLARE @n int SET @n = 5 SELECT @n * 2")), QVariant(qint64(10)));
    EXPECT_EQ(scalar(QStringLiteral(
                  "DECLARE @name nvarchar(50)\nSELECT @name = name FROM sys.databases WHERE database_id = 3\n"
                  "SELECT @name + '!'")),
              QVariant(QStringLiteral("model!")));
    // Three SELECTs and one PRINT: each statement sends its own DONE, making four in all, while
    // only PRINT adds a message.
    const CollectingOutput out = run(QStringLiteral("SELECT 1 SELECT 2; PRINT 'p' SELECT 3"));
    EXPECT_EQ(out.sets.size(), 3u);
    ASSERT_EQ(out.messages.size(), 1u);
    EXPECT_EQ(out.messages[0].text, QStringLiteral("p"));
    EXPECT_EQ(out.dones.size(), 4u);

    // A statement error ends only its statement; a compile error ends the batch.
    const CollectingOutput goesOn = run(QStringLiteral("DROP TABLE Missing\nSELECT 'after'"));
    EXPECT_EQ(goesOn.firstError(), 3701);
    ASSERT_EQ(goesOn.sets.size(), 1u);
    const CollectingOutput stops = run(QStringLiteral("SELECT * FROM Missing\nSELECT 'after'"));
    EXPECT_EQ(stops.firstError(), 208);
    EXPECT_TRUE(stops.sets.empty());
}

TEST_F(StandinSql, DateLiteralsCompareWithDatetimeColumnsAsOnTheServer) {
    run(QStringLiteral("CREATE DATABASE Dates"));
    run(QStringLiteral("USE Dates"));
    // The rows hold 2024-01-05 10:00, 2024-01-06 00:00 and 2024-01-06 23:59:59.997. A date-only
    // literal means midnight, so '< 20240106' matches only the first row, and BETWEEN up to
    // '20240106' takes the first two but not the last. DATEADD gives midnight on the 7th, which is
    // above all three.
    const CollectingOutput setup =
        run(QStringLiteral("CREATE TABLE T (ID int IDENTITY(1,1), [DATE] datetime, Code nvarchar(10))\n"
                           "INSERT INTO T ([DATE], Code) VALUES ('20240105 10:00', '20240105')\n"
                           "INSERT INTO T ([DATE], Code) VALUES ('2024-01-06', '20240106')\n"
                           "INSERT INTO T ([DATE], Code) VALUES ('2024-01-06T23:59:59.997', 'x')"));
    ASSERT_EQ(setup.firstError(), 0);
    struct Case {
        const char* where;
        qint64 count;
    };
    const Case cases[] = {
        {"[DATE] < '20240106'", 1},
        {"[DATE] >= '20240106'", 2},
        {"'20240106' > [DATE]", 1},
        {"[DATE] BETWEEN '20240105' AND '20240106'", 2},
        {"Code = '20240105'", 1}, // text columns compare as text
        {"Code = 'X'", 1},        // and without regard to case, as under the default collation
        {"[DATE] < DATEADD(day, 1, '20240106')", 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM T WHERE %1").arg(QLatin1String(c.where))),
                  QVariant(c.count))
            << c.where;
    // The column keeps its datetime type in the result metadata, and its text form shows
    // milliseconds.
    const CollectingOutput typed = run(QStringLiteral("SELECT [DATE] FROM T WHERE ID = 2"));
    ASSERT_EQ(typed.sets.size(), 1u);
    EXPECT_EQ(typed.sets[0].columns[0].type, SqlType::DateTime);
    EXPECT_EQ(typed.sets[0].rows[0][0].toString(), QStringLiteral("2024-01-06 00:00:00.000"));
}

TEST_F(StandinSql, FailuresCarrySqlServerNumbers) {
    struct Case {
        const char* sql;
        int number;
    };
    const Case cases[] = {
        {"SELECT * FROM NoSuchTable", 208},
        {"SELECT NoSuchColumn FROM sys.databases", 207},
        {"SELECT * FROM WHERE", 156},
        {"USE NoSuchDb", 911},
        {"SELECT @undeclared", 137},
        {"EXEC sp_no_such_procedure", 2812},
        {"CREATE DATABASE master", 1801},
        {"DROP TABLE NoSuchTable", 3701},
        {"DROP DATABASE NoSuchDb", 3701},
        {"SELECT 'unclosed", 105},
        {"EXEC sp_detach_db 'NoSuchDb'", 15010},
        {"EXEC sp_detach_db 'master'", 7940},
        {"DBCC CHECKDB('NoSuchDb')", 2520},
        {"SELECT * FROM NoSuchDb.dbo.T", 911},
        {"BACKUP DATABASE NoSuchDb TO DISK = '/tmp/x.bak'", 911},
        {"RAISERROR('custom', 16, 1)", 50000},
        {"SELECT CAST('abc' AS int)", 245},
        {"SELECT 1 / 0", 8134},
        {"SELECT 5 % (2 - 2)", 8134},
        {"SELECT 1.5 / 0.0", 8134},
        {"SELECT COUNT(*) / (COUNT(*) - 4) FROM master.sys.databases", 8134},
    };
    // Besides the error number, the last DONE of each batch must carry the error bit.
    for (const Case& c : cases) {
        const CollectingOutput out = run(QLatin1String(c.sql));
        EXPECT_EQ(out.firstError(), c.number) << c.sql;
        ASSERT_FALSE(out.dones.empty()) << c.sql;
        EXPECT_TRUE(out.dones.back() & done::Error) << c.sql;
    }
}

TEST_F(StandinSql, BrokenBackupFilesAreRefused) {
    orvo::test::TempFolder work;
    const QString good = work.file(QStringLiteral("good.bak"));
    // A valid backup of model supplies the bytes for the truncated case.
    ASSERT_EQ(run(QStringLiteral("BACKUP DATABASE model TO DISK = '%1' WITH FORMAT").arg(good)).firstError(),
              0);
    const QByteArray bytes = orvo::test::readFile(good);
    struct Case {
        const char* what;
        QByteArray content;
        int number;
    };
    // Wrong content, a file 100 bytes short and an empty file all fail with 3241, with 3013 as the
    // final message. No database called Broken may be left in the catalog.
    const Case cases[] = {
        {"not a backup", QByteArray("hello world"), 3241},
        {"truncated", bytes.left(bytes.size() - 100), 3241},
        {"empty", QByteArray(), 3241},
    };
    for (const Case& c : cases) {
        // The case label becomes the file name with spaces replaced, so 'not a backup' becomes
        // not_a_backup.
        const QString path = work.file(QLatin1String(c.what).toString().replace(u' ', u'_'));
        orvo::test::writeFile(path, c.content);
        const CollectingOutput out =
            run(QStringLiteral("RESTORE DATABASE Broken FROM DISK = '%1'").arg(path));
        EXPECT_EQ(out.firstError(), c.number) << c.what;
        EXPECT_EQ(out.messages.back().number, 3013) << c.what;
        EXPECT_FALSE(FCatalog.find(QStringLiteral("Broken"))) << c.what;
    }
    // A MOVE naming a logical file that the backup does not contain is refused with its own
    // number.
    const CollectingOutput wrongMove =
        run(QStringLiteral("RESTORE DATABASE Copy FROM DISK = '%1' WITH MOVE 'nope' TO '%2'")
                .arg(good, work.file(QStringLiteral("c.mdf"))));
    EXPECT_EQ(wrongMove.firstError(), 3234);
}

TEST_F(StandinSql, DetachedFilesAttachAgainUnderAnotherName) {
    ASSERT_EQ(run(QStringLiteral("CREATE DATABASE Shop")).firstError(), 0);
    ASSERT_EQ(
        run(QStringLiteral("USE Shop\nCREATE TABLE Till (No int)\nINSERT INTO Till VALUES (7)\nUSE master"))
            .firstError(),
        0);
    // The file paths are copied before detaching, because afterwards the catalog no longer finds
    // Shop.
    const DatabaseInfo shop = *FCatalog.find(QStringLiteral("Shop"));
    ASSERT_EQ(run(QStringLiteral("EXEC sp_detach_db 'Shop', 'true'")).firstError(), 0);
    EXPECT_FALSE(FCatalog.find(QStringLiteral("Shop")));
    // The extra spaces around ON, the file list and FOR ATTACH check that the statement tolerates
    // free spacing.
    const CollectingOutput attach =
        run(QStringLiteral(
                "CREATE DATABASE Shop2   ON  ( FILENAME = '%1'),       ( FILENAME = '%2')   FOR ATTACH ")
                .arg(shop.dataPath, shop.logPath));
    ASSERT_EQ(attach.firstError(), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT No FROM Shop2.dbo.Till")), QVariant(qint64(7)));
    // Renaming changes only the name; the data file path stays that of the detached database.
    ASSERT_EQ(run(QStringLiteral("ALTER DATABASE Shop2 MODIFY NAME=Shop3")).firstError(), 0);
    EXPECT_EQ(scalar(QStringLiteral(
                  "SELECT physical_name FROM sys.master_files WHERE DB_NAME(database_id) = 'Shop3' "
                  "AND type = 0")),
              QVariant(shop.dataPath));
    // The same data file cannot be attached again while Shop3 still uses it.
    EXPECT_EQ(run(QStringLiteral("CREATE DATABASE Again ON (FILENAME = '%1') FOR ATTACH").arg(shop.dataPath))
                  .firstError(),
              1802)
        << "a file in use by another database";
}
