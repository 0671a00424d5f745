// The allow-list of the query window on its own: which scripts pass, and the words of a refusal.
#include "ReadOnlyGrammar.h"

#include <gtest/gtest.h>

namespace {

const char* const kTail = " may change data; the query window only reads";

TEST(ReadOnlyGrammar, ReadingScriptsPass) {
    const char* const scripts[] = {
        "SELECT * FROM Street",
        "SELECT TOP 10 s.ID, n.STREET FROM dbo.Street s JOIN StreetNames n ON n.ID = s.StreetRef ORDER BY 1",
        "WITH c AS (SELECT ID FROM Street) SELECT COUNT(*) FROM c",
        "SELECT ID FROM Street UNION SELECT ID FROM StreetNames EXCEPT SELECT 3",
        "SELECT (SELECT MAX(ID) FROM Street) AS m WHERE EXISTS (SELECT 1 FROM kxSQL.dbo.Street)",
        "DECLARE @n INT = 3, @m INT DECLARE @t TABLE (id INT PRIMARY KEY) SET @n = @n + 1 "
        "SELECT @n = COUNT(*) FROM @t PRINT @n",
        "IF EXISTS (SELECT 1 FROM Street) BEGIN SELECT 1 END ELSE SELECT 2",
        "DECLARE @i INT = 0 WHILE @i < 3 BEGIN SET @i += 1 IF @i = 2 CONTINUE END SELECT @i",
        "BEGIN TRY SELECT 1 / 0 END TRY BEGIN CATCH SELECT ERROR_MESSAGE() END CATCH",
        "SET NOCOUNT ON SET DATEFORMAT dmy SET LANGUAGE us_english SET ROWCOUNT 10 SET TEXTSIZE 1000 "
        "SET STATISTICS IO ON SET STATISTICS TIME OFF SET TRANSACTION ISOLATION LEVEL READ UNCOMMITTED "
        "SET LOCK_TIMEOUT 5000 SET ARITHABORT ON SELECT 1",
        "WAITFOR DELAY '00:00:01' SELECT 1",
        "EXEC sp_help 'Street'",
        "sp_who2",
        "EXECUTE master.dbo.sp_who",
        "EXEC sys.sp_spaceused N'Street'",
        "SELECT v.a, SUM(v.b) OVER (PARTITION BY v.a ORDER BY v.b ROWS BETWEEN 1 PRECEDING AND CURRENT ROW), "
        "LAG(v.b) OVER (ORDER BY v.b), CHOOSE(1, 'x'), CONCAT_WS(',', v.a, 'y'), FORMAT(v.b, 'N2', 'de-DE') "
        "FROM (VALUES (1, 2), (3, 4)) AS v(a, b) ORDER BY 1 OFFSET 1 ROWS FETCH NEXT 1 ROWS ONLY",
        "WITH n (i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5) SELECT i FROM n "
        "OPTION (MAXRECURSION 10)",
        "SELECT s.ID, x.value, STRING_AGG(x.value, ',') WITHIN GROUP (ORDER BY x.value) FROM Street s "
        "CROSS APPLY STRING_SPLIT(s.Name, ' ') x GROUP BY s.ID, x.value",
        "SELECT 1 AS GO", // a name, on the line of its statement
        "",
    };
    for (const char* script : scripts) {
        SCOPED_TRACE(script);
        const auto verdict = GrammarRefusal(QString::fromUtf8(script));
        EXPECT_FALSE(verdict.has_value()) << verdict->Text.toStdString();
    }
}

// The exact refusals: statement number, line and what was refused.
TEST(ReadOnlyGrammar, EveryOtherStatementIsRefusedWithItsPlace) {
    struct Case {
        const char* script;
        const char* refusal; // without kTail
    };
    const Case cases[] = {
        {"SELECT 1\nSELECT 2\n\n\nSELECT 3\n\nALTER DATABASE kxSQL SET OFFLINE",
         "Statement 4 (line 7): ALTER DATABASE"},
        {"ROLLBACK SET ANSI_DEFAULTS OFF DROP TABLE t", "Statement 1 (line 1): ROLLBACK"},
        {"SET ANSI_DEFAULTS OFF", "Statement 1 (line 1): SET ANSI_DEFAULTS"},
        {"SET IMPLICIT_TRANSACTIONS OFF", "Statement 1 (line 1): SET IMPLICIT_TRANSACTIONS"},
        {"SET XACT_ABORT OFF", "Statement 1 (line 1): SET XACT_ABORT"},
        {"SELECT 1 COMMIT", "Statement 2 (line 1): COMMIT"},
        {"BEGIN TRAN", "Statement 1 (line 1): BEGIN TRANSACTION"},
        {"SAVE TRANSACTION s", "Statement 1 (line 1): SAVE TRANSACTION"},
        {"DROP TABLE t EXEC('COMM'+'IT COMM'+'IT')", "Statement 1 (line 1): DROP TABLE"},
        {"SELECT 1 EXEC('SELECT 2')", "Statement 2 (line 1): EXECUTE of a string (dynamic SQL)"},
        {"DECLARE @p SYSNAME = N'sp_who' EXEC @p",
         "Statement 2 (line 1): EXECUTE @p (a procedure named by a variable)"},
        {"EXEC sp_executesql N'SELECT 1'", "Statement 1 (line 1): EXECUTE sp_executesql"},
        {"EXEC xp_cmdshell 'touch /tmp/x'", "Statement 1 (line 1): EXECUTE xp_cmdshell"},
        {"EXEC master..xp_cmdshell 'dir'", "Statement 1 (line 1): EXECUTE master..xp_cmdshell"},
        {"EXEC msdb..sp_start_job 'Nightly'", "Statement 1 (line 1): EXECUTE msdb..sp_start_job"},
        {"EXEC dbo.StockValuation 4", "Statement 1 (line 1): EXECUTE dbo.StockValuation"},
        {"EXEC Remote.master.dbo.sp_who",
         "Statement 1 (line 1): the four-part name Remote.master.dbo.sp_who (a linked server)"},
        {"EXEC ('SELECT 1') AT Remote", "Statement 1 (line 1): EXECUTE (...) AT"},
        {"SELECT * FROM OPENQUERY(Remote, 'SELECT 1')", "Statement 1 (line 1): OPENQUERY"},
        {"SELECT * FROM OPENROWSET('SQLNCLI', 'Server=x;', 'SELECT 1')", "Statement 1 (line 1): OPENROWSET"},
        {"SELECT * FROM OPENDATASOURCE('SQLNCLI', 'Data Source=x').kxSQL.dbo.Street",
         "Statement 1 (line 1): OPENDATASOURCE"},
        {"SELECT * FROM OPENXML(@h, '/r')", "Statement 1 (line 1): OPENXML"},
        {"SELECT *\nFROM Remote.kxSQL.dbo.Street",
         "Statement 1 (line 2): the four-part name Remote.kxSQL.dbo.Street (a linked server)"},
        {"SELECT * FROM Street WHERE ID IN (SELECT ID FROM Remote.kxSQL.dbo.Street)",
         "Statement 1 (line 1): the four-part name Remote.kxSQL.dbo.Street (a linked server)"},
        {"SELECT * INTO dbo.Copy FROM Street", "Statement 1 (line 1): SELECT ... INTO dbo.Copy"},
        {"DBCC TRACEON(1204, -1)", "Statement 1 (line 1): DBCC"},
        {"DBCC FREEPROCCACHE", "Statement 1 (line 1): DBCC"},
        {"BACKUP DATABASE kxSQL TO DISK = '/var/opt/mssql/backup/kept.bak' WITH INIT",
         "Statement 1 (line 1): BACKUP"},
        {"RESTORE DATABASE kxSQL FROM DISK = '/x.bak' WITH REPLACE", "Statement 1 (line 1): RESTORE"},
        {"CREATE DATABASE Other", "Statement 1 (line 1): CREATE DATABASE"},
        {"DROP DATABASE kxSQL", "Statement 1 (line 1): DROP DATABASE"},
        {"KILL 52", "Statement 1 (line 1): KILL"},
        {"SELECT 1\nSHUTDOWN", "Statement 2 (line 2): SHUTDOWN"},
        {"SELECT 1 AS n\nSHUTDOWN", "Statement 2 (line 2): SHUTDOWN"},
        {"SHUTDOWN WITH NOWAIT", "Statement 1 (line 1): SHUTDOWN"},
        {"RECONFIGURE", "Statement 1 (line 1): RECONFIGURE"},
        {"USE master", "Statement 1 (line 1): USE"},
        {"SELECT 1\nGO\nSELECT 2", "Statement 2 (line 2): GO"},
        {"SELECT 1 AS n\nGO\nDROP TABLE Street", "Statement 2 (line 2): GO"},
        {"SELECT 1 AS n\n  go  \n", "Statement 2 (line 2): GO"},
        {"TRUNCATE TABLE Street", "Statement 1 (line 1): TRUNCATE TABLE"},
        {"CREATE TABLE t (a INT)", "Statement 1 (line 1): CREATE TABLE"},
        {"ALTER TABLE Street ADD x INT", "Statement 1 (line 1): ALTER TABLE"},
        {"CREATE INDEX ix ON Street (ID)", "Statement 1 (line 1): CREATE INDEX"},
        {"GRANT SELECT ON Street TO public", "Statement 1 (line 1): GRANT"},
        {"IF 1 = 1\n  BEGIN\n    DROP TABLE Street\n  END", "Statement 1 (line 3): DROP TABLE"},
        {"WHILE 1 = 0 CREATE TABLE t (a INT)", "Statement 1 (line 1): CREATE TABLE"},
        {"BEGIN TRY SELECT 1 END TRY BEGIN CATCH ROLLBACK END CATCH", "Statement 1 (line 1): ROLLBACK"},
        {"RAISERROR('x', 10, 1) WITH LOG", "Statement 1 (line 1): RAISERROR WITH LOG"},
        {"WAITFOR TIME '23:00'", "Statement 1 (line 1): WAITFOR TIME"},
        {"MERGE INTO t USING s ON t.a = s.a WHEN MATCHED THEN DELETE;", "Statement 1 (line 1): MERGE"},
        {"DECLARE c CURSOR FOR SELECT 1", "Statement 1 (line 1): cursors"},
        {"INSERT INTO t EXEC sp_who", "Statement 1 (line 1): INSERT"},
        {"SELECT 1\nSELECT * FROM (VALUES (1), ((SELECT MAX(a) FROM srv.db.dbo.t))) AS v(a)",
         "Statement 2 (line 2): the four-part name srv.db.dbo.t (a linked server)"},
        {"SELECT STRING_AGG(a, ',') WITHIN GROUP (ORDER BY (SELECT MAX(b) FROM srv.db.dbo.u)) FROM t",
         "Statement 1 (line 1): the four-part name srv.db.dbo.u (a linked server)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const auto verdict = GrammarRefusal(QString::fromUtf8(c.script));
        ASSERT_TRUE(verdict.has_value());
        EXPECT_EQ(verdict->Kind, TGrammarVerdict::TKind::Refused);
        EXPECT_EQ(verdict->Text, QString::fromUtf8(c.refusal) + QLatin1String(kTail));
    }
}

TEST(ReadOnlyGrammar, SyntaxErrorsCarryTheServersMessage) {
    const auto verdict = GrammarRefusal(QStringLiteral("SELECT ID FROM WHERE"));
    ASSERT_TRUE(verdict.has_value());
    EXPECT_EQ(verdict->Kind, TGrammarVerdict::TKind::SyntaxError);
    EXPECT_EQ(verdict->Text, QStringLiteral("Incorrect syntax near the keyword 'WHERE'."));
    const auto quote = GrammarRefusal(QStringLiteral("SELECT 'open"));
    ASSERT_TRUE(quote.has_value());
    EXPECT_EQ(quote->Kind, TGrammarVerdict::TKind::SyntaxError);
    EXPECT_TRUE(quote->Text.startsWith(QStringLiteral("Unclosed quotation mark")))
        << quote->Text.toStdString();
}

// A reading construct the parser does not know is not run either, but not called a change.
TEST(ReadOnlyGrammar, UncheckableReadingIsRefusedAsSuch) {
    const auto verdict = GrammarRefusal(QStringLiteral("SELECT ID FROM Street FOR XML AUTO"));
    ASSERT_TRUE(verdict.has_value());
    EXPECT_EQ(verdict->Kind, TGrammarVerdict::TKind::Refused);
    EXPECT_EQ(verdict->Text,
              QStringLiteral("Statement 1 (line 1): FOR XML cannot be checked, so the script is "
                             "not run; the query window only reads"));
    const auto sample = GrammarRefusal(QStringLiteral("SELECT ID FROM Street TABLESAMPLE (10 PERCENT)"));
    ASSERT_TRUE(sample.has_value());
    EXPECT_EQ(sample->Text,
              QStringLiteral("Statement 1 (line 1): TABLESAMPLE cannot be checked, so the script is "
                             "not run; the query window only reads"));
}

} // namespace
