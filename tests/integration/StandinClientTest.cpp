// The stand-in server as FreeTDS's own command-line clients (tsql, bsqldb) and unixODBC's isql
// see it: logins, messages with their numbers, databases, backup and restore, detach, CHECKDB.
#include "StandinTestEnv.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using namespace orvo::test;

class StandinClients : public ::testing::Test {
protected:
    static void SetUpTestSuite() { StandinEnv::start(); }
    static void TearDownTestSuite() { StandinEnv::stop(); }
    StandinEnv& env() { return *StandinEnv::current(); }
};

TEST_F(StandinClients, LoginIsCheckedForPasswordAndDatabase) {
    struct Case {
        const char* what;
        QString password;
        QStringList args;
        QString expected;
    };
    const Case cases[] = {
        {"right password", QString(), {}, QStringLiteral("LOGIN_OK")},
        {"wrong password", QStringLiteral("not-the-password"), {}, QStringLiteral("Msg 18456")},
        {"wrong password text",
         QStringLiteral("not-the-password"),
         {},
         QStringLiteral("Login failed for user 'sa'.")},
        {"unknown database",
         QString(),
         {QStringLiteral("-D"), QStringLiteral("NoSuchDb")},
         QStringLiteral("Cannot open database \"NoSuchDb\" requested by the login. The login failed.")},
        {"login database",
         QString(),
         {QStringLiteral("-D"), QStringLiteral("kxSQL")},
         QStringLiteral("kxSQL")},
    };
    for (const Case& c : cases) {
        const QString out =
            env().tsql(QStringLiteral("SELECT 'LOGIN_OK' AS r, DB_NAME() AS d\ngo\n"), c.args, c.password);
        EXPECT_TRUE(out.contains(c.expected)) << c.what << "\n" << out.toStdString();
    }
    const QString refused = env().tsql(QStringLiteral("SELECT 'LOGIN_OK'\ngo\n"), {}, QStringLiteral("bad"));
    EXPECT_FALSE(refused.contains(QStringLiteral("LOGIN_OK\n")));
}

TEST_F(StandinClients, ErrorsAndPrintArriveWithServerNumbers) {
    const QString out =
        env().tsql(QStringLiteral("USE kxSQL\ngo\nSELECT * FROM NoSuchTable\ngo\n"
                                  "SELECT NoSuchColumn FROM SysData\ngo\nSELECT FROM WHERE\ngo\n"
                                  "PRINT 'printed ' + 'text'\ngo\nDROP DATABASE NoSuchDb\ngo\n"));
    const char* const expected[] = {"Msg 208 (severity 16",
                                    "Invalid object name 'NoSuchTable'.",
                                    "Msg 207 (severity 16",
                                    "Invalid column name 'NoSuchColumn'.",
                                    "Msg 156 (severity 15",
                                    "Incorrect syntax near the keyword 'FROM'.",
                                    "printed text",
                                    "Msg 3701 (severity 11",
                                    "Cannot drop the database 'NoSuchDb', because it does not exist"};
    for (const char* e : expected)
        EXPECT_TRUE(out.contains(QLatin1String(e))) << e << "\n" << out.toStdString();
}

TEST_F(StandinClients, QueriesJoinTablesOfSeveralDatabases) {
    const QString out = env().isql(QStringLiteral(
        "CREATE DATABASE SideDb\n"
        "CREATE TABLE [SideDb].[dbo].[Branch] (Item nvarchar(50), Region nvarchar(20))\n"
        "INSERT INTO [SideDb].[dbo].[Branch] (Item, Region) VALUES ('BUS NAME', N'West')\n"
        "SELECT s.[Value] + '/' + b.Region AS Joined FROM [kxSQL].[dbo].[SysData] s JOIN SideDb..Branch b ON "
        "b.Item = s.Item WHERE s.[Class] = 'GLOBAL'\n"));
    EXPECT_TRUE(out.contains(QStringLiteral("Medlow Pizza/West"))) << out.toStdString();
}

TEST_F(StandinClients, BsqldbRunsBatchesAndReportsErrors) {
    const QString out = env().bsqldb(QStringLiteral("SELECT COUNT(*) AS n FROM kxSQL.dbo.Suburb\ngo\n"
                                                    "SELECT * FROM kxSQL.dbo.Missing\ngo\n"));
    EXPECT_TRUE(out.contains(QStringLiteral("10"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("Invalid object name 'kxSQL.dbo.Missing'")) ||
                out.contains(QStringLiteral("Invalid object name 'Missing'")))
        << out.toStdString();
}

// Decimal and money values of every length come back from a backup unchanged; the server writes
// them into the data file in two forms (a real up to 15 digits, text beyond), and both survive.
TEST_F(StandinClients, WideDecimalsSurviveBackupAndRestore) {
    TempFolder work;
    const QString bak = work.file(QStringLiteral("WideDec.bak"));
    const QString out = env().tsql(
        QStringLiteral("CREATE DATABASE WideDec\ngo\n"
                       "CREATE TABLE WideDec.dbo.amounts (id int PRIMARY KEY, d decimal(38,4), m money)\ngo\n"
                       "INSERT INTO WideDec.dbo.amounts VALUES (1, 12345678901234567890123.4567, "
                       "922337203685477.5807), (2, -1.5, -0.0001)\ngo\n"
                       "BACKUP DATABASE WideDec TO DISK='%1' WITH FORMAT\ngo\n"
                       "DROP DATABASE WideDec\ngo\n"
                       "RESTORE DATABASE WideDec FROM DISK='%1'\ngo\n"
                       "SELECT 'row', id, CONVERT(varchar(50), d), CONVERT(varchar(30), m, 2) "
                       "FROM WideDec.dbo.amounts ORDER BY d DESC\ngo\n"
                       "DROP DATABASE WideDec\ngo\n")
            .arg(bak));
    EXPECT_TRUE(out.contains(QStringLiteral("RESTORE DATABASE successfully processed"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("row\t1\t12345678901234567890123.4567\t922337203685477.5807\n"
                                            "row\t2\t-1.5000\t-0.0001")))
        << out.toStdString();
}

TEST_F(StandinClients, BackupRestoresUnderNewNameWithMoveAndDetaches) {
    TempFolder work;
    const QString bak = work.file(QStringLiteral("BackupUpload.bak"));
    const QString mdf = work.file(QStringLiteral("kxSQL_Temp.mdf"));
    const QString ldf = work.file(QStringLiteral("kxSQL_Temp_Log.ldf"));
    const QString backup =
        env().tsql(QStringLiteral("BACKUP DATABASE kxSQL TO DISK='%1' WITH FORMAT\ngo\n").arg(bak));
    EXPECT_TRUE(backup.contains(QStringLiteral("BACKUP DATABASE successfully processed")))
        << backup.toStdString();
    ASSERT_TRUE(QFileInfo::exists(bak));

    const QString restore =
        env().tsql(QStringLiteral("RESTORE DATABASE kxSQL_Temp FROM DISK='%1' \r\nWITH \r\n"
                                  "  MOVE 'kxSQL_dat' TO '%2', \r\n  MOVE 'kxSQL_log' TO '%3' \r\ngo\n")
                       .arg(bak, mdf, ldf));
    EXPECT_TRUE(restore.contains(QStringLiteral("RESTORE DATABASE successfully processed")))
        << restore.toStdString();
    EXPECT_TRUE(QFileInfo::exists(mdf) && QFileInfo::exists(ldf));

    // The copy is purged; the original keeps its rows.
    const QString counts =
        env().tsql(QStringLiteral("DELETE FROM [kxSQL_Temp].[dbo].[ACTIVITY] WHERE [DATE] < '29991231'\ngo\n"
                                  "SELECT 'counts', (SELECT COUNT(*) FROM kxSQL.dbo.ACTIVITY), (SELECT "
                                  "COUNT(*) FROM kxSQL_Temp.dbo.ACTIVITY)\ngo\n"));
    EXPECT_TRUE(counts.contains(QStringLiteral("counts\t200\t0"))) << counts.toStdString();

    // Restoring again without MOVE would overwrite the live database's files.
    const QString clash =
        env().tsql(QStringLiteral("RESTORE DATABASE OtherCopy FROM DISK='%1'\ngo\n").arg(bak));
    EXPECT_TRUE(clash.contains(QStringLiteral("Msg 1834")) && clash.contains(QStringLiteral("Msg 3013")))
        << clash.toStdString();

    const QString inUse =
        env().tsql(QStringLiteral("USE kxSQL_Temp\ngo\nEXEC sp_detach_db 'kxSQL_Temp'\ngo\n"));
    EXPECT_TRUE(inUse.contains(QStringLiteral("Msg 3703"))) << inUse.toStdString();
    const QString detach = env().tsql(
        QStringLiteral("USE kxSQL\ngo\nEXEC sp_detach_db 'kxSQL_Temp' \ngo\n"
                       "SELECT COUNT(*) AS still FROM sys.databases WHERE name = 'kxSQL_Temp'\ngo\n"
                       "sp_detach_db 'kxSQL_Temp', 'true'\ngo\n"));
    EXPECT_TRUE(detach.contains(QStringLiteral("still\n0"))) << detach.toStdString();
    EXPECT_TRUE(detach.contains(QStringLiteral("Msg 15010"))) << detach.toStdString();
    EXPECT_TRUE(QFileInfo::exists(mdf)) << "detaching keeps the files";

    const QString missing = env().tsql(
        QStringLiteral("RESTORE DATABASE X FROM DISK='%1'\ngo\n").arg(work.file(QStringLiteral("none.bak"))));
    EXPECT_TRUE(missing.contains(QStringLiteral("Msg 3201")) &&
                missing.contains(QStringLiteral("RESTORE DATABASE is terminating abnormally.")))
        << missing.toStdString();
    const QString noFolder = env().tsql(QStringLiteral("BACKUP DATABASE kxSQL TO DISK='%1' WITH FORMAT\ngo\n")
                                            .arg(work.file(QStringLiteral("no/such/folder/x.bak"))));
    EXPECT_TRUE(noFolder.contains(QStringLiteral("Msg 3201")) &&
                noFolder.contains(QStringLiteral("BACKUP DATABASE is terminating abnormally.")))
        << noFolder.toStdString();
}

TEST_F(StandinClients, CheckDbReportsTheSummaryInServerWording) {
    const QString clean = env().tsql(
        QStringLiteral("USE kxSQL\ngo\nDBCC CHECKDB\ngo\nDBCC CHECKDB('kxSQL') WITH no_infomsgs\ngo\n"));
    EXPECT_EQ(clean.count(QStringLiteral("Msg 8989")), 1) << clean.toStdString();
    EXPECT_TRUE(clean.contains(
        QStringLiteral("CHECKDB found 0 allocation errors and 0 consistency errors in database 'kxSQL'.")))
        << clean.toStdString();

    const QString broken =
        env().tsql(QStringLiteral("EXEC sp_standin_set_checkdb_errors 'kxSQL', 2, 1\ngo\n"
                                  "DBCC CHECKDB('kxSQL') WITH no_infomsgs\ngo\n"
                                  "EXEC sp_standin_set_checkdb_errors 'kxSQL', 0, 0\ngo\n"));
    EXPECT_TRUE(broken.contains(QStringLiteral("Msg 8989 (severity 16")) &&
                broken.contains(QStringLiteral(
                    "CHECKDB found 2 allocation errors and 1 consistency errors in database 'kxSQL'.")))
        << broken.toStdString();

    const QString state =
        env().tsql(QStringLiteral("EXEC sp_standin_set_state 'kxSQL', 'SUSPECT'\ngo\n"
                                  "SELECT 'state', state_desc FROM sys.databases WHERE name = 'kxSQL'\ngo\n"
                                  "EXEC sp_standin_set_state 'kxSQL', 'ONLINE'\ngo\n"));
    EXPECT_TRUE(state.contains(QStringLiteral("state\tSUSPECT"))) << state.toStdString();
}
