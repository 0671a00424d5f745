// A login made with CREATE LOGIN connects over TDS with its own password (ODBC and FreeTDS's tsql),
// is refused with 18456 for a wrong one and with 4060 for a database it has no user in, works with
// the rights of its user there, and its user travels with the database's backup: restored on a
// server whose login has another security id the user is orphaned until ALTER USER maps it again.
#include "StandinTestEnv.h"

#include <QThread>
#include <gtest/gtest.h>

using namespace orvo::test;

namespace {

const QString ReaderPassword = QStringLiteral("Rd;er!9'longer");

class StandinSecurity : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        StandinEnv::start();
        auto admin = StandinEnv::current()->odbc();
        const OdbcResult r = admin->exec(QStringLiteral(
            "CREATE DATABASE sec_probe\n"
            "EXEC ('USE sec_probe CREATE TABLE dbo.Item (id int PRIMARY KEY, name nvarchar(20)) "
            "INSERT INTO dbo.Item VALUES (1, N''one'')')\n"
            "CREATE DATABASE sec_elsewhere\n"
            "CREATE LOGIN sec_reader WITH PASSWORD = 'Rd;er!9''longer', DEFAULT_DATABASE = sec_probe\n"
            "EXEC ('USE sec_probe CREATE USER sec_reader FOR LOGIN sec_reader "
            "ALTER ROLE db_datareader ADD MEMBER sec_reader')"));
        ASSERT_TRUE(r.ok) << r.diagnosticText().toStdString();
    }
    static void TearDownTestSuite() { StandinEnv::stop(); }

    static QString connectionString(const QString& database, const QString& password) {
        const StandinServer& s = StandinEnv::current()->server();
        return QStringLiteral("Driver=FreeTDS;Server=%1;Port=%2;Database=%3;UID=sec_reader;PWD={%4};"
                              "TDS_Version=7.4")
            .arg(s.host())
            .arg(s.port())
            .arg(database, password);
    }
    static QString connectDiagnostics(OdbcClient& c) {
        QStringList lines;
        for (const OdbcDiagnostic& d : c.connectDiagnostics())
            lines << QStringLiteral("%1: %2").arg(d.native).arg(d.text.section(u']', -1));
        return lines.join(u'\n');
    }
};

TEST_F(StandinSecurity, ACreatedLoginConnectsAndHasOnlyItsUsersRights) {
    OdbcClient reader;
    ASSERT_TRUE(reader.connect(connectionString(QStringLiteral("sec_probe"), ReaderPassword)))
        << reader.connectError().toStdString();
    const OdbcResult who =
        reader.exec(QStringLiteral("SELECT SUSER_SNAME(), USER_NAME(), DB_NAME(), "
                                   "IS_SRVROLEMEMBER('sysadmin'), COUNT(*) FROM dbo.Item"));
    ASSERT_TRUE(who.ok) << who.diagnosticText().toStdString();
    ASSERT_EQ(who.rows.size(), 1u);
    EXPECT_EQ(who.rows[0][0].toString(), QStringLiteral("sec_reader"));
    EXPECT_EQ(who.rows[0][1].toString(), QStringLiteral("sec_reader"));
    EXPECT_EQ(who.rows[0][2].toString(), QStringLiteral("sec_probe"));
    EXPECT_EQ(who.rows[0][3].toInt(), 0);
    EXPECT_EQ(who.rows[0][4].toInt(), 1);

    const struct {
        const char* sql;
        int number;
        const char* text;
    } refused[] = {
        {"INSERT INTO dbo.Item VALUES (2, N'two')", 229,
         "The INSERT permission was denied on the object 'Item', database 'sec_probe', schema 'dbo'."},
        {"UPDATE dbo.Item SET name = N'x'", 229,
         "The UPDATE permission was denied on the object 'Item', database 'sec_probe', schema 'dbo'."},
        {"DELETE FROM dbo.Item", 229,
         "The DELETE permission was denied on the object 'Item', database 'sec_probe', schema 'dbo'."},
        {"CREATE TABLE dbo.Other (a int)", 262, "CREATE TABLE permission denied in database 'sec_probe'."},
        {"BACKUP DATABASE sec_probe TO DISK = N'/nonexistent/x.bak' WITH INIT", 262,
         "BACKUP DATABASE permission denied in database 'sec_probe'."},
        {"USE sec_elsewhere", 916,
         "The server principal \"sec_reader\" is not able to access the database \"sec_elsewhere\" under the "
         "current security context."},
        {"SELECT name FROM sec_elsewhere.sys.tables", 916,
         "The server principal \"sec_reader\" is not able to access the database \"sec_elsewhere\" under the "
         "current security context."},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.sql);
        const OdbcResult result = reader.exec(QString::fromUtf8(r.sql));
        EXPECT_FALSE(result.ok);
        EXPECT_TRUE(result.messageText(r.number).endsWith(QString::fromUtf8(r.text)))
            << result.diagnosticText().toStdString();
    }
    auto admin = StandinEnv::current()->odbc(QStringLiteral("sec_probe"));
    const OdbcResult after = admin->exec(QStringLiteral("SELECT COUNT(*), MAX(name) FROM dbo.Item"));
    ASSERT_EQ(after.rows.size(), 1u);
    EXPECT_EQ(after.rows[0][0].toInt(), 1);
    EXPECT_EQ(after.rows[0][1].toString(), QStringLiteral("one"));
}

TEST_F(StandinSecurity, AWrongPasswordOrADatabaseWithoutAUserRefusesTheLogin) {
    OdbcClient wrong;
    EXPECT_FALSE(
        wrong.connect(connectionString(QStringLiteral("sec_probe"), QStringLiteral("Rd;er!9'longeR"))));
    EXPECT_TRUE(
        connectDiagnostics(wrong).contains(QStringLiteral("18456: Login failed for user 'sec_reader'.")))
        << connectDiagnostics(wrong).toStdString();

    OdbcClient elsewhere;
    EXPECT_FALSE(elsewhere.connect(connectionString(QStringLiteral("sec_elsewhere"), ReaderPassword)));
    const QString diagnostics = connectDiagnostics(elsewhere);
    EXPECT_TRUE(diagnostics.contains(QStringLiteral(
        "4060: Cannot open database \"sec_elsewhere\" requested by the login. The login failed.")))
        << diagnostics.toStdString();
    EXPECT_TRUE(diagnostics.contains(QStringLiteral("18456: Login failed for user 'sec_reader'.")))
        << diagnostics.toStdString();

    // master lets every login in (as its guest user); a login without a database goes to its default.
    OdbcClient master;
    ASSERT_TRUE(master.connect(connectionString(QStringLiteral("master"), ReaderPassword)))
        << master.connectError().toStdString();
    EXPECT_EQ(master.exec(QStringLiteral("SELECT USER_NAME()")).rows.at(0).at(0).toString(),
              QStringLiteral("guest"));
}

TEST_F(StandinSecurity, FreeTdsTsqlLogsInWithTheCreatedLoginsPassword) {
    StandinEnv& env = *StandinEnv::current();
    const QString ok = env.tsql(QStringLiteral("SELECT SUSER_SNAME() + '|' + DB_NAME() AS who\ngo\n"),
                                {QStringLiteral("-U"), QStringLiteral("sec_reader")}, ReaderPassword);
    EXPECT_TRUE(ok.contains(QStringLiteral("sec_reader|sec_probe"))) << ok.toStdString();
    const QString refused =
        env.tsql(QStringLiteral("SELECT 1\ngo\n"), {QStringLiteral("-U"), QStringLiteral("sec_reader")},
                 QStringLiteral("not-the-password"));
    EXPECT_TRUE(refused.contains(QStringLiteral("Login failed for user 'sec_reader'.")))
        << refused.toStdString();
    EXPECT_FALSE(refused.contains(QStringLiteral("1 row affected"))) << refused.toStdString();
}

TEST_F(StandinSecurity, UsersTravelWithABackupAndAreOrphanedUnderAnotherLogin) {
    TempFolder files;
    const QString backup = files.file(QStringLiteral("sec_probe.bak"));
    auto admin = StandinEnv::current()->odbc();
    const OdbcResult steps = admin->exec(
        QStringLiteral("BACKUP DATABASE sec_probe TO DISK = N'%1' WITH INIT\n"
                       "RESTORE DATABASE sec_copy FROM DISK = N'%1' WITH MOVE 'sec_probe' TO N'%2', "
                       "MOVE 'sec_probe_log' TO N'%3'")
            .arg(backup, files.file(QStringLiteral("sec_copy.mdf")),
                 files.file(QStringLiteral("sec_copy_log.ldf"))));
    ASSERT_TRUE(steps.ok) << steps.diagnosticText().toStdString();
    const OdbcResult users =
        admin->exec(QStringLiteral("SELECT p.name, r.name FROM sec_copy.sys.database_principals p JOIN "
                                   "sec_copy.sys.database_role_members m "
                                   "ON m.member_principal_id = p.principal_id JOIN "
                                   "sec_copy.sys.database_principals r ON r.principal_id = "
                                   "m.role_principal_id WHERE p.name = 'sec_reader'"));
    ASSERT_EQ(users.rows.size(), 1u) << users.transcript.join(u'\n').toStdString();
    EXPECT_EQ(users.rows[0][1].toString(), QStringLiteral("db_datareader"));
    {
        // The same login (same security id) reaches the copy at once.
        OdbcClient reader;
        ASSERT_TRUE(reader.connect(connectionString(QStringLiteral("sec_copy"), ReaderPassword)))
            << connectDiagnostics(reader).toStdString();
    }
    // The reader's session ends a moment after its client closed it; DROP LOGIN waits for that (15434).
    for (int i = 0; i < 50; ++i) {
        const OdbcResult open = admin->exec(
            QStringLiteral("SELECT COUNT(*) FROM sys.dm_exec_sessions WHERE login_name = 'sec_reader'"));
        if (!open.rows.empty() && open.rows[0][0].toInt() == 0)
            break;
        QThread::msleep(100);
    }
    // A login of the same name made anew has another security id: the copy's user is orphaned.
    ASSERT_TRUE(admin
                    ->exec(QStringLiteral("DROP LOGIN sec_reader\nCREATE LOGIN sec_reader WITH PASSWORD = "
                                          "'Rd;er!9''longer', DEFAULT_DATABASE = sec_probe"))
                    .ok);
    OdbcClient orphaned;
    EXPECT_FALSE(orphaned.connect(connectionString(QStringLiteral("sec_copy"), ReaderPassword)));
    EXPECT_TRUE(connectDiagnostics(orphaned).contains(QStringLiteral("4060:")))
        << connectDiagnostics(orphaned).toStdString();
    const OdbcResult impersonate =
        admin->exec(QStringLiteral("USE sec_copy\nEXECUTE AS USER = 'sec_reader'"));
    EXPECT_TRUE(impersonate.hasMessage(15517)) << impersonate.transcript.join(u'\n').toStdString();

    ASSERT_TRUE(admin
                    ->exec(QStringLiteral("USE sec_copy\nALTER USER sec_reader WITH LOGIN = sec_reader\n"
                                          "USE sec_probe\nALTER USER sec_reader WITH LOGIN = sec_reader"))
                    .ok);
    OdbcClient mapped;
    ASSERT_TRUE(mapped.connect(connectionString(QStringLiteral("sec_copy"), ReaderPassword)))
        << connectDiagnostics(mapped).toStdString();
    EXPECT_EQ(mapped.exec(QStringLiteral("SELECT name FROM dbo.Item")).rows.size(), 1u);
    admin->exec(QStringLiteral("USE master\nDROP DATABASE sec_copy"));
}

TEST_F(StandinSecurity, PasswordsAreKeptAsSaltedDigestsOnly) {
    // Neither the password nor its hexadecimal form is in master's file or in the server's log.
    auto admin = StandinEnv::current()->odbc();
    ASSERT_TRUE(admin
                    ->exec(QStringLiteral("CREATE LOGIN sec_twin1 WITH PASSWORD = 'Tw!n9longer'\n"
                                          "CREATE LOGIN sec_twin2 WITH PASSWORD = 'Tw!n9longer'"))
                    .ok);
    const QByteArray master =
        readFile(QDir(StandinEnv::current()->server().dataDir()).filePath(QStringLiteral("master.mdf")));
    EXPECT_FALSE(master.contains("Tw!n9longer"));
    EXPECT_FALSE(master.contains(QString(QStringLiteral("Tw!n9longer")).toUtf8().toHex()));
    EXPECT_FALSE(StandinEnv::current()->server().log().contains(QStringLiteral("Tw!n9longer")));
    admin->exec(QStringLiteral("DROP LOGIN sec_twin1\nDROP LOGIN sec_twin2"));
}

TEST_F(StandinSecurity, ATraceRecordsNoBatchThatCreatesOrAltersALogin) {
    TempFolder files;
    const QString trace = files.file(QStringLiteral("logins"));
    auto admin = StandinEnv::current()->odbc();
    const OdbcResult created =
        admin->exec(QStringLiteral("DECLARE @id int, @rc int, @size bigint = 5, @on bit = 1\n"
                                   "EXEC @rc = sp_trace_create @id OUTPUT, 0, N'%1', @size, NULL\n"
                                   "EXEC sp_trace_setevent @id, 12, 1, @on\n"
                                   "EXEC sp_trace_setstatus @id, 1\n"
                                   "SELECT @rc, @id")
                        .arg(trace));
    ASSERT_EQ(created.rows.size(), 1u) << created.transcript.join(u'\n').toStdString();
    ASSERT_EQ(created.rows[0][0].toInt(), 0);
    const int id = created.rows[0][1].toInt();
    ASSERT_TRUE(admin->exec(QStringLiteral("CREATE LOGIN sec_traced WITH PASSWORD = 'Tr!aced9secret'")).ok);
    ASSERT_TRUE(admin->exec(QStringLiteral("ALTER LOGIN sec_traced WITH PASSWORD = 'Tr!aced9other'")).ok);
    ASSERT_TRUE(admin->exec(QStringLiteral("SELECT 'plain batch' AS t")).ok);
    ASSERT_TRUE(admin->exec(QStringLiteral("EXEC sp_trace_setstatus %1, 0").arg(id)).ok);
    const OdbcResult rows = admin->exec(
        QStringLiteral("SELECT CAST(TextData AS nvarchar(4000)) FROM fn_trace_gettable(N'%1.trc', 1)")
            .arg(trace));
    ASSERT_TRUE(rows.ok) << rows.diagnosticText().toStdString();
    QStringList texts;
    for (const auto& row : rows.rows)
        texts << row[0].toString();
    const QString all = texts.join(u'\n');
    EXPECT_TRUE(all.contains(QStringLiteral("plain batch"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("-- 'CREATE LOGIN' was found in the text of this event.")))
        << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("-- 'ALTER LOGIN' was found in the text of this event.")))
        << all.toStdString();
    EXPECT_FALSE(all.contains(QStringLiteral("Tr!aced9"))) << all.toStdString();
    EXPECT_FALSE(readFile(trace + QStringLiteral(".trc")).contains("Tr!aced9"));
    admin->exec(QStringLiteral("EXEC sp_trace_setstatus %1, 2\nDROP LOGIN sec_traced").arg(id));
}

} // namespace
