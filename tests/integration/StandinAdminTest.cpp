// The stand-in server's database administration as the rescue tools use it, through ODBC: sessions
// ended by single-user mode, compatibility levels of an older server, owners, damage that DBCC
// CHECKDB finds and its repairs, and the progress messages of BACKUP and RESTORE.
#include "StandinTestEnv.h"

#include <QFile>
#include <functional>
#include <gtest/gtest.h>

using namespace orvo::test;

namespace {

// Turns every diagnostic into a "native text" line, so a failed expectation prints all the
// server's messages in the order they came.
QString join(const OdbcResult& r) {
    QStringList lines;
    for (const auto& d : r.diagnostics)
        lines << QStringLiteral("%1 %2").arg(d.native).arg(d.text);
    return lines.join(u'\n');
}

// Reads the first column of the first row. It returns -1 when there are no rows, so an empty
// result fails any expected count instead of crashing.
long long scalar(OdbcClient& db, const QString& sql) {
    const OdbcResult r = db.exec(sql);
    return r.rows.empty() ? -1 : r.rows[0][0].toLongLong();
}

// All tests here share one server, so a test that puts a database into single-user mode must set
// it back to MULTI_USER before it ends.
class StandinAdmin : public ::testing::Test {
protected:
    // Starts one server for the whole suite and stops it after the last test, so databases created
    // by earlier tests still exist in later ones.
    static void SetUpTestSuite() { StandinEnv::start(50); }
    static void TearDownTestSuite() { StandinEnv::stop(); }
    // Valid only between SetUpTestSuite and TearDownTestSuite, while a current environment exists.
    StandinEnv& env() { return *StandinEnv::current(); }

    // A sample database of its own for a test.
    void createSample(const QString& name) {
        // Each call passes the name into the SQL text. A name that already exists on the shared
        // server makes the procedure fail.
        const OdbcResult r =
            env().odbc()->exec(QStringLiteral("EXEC sp_standin_create_sample '%1', 50").arg(name));
        // A fatal assertion in a void helper returns only from the helper, so the calling test
        // keeps running after this failure.
        ASSERT_TRUE(r.ok) << join(r).toStdString();
    }
};

} // namespace

// Creates its own sample database so that changing its user mode cannot disturb the other tests,
// which share one server for the whole suite.
TEST_F(StandinAdmin, SingleUserWithRollbackImmediateEndsOtherSessionsAndUndoesTheirWork) {
    createSample(QStringLiteral("rbi"));
    auto victim = env().odbc(QStringLiteral("rbi"));
    auto admin = env().odbc();
    const long long before = scalar(*admin, QStringLiteral("SELECT COUNT(*) FROM rbi..Suburb"));
    // Leaves the transaction open, so the inserted row is pending when the victim's session is
    // ended.
    ASSERT_TRUE(
        victim->exec(QStringLiteral("BEGIN TRAN INSERT INTO Suburb (SUBURB, POSTCODE) VALUES ('Gone', '0')"))
            .ok);

    // NO_WAIT does not end other sessions. With the victim still in rbi, the change is refused and
    // 5061 is reported.
    const OdbcResult nowait = admin->exec(QStringLiteral("ALTER DATABASE rbi SET SINGLE_USER WITH NO_WAIT"));
    EXPECT_TRUE(nowait.hasMessage(5061)) << join(nowait).toStdString();

    const OdbcResult r =
        admin->exec(QStringLiteral("ALTER DATABASE rbi SET SINGLE_USER WITH ROLLBACK IMMEDIATE"));
    EXPECT_TRUE(r.ok) << join(r).toStdString();
    EXPECT_TRUE(
        r.messageText(5060).contains(QStringLiteral("Nonqualified transactions are being rolled back")))
        << join(r).toStdString();
    // The ended session's connection is gone and its open transaction was rolled back.
    EXPECT_FALSE(victim->exec(QStringLiteral("SELECT 1")).ok);
    // The count matches the one taken before the insert, which shows that the pending row was
    // undone, not committed.
    EXPECT_EQ(scalar(*admin, QStringLiteral("SELECT COUNT(*) FROM rbi..Suburb")), before);

    // One user at a time now: the administrator, once it uses the database, keeps others out, also
    // from a consistency check run from another database.
    ASSERT_TRUE(admin->exec(QStringLiteral("USE rbi")).ok);
    // Fails because the administrator, after USE rbi, holds the only session the database allows.
    auto other = std::make_unique<OdbcClient>();
    EXPECT_FALSE(other->connect(env().server().odbcConnectionString(QStringLiteral("rbi"))));
    // A fresh connection to the default database still cannot check rbi. The part after the last
    // ']' drops the bracketed driver prefixes.
    const OdbcResult check = env().odbc()->exec(QStringLiteral("DBCC CHECKDB('rbi') WITH NO_INFOMSGS"));
    EXPECT_EQ(check.messageText(924).section(u']', -1),
              QStringLiteral("Database 'rbi' is already open and can only have one user at a time."))
        << join(check).toStdString();
    EXPECT_TRUE(admin->exec(QStringLiteral("DBCC CHECKDB('rbi') WITH NO_INFOMSGS")).ok);
    // Sets the database back so that the reconnect below, and later tests on the shared server,
    // are not locked out.
    ASSERT_TRUE(admin->exec(QStringLiteral("ALTER DATABASE rbi SET MULTI_USER")).ok);
    auto again = std::make_unique<OdbcClient>();
    EXPECT_TRUE(again->connect(env().server().odbcConnectionString(QStringLiteral("rbi"))))
        << again->connectError().toStdString();
}

TEST_F(StandinAdmin, CheckDbFindsDamageAndTheRepairsMendWhatTheyCan) {
    createSample(QStringLiteral("dmg"));
    auto admin = env().odbc();
    const long long customers = scalar(*admin, QStringLiteral("SELECT COUNT(*) FROM dmg..Customer"));
    ASSERT_GT(customers, 3);
    // Damages Customer's data and Street's index with the counts passed here. The count check
    // after the final repair expects exactly 3 fewer customers.
    ASSERT_TRUE(admin->exec(QStringLiteral("EXEC sp_standin_damage_table 'dmg', 'Customer', 3, 'data'")).ok);
    ASSERT_TRUE(admin->exec(QStringLiteral("EXEC sp_standin_damage_table 'dmg', 'Street', 2, 'index'")).ok);

    const OdbcResult check = admin->exec(QStringLiteral("DBCC CHECKDB('dmg') WITH NO_INFOMSGS"));
    EXPECT_TRUE(check.hasMessage(8928) && check.hasMessage(8939) && check.hasMessage(8951))
        << join(check).toStdString();
    EXPECT_EQ(
        check.messageText(8989).section(u']', -1),
        QStringLiteral("CHECKDB found 0 allocation errors and 10 consistency errors in database 'dmg'."));
    EXPECT_TRUE(check.messageText(8958).section(u']', -1).startsWith(
        QStringLiteral("repair_allow_data_loss is the minimum")))
        << join(check).toStdString();

    // A repair needs single-user mode.
    const OdbcResult refused = admin->exec(QStringLiteral("DBCC CHECKDB('dmg', REPAIR_REBUILD)"));
    // Refused while the database is still multi-user.
    EXPECT_TRUE(refused.hasMessage(7919)) << join(refused).toStdString();

    ASSERT_TRUE(admin->exec(QStringLiteral("ALTER DATABASE dmg SET SINGLE_USER WITH ROLLBACK IMMEDIATE")).ok);
    // The result is not checked. The CHECKDB that follows judges what the repair did.
    admin->exec(QStringLiteral("DBCC CHECKDB('dmg', REPAIR_REBUILD) WITH NO_INFOMSGS"));
    const OdbcResult afterRebuild = admin->exec(QStringLiteral("DBCC CHECKDB('dmg') WITH NO_INFOMSGS"));
    // After the rebuild, 8951 is gone and the errors fall from 10 to 6, while the customer count
    // stays the same: the rebuild mended 4 errors without losing rows.
    EXPECT_FALSE(afterRebuild.hasMessage(8951)) << join(afterRebuild).toStdString();
    EXPECT_TRUE(afterRebuild.messageText(8989).endsWith(
        QStringLiteral("CHECKDB found 0 allocation errors and 6 consistency errors in database 'dmg'.")))
        << join(afterRebuild).toStdString();
    EXPECT_EQ(scalar(*admin, QStringLiteral("SELECT COUNT(*) FROM dmg..Customer")), customers);

    admin->exec(QStringLiteral("DBCC CHECKDB('dmg', REPAIR_ALLOW_DATA_LOSS) WITH NO_INFOMSGS"));
    const OdbcResult clean = admin->exec(QStringLiteral("DBCC CHECKDB('dmg') WITH NO_INFOMSGS"));
    EXPECT_TRUE(clean.ok) << join(clean).toStdString();
    EXPECT_FALSE(clean.hasMessage(8928)) << join(clean).toStdString();
    // REPAIR_ALLOW_DATA_LOSS clears the remaining errors by dropping the damaged rows, for example
    // 12 customers become 9.
    EXPECT_EQ(scalar(*admin, QStringLiteral("SELECT COUNT(*) FROM dmg..Customer")), customers - 3);
    ASSERT_TRUE(admin->exec(QStringLiteral("ALTER DATABASE dmg SET MULTI_USER")).ok);
}

TEST_F(StandinAdmin, ASuspectDatabaseIsRepairedThroughEmergencyMode) {
    createSample(QStringLiteral("sus"));
    auto admin = env().odbc();
    ASSERT_TRUE(admin->exec(QStringLiteral("EXEC sp_standin_set_state 'sus', 'SUSPECT'")).ok);
    // A suspect database cannot be checked. EMERGENCY followed by single-user mode is the order
    // the repair needs.
    EXPECT_TRUE(admin->exec(QStringLiteral("DBCC CHECKDB('sus')")).hasMessage(926));
    ASSERT_TRUE(admin->exec(QStringLiteral("ALTER DATABASE sus SET EMERGENCY")).ok);
    ASSERT_TRUE(admin->exec(QStringLiteral("ALTER DATABASE sus SET SINGLE_USER WITH ROLLBACK IMMEDIATE")).ok);
    admin->exec(
        QStringLiteral("DBCC CHECKDB('sus', REPAIR_ALLOW_DATA_LOSS) WITH NO_INFOMSGS, ALL_ERRORMSGS"));
    // ROLLBACK IMMEDIATE ends any session still in the database so the switch back to multi-user
    // cannot wait.
    ASSERT_TRUE(admin->exec(QStringLiteral("ALTER DATABASE sus SET MULTI_USER WITH ROLLBACK IMMEDIATE")).ok);
    const OdbcResult state =
        admin->exec(QStringLiteral("SELECT state_desc FROM sys.databases WHERE name = 'sus'"));
    ASSERT_EQ(state.rows.size(), 1u);
    // The repair brings the database back to ONLINE from the state set by the procedure.
    EXPECT_EQ(state.rows[0][0].toString(), QStringLiteral("ONLINE"));
}

TEST_F(StandinAdmin, OwnersMustBeLoginsOfTheServer) {
    auto admin = env().odbc();
    ASSERT_TRUE(admin->exec(QStringLiteral("CREATE DATABASE owned")).ok);
    const OdbcResult unknown =
        admin->exec(QStringLiteral("ALTER AUTHORIZATION ON DATABASE::owned TO [nobody]"));
    // An owner that is not a login is refused, and the message names the missing principal.
    EXPECT_TRUE(unknown.hasMessage(15151)) << join(unknown).toStdString();
    EXPECT_TRUE(unknown.messageText(15151).contains(QStringLiteral("'nobody'")));
    const OdbcResult ok = admin->exec(QStringLiteral("ALTER AUTHORIZATION ON DATABASE::owned TO [orvo]"));
    EXPECT_TRUE(ok.ok) << join(ok).toStdString();
    const OdbcResult noDb =
        admin->exec(QStringLiteral("ALTER AUTHORIZATION ON DATABASE::nosuchdb TO [orvo]"));
    // A database that does not exist is refused with the same error number as an unknown login.
    EXPECT_TRUE(noDb.hasMessage(15151)) << join(noDb).toStdString();
}

TEST_F(StandinAdmin, BackupAndRestoreReportTheirProgress) {
    auto admin = env().odbc();
    // The backup goes into the server's own data directory, so the server can both write it and
    // read it back.
    const QString bak = env().server().dataDir() + QStringLiteral("/progress.bak");
    const OdbcResult backup =
        admin->exec(QStringLiteral("BACKUP DATABASE kxSQL TO DISK = '%1' WITH FORMAT, STATS = 25").arg(bak));
    ASSERT_TRUE(backup.ok) << join(backup).toStdString();
    QStringList progress;
    // Keeps only the progress lines, with their driver prefixes removed. STATS = 25 gives four
    // lines: 25, 50, 75 and 100 percent.
    for (const auto& d : backup.diagnostics)
        if (d.native == 3211)
            progress << d.text.section(u']', -1);
    EXPECT_EQ(
        progress,
        (QStringList{QStringLiteral("25 percent processed."), QStringLiteral("50 percent processed."),
                     QStringLiteral("75 percent processed."), QStringLiteral("100 percent processed.")}));
    // 3014 is expected on success, after the progress lines.
    EXPECT_TRUE(backup.hasMessage(3014));
    // Without INIT or FORMAT the server would add a second backup set to the file: refused here.
    EXPECT_FALSE(admin->exec(QStringLiteral("BACKUP DATABASE kxSQL TO DISK = '%1'").arg(bak)).ok);

    // MOVE puts the copy's logical files at new paths, so they do not collide with the files that
    // kxSQL still uses.
    const OdbcResult restore = admin->exec(
        QStringLiteral(
            "RESTORE DATABASE progress_copy FROM DISK = '%1' WITH STATS, MOVE 'kxSQL_dat' TO '%2', "
            "MOVE 'kxSQL_log' TO '%3'")
            .arg(bak, env().server().dataDir() + QStringLiteral("/pc.mdf"),
                 env().server().dataDir() + QStringLiteral("/pc_log.ldf")));
    ASSERT_TRUE(restore.ok) << join(restore).toStdString();
    int steps = 0;
    for (const auto& d : restore.diagnostics)
        steps += d.native == 3211 ? 1 : 0;
    // STATS without a value reports every 10 percent, which gives ten 3211 lines.
    EXPECT_EQ(steps, 10);
    EXPECT_TRUE(restore.hasMessage(3014));
}

// RESTORE VERIFYONLY reads the whole backup: a file changed after it was written is refused with
// SQL Server's errors, 3189 for damaged data and 3241 for a set that is cut short, each then 3013.
TEST_F(StandinAdmin, VerifyOnlyRefusesABackupDamagedAfterWriting) {
    auto admin = env().odbc();
    const QString bak = env().server().dataDir() + QStringLiteral("/verify.bak");
    struct Case {
        const char* what;
        std::function<void(QFile&)> damage;
        int error; // 0: valid
    };
    // Three cases are tried in turn: the file as written, one byte changed in the middle, and the
    // last 4096 bytes removed.
    const std::vector<Case> cases = {
        {"intact", [](QFile&) {}, 0},
        {"one byte changed in the middle",
         [](QFile& f) {
             // getChar moves the position forward, so the code seeks back before writing. XOR with
             // 0x20 always changes the byte, for example 0x61 becomes 0x41.
             f.seek(f.size() / 2);
             char c = 0;
             f.getChar(&c);
             f.seek(f.size() / 2);
             f.putChar(static_cast<char>(c ^ 0x20));
         },
         3189},
        {"cut short", [](QFile& f) { f.resize(f.size() - 4096); }, 3241},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case writes a fresh backup WITH FORMAT, so damage left by an earlier case never
        // carries into the next one.
        ASSERT_TRUE(
            admin->exec(QStringLiteral("BACKUP DATABASE kxSQL TO DISK = '%1' WITH FORMAT").arg(bak)).ok);
        {
            // The file is closed when this block ends, so the changes are on disk before the
            // server reads the backup.
            QFile f(bak);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            c.damage(f);
        }
        const OdbcResult verify =
            admin->exec(QStringLiteral("RESTORE VERIFYONLY FROM DISK = N'%1'").arg(bak));
        // The intact case must pass and report 3262. It then skips the failure checks below.
        if (c.error == 0) {
            EXPECT_TRUE(verify.ok) << join(verify).toStdString();
            EXPECT_TRUE(
                verify.messageText(3262).endsWith(QStringLiteral("]The backup set on file 1 is valid.")))
                << join(verify).toStdString();
            continue;
        }
        EXPECT_FALSE(verify.ok);
        EXPECT_TRUE(verify.hasMessage(c.error)) << join(verify).toStdString();
        EXPECT_TRUE(
            verify.messageText(3013).endsWith(QStringLiteral("]VERIFY DATABASE is terminating abnormally.")));
    }
}

// Uses a separate server of its own started with extra options, not the suite's shared
// environment.
TEST(StandinOlderServer, CompatibilityLevelsAreThoseTheServerOffers) {
    StandinServer::Options options;
    // Limits the server to levels 80 and 90. A new database gets 90, the higher of the two.
    options.extraArgs = {QStringLiteral("--compatibility-levels"), QStringLiteral("80,90")};
    StandinServer server(options);
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    OdbcClient db;
    ASSERT_TRUE(db.connect(server.odbcConnectionString())) << db.connectError().toStdString();
    ASSERT_TRUE(db.exec(QStringLiteral("CREATE DATABASE old_level")).ok);
    EXPECT_EQ(
        scalar(db, QStringLiteral("SELECT cmptlevel FROM master..sysdatabases WHERE name = 'old_level'")),
        90);
    const OdbcResult refused =
        db.exec(QStringLiteral("ALTER DATABASE old_level SET COMPATIBILITY_LEVEL = 100"));
    // 100 is refused, and the message lists only the levels this server offers.
    EXPECT_EQ(refused.messageText(15048).section(u']', -1),
              QStringLiteral("Valid values of the database compatibility level are 80 or 90."));
    ASSERT_TRUE(db.exec(QStringLiteral("ALTER DATABASE old_level SET COMPATIBILITY_LEVEL = 80")).ok);
    EXPECT_EQ(
        scalar(db, QStringLiteral("SELECT cmptlevel FROM master..sysdatabases WHERE name = 'old_level'")),
        80);
    // The old catalog view and the newer one report the same level.
    EXPECT_EQ(
        scalar(db, QStringLiteral("SELECT compatibility_level FROM sys.databases WHERE name = 'old_level'")),
        80);
    // The level lives in the database: a restored copy keeps it.
    const QString dir = server.dataDir();
    ASSERT_TRUE(
        db.exec(QStringLiteral("BACKUP DATABASE old_level TO DISK = '%1/old.bak' WITH FORMAT").arg(dir)).ok);
    // Every %1 is filled with the data directory. The MOVE clauses name the logical files of
    // old_level, from which the copy is restored.
    ASSERT_TRUE(db.exec(QStringLiteral("RESTORE DATABASE old_copy FROM DISK = '%1/old.bak' WITH MOVE "
                                       "'old_level' TO '%1/old_copy.mdf', MOVE 'old_level_log' TO "
                                       "'%1/old_copy_log.ldf'")
                            .arg(dir))
                    .ok);
    EXPECT_EQ(
        scalar(db, QStringLiteral("SELECT cmptlevel FROM master..sysdatabases WHERE name = 'old_copy'")), 80);
}
