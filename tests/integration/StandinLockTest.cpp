// Locks between sessions as SQL Server's read committed (without row versioning) gives them, on
// whole tables: a writer's exclusive lock held to the end of its transaction makes readers wait,
// SET LOCK_TIMEOUT ends the wait with 1222, a cycle of waits makes one session the deadlock victim
// (1205), the table hints take their locks, sys.dm_tran_locks shows them, and single-user mode
// still ends a session that holds locks.
#include "StandinTestEnv.h"

#include <QElapsedTimer>
#include <future>
#include <gtest/gtest.h>

using namespace orvo::test;

class StandinLocks : public ::testing::Test {
protected:
    static void SetUpTestSuite() { StandinEnv::start(); }
    static void TearDownTestSuite() { StandinEnv::stop(); }
    StandinEnv& env() { return *StandinEnv::current(); }

    void SetUp() override {
        database = QStringLiteral("locks_%1").arg(++counter);
        auto admin = env().odbc();
        ASSERT_TRUE(admin->exec(QStringLiteral("CREATE DATABASE [%1]").arg(database)).ok);
        auto db = env().odbc(database);
        ASSERT_TRUE(
            db->exec(QStringLiteral("CREATE TABLE t (id int PRIMARY KEY, v int) "
                                    "INSERT INTO t VALUES (1, 10), (2, 20) "
                                    "CREATE TABLE u (id int PRIMARY KEY, v int) INSERT INTO u VALUES (1, 1)"))
                .ok);
    }
    void TearDown() override {
        env().odbc()->exec(
            QStringLiteral("ALTER DATABASE [%1] SET SINGLE_USER WITH ROLLBACK IMMEDIATE DROP DATABASE [%1]")
                .arg(database));
    }
    std::unique_ptr<OdbcClient> session() { return env().odbc(database); }

    QString database;
    static inline int counter = 0;
};

TEST_F(StandinLocks, AWritersTransactionMakesReadersWaitUntilItEnds) {
    auto writer = session();
    auto reader = session();
    ASSERT_TRUE(writer->exec(QStringLiteral("BEGIN TRAN UPDATE t SET v = 11 WHERE id = 1")).ok);

    // LOCK_TIMEOUT 300: the reader gives up with 1222 after about that long.
    QElapsedTimer timer;
    timer.start();
    const OdbcResult timedOut =
        reader->exec(QStringLiteral("SET LOCK_TIMEOUT 300 SELECT v FROM t WHERE id = 1"));
    EXPECT_FALSE(timedOut.ok);
    EXPECT_TRUE(timedOut.hasMessage(1222)) << timedOut.diagnosticText().toStdString();
    EXPECT_EQ(timedOut.messageText(1222).endsWith(QStringLiteral("Lock request time out period exceeded.")),
              true);
    EXPECT_GE(timer.elapsed(), 250);
    // LOCK_TIMEOUT 0: at once. A table the writer has not touched reads at once too.
    EXPECT_TRUE(reader->exec(QStringLiteral("SET LOCK_TIMEOUT 0 SELECT v FROM t")).hasMessage(1222));
    const OdbcResult other = reader->exec(QStringLiteral("SET LOCK_TIMEOUT 0 SELECT v FROM u"));
    ASSERT_TRUE(other.ok) << other.diagnosticText().toStdString();

    // Without a time-out the reader waits; the writer's commit lets it read the committed row.
    reader->exec(QStringLiteral("SET LOCK_TIMEOUT -1"));
    auto waiting = std::async(std::launch::async,
                              [&] { return reader->exec(QStringLiteral("SELECT v FROM t WHERE id = 1")); });
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(400)), std::future_status::timeout);
    ASSERT_TRUE(writer->exec(QStringLiteral("COMMIT")).ok);
    const OdbcResult after = waiting.get();
    ASSERT_TRUE(after.ok) << after.diagnosticText().toStdString();
    ASSERT_EQ(after.rows.size(), 1u);
    EXPECT_EQ(after.rows[0][0].toLongLong(), 11);
}

TEST_F(StandinLocks, ReadCommittedLocksEndWithTheStatementHoldlockKeepsThem) {
    auto first = session();
    auto second = session();
    // The shared lock of a read ends with its statement, also inside a transaction: an exclusive
    // table lock is granted at once afterwards.
    ASSERT_TRUE(first->exec(QStringLiteral("BEGIN TRAN SELECT v FROM t")).ok);
    const OdbcResult exclusive =
        second->exec(QStringLiteral("SET LOCK_TIMEOUT 0 SELECT v FROM t WITH (TABLOCKX)"));
    EXPECT_TRUE(exclusive.ok) << exclusive.diagnosticText().toStdString();
    first->exec(QStringLiteral("COMMIT"));

    struct Case {
        const char* hint;
        const char* otherStatement;
        bool blocked;
    };
    const Case cases[] = {
        {"HOLDLOCK", "UPDATE t SET v = v + 1", true}, {"HOLDLOCK", "SELECT v FROM t", false},
        {"UPDLOCK", "SELECT v FROM t", false},        {"UPDLOCK", "SELECT v FROM t WITH (UPDLOCK)", true},
        {"TABLOCKX", "SELECT v FROM t", true},        {"REPEATABLEREAD", "DELETE FROM t WHERE id = 2", true},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(
            first->exec(QStringLiteral("BEGIN TRAN SELECT v FROM t WITH (%1)").arg(QLatin1String(c.hint))).ok)
            << c.hint;
        const OdbcResult r =
            second->exec(QStringLiteral("SET LOCK_TIMEOUT 200 %1").arg(QLatin1String(c.otherStatement)));
        EXPECT_EQ(r.hasMessage(1222), c.blocked) << c.hint << " / " << c.otherStatement << "\n"
                                                 << r.diagnosticText().toStdString();
        first->exec(QStringLiteral("ROLLBACK"));
        second->exec(QStringLiteral("IF @@TRANCOUNT > 0 ROLLBACK"));
    }
}

TEST_F(StandinLocks, ACycleOfWaitsEndsWithOneDeadlockVictim) {
    auto a = session();
    auto b = session();
    // Both read under HOLDLOCK, then both want to change what the other holds shared.
    ASSERT_TRUE(a->exec(QStringLiteral("BEGIN TRAN SELECT v FROM t WITH (HOLDLOCK)")).ok);
    ASSERT_TRUE(b->exec(QStringLiteral("BEGIN TRAN SELECT v FROM t WITH (HOLDLOCK)")).ok);
    auto first = std::async(std::launch::async,
                            [&] { return a->exec(QStringLiteral("UPDATE t SET v = 100 WHERE id = 1")); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const OdbcResult second =
        b->exec(QStringLiteral("UPDATE t SET v = 200 WHERE id = 2 SELECT 'not reached' AS x"));
    const OdbcResult firstResult = first.get();
    // The victim's batch ends with 1205 and its transaction is rolled back; the other goes on.
    EXPECT_TRUE(second.hasMessage(1205)) << second.diagnosticText().toStdString();
    EXPECT_TRUE(second.messageText(1205).contains(
        QStringLiteral("was deadlocked on lock resources with another "
                       "process and has been chosen as the deadlock victim")));
    EXPECT_TRUE(second.rows.empty());
    EXPECT_EQ(b->exec(QStringLiteral("SELECT @@TRANCOUNT")).rows[0][0].toLongLong(), 0);
    EXPECT_TRUE(firstResult.ok) << firstResult.diagnosticText().toStdString();
    ASSERT_TRUE(a->exec(QStringLiteral("COMMIT")).ok);
    const OdbcResult rows = b->exec(QStringLiteral("SELECT id, v FROM t ORDER BY id"));
    ASSERT_EQ(rows.rows.size(), 2u);
    EXPECT_EQ(rows.rows[0][1].toLongLong(), 100);
    EXPECT_EQ(rows.rows[1][1].toLongLong(), 20);
}

TEST_F(StandinLocks, DirtyReadsAndReadpastOverLockedTablesAreRefusedNotAnsweredWithCommittedRows) {
    auto writer = session();
    auto reader = session();
    // Nothing locked: NOLOCK, READ UNCOMMITTED and READPAST read the committed rows, as SQL Server.
    for (const QString& sql :
         {QStringLiteral("SELECT COUNT(*) FROM t WITH (NOLOCK)"),
          QStringLiteral("SELECT COUNT(*) FROM t WITH (READPAST)"),
          QStringLiteral("SET TRANSACTION ISOLATION LEVEL READ UNCOMMITTED SELECT COUNT(*) FROM t "
                         "SET TRANSACTION ISOLATION LEVEL READ COMMITTED")}) {
        const OdbcResult r = reader->exec(sql);
        ASSERT_TRUE(r.ok) << sql.toStdString() << r.diagnosticText().toStdString();
        EXPECT_EQ(r.rows[0][0].toLongLong(), 2);
    }
    ASSERT_TRUE(writer->exec(QStringLiteral("BEGIN TRAN INSERT INTO t VALUES (3, 30)")).ok);
    for (const QString& sql : {QStringLiteral("SELECT COUNT(*) FROM t WITH (NOLOCK)"),
                               QStringLiteral("SELECT COUNT(*) FROM t WITH (READPAST)")}) {
        const OdbcResult r = reader->exec(sql);
        EXPECT_TRUE(r.hasMessage(40000)) << sql.toStdString() << r.diagnosticText().toStdString();
        EXPECT_TRUE(r.rows.empty());
    }
    writer->exec(QStringLiteral("ROLLBACK"));
}

// DBCC OPENTRAN from another session: a transaction that has only read is not active (it has
// logged nothing); one that changed data is, with its session, its name and its start.
TEST_F(StandinLocks, DbccOpentranShowsTheTransactionThatChangedDataFromAnotherSession) {
    auto writer = session();
    auto observer = env().odbc(); // in master, naming the database
    const long long writerSpid = writer->exec(QStringLiteral("SELECT @@SPID")).rows[0][0].toLongLong();
    const QString byName = QStringLiteral("DBCC OPENTRAN ('%1')").arg(database);
    const QString table = QStringLiteral("DBCC OPENTRAN ('%1') WITH TABLERESULTS").arg(database);

    ASSERT_TRUE(writer->exec(QStringLiteral("BEGIN TRAN SELECT COUNT(*) FROM t")).ok);
    const OdbcResult reading = observer->exec(byName);
    EXPECT_TRUE(reading.hasMessage(7969)) << reading.diagnosticText().toStdString();
    EXPECT_EQ(reading.messageText(7969).endsWith(QStringLiteral("No active open transactions.")), true);

    ASSERT_TRUE(writer->exec(QStringLiteral("UPDATE t SET v = 12 WHERE id = 1")).ok);
    const OdbcResult lines = observer->exec(byName);
    ASSERT_TRUE(lines.ok) << lines.diagnosticText().toStdString();
    EXPECT_TRUE(lines.messageText(7968).endsWith(
        QStringLiteral("Transaction information for database '%1'.").arg(database)));
    EXPECT_TRUE(
        lines.messageText(7971).endsWith(QStringLiteral("SPID (server process ID): %1").arg(writerSpid)))
        << lines.diagnosticText().toStdString();
    EXPECT_TRUE(lines.messageText(7974).endsWith(QStringLiteral("Name          : user_transaction")));
    EXPECT_TRUE(lines.hasMessage(2528));
    const OdbcResult rows = observer->exec(table);
    ASSERT_TRUE(rows.ok) << rows.diagnosticText().toStdString();
    ASSERT_EQ(rows.columns, (QStringList{QStringLiteral("Transaction Property"), QStringLiteral("Value")}));
    ASSERT_EQ(rows.rows.size(), 6u) << rows.transcript.join(u'\n').toStdString();
    EXPECT_EQ(rows.rows[0][0].toString(), QStringLiteral("OLDACT_SPID"));
    EXPECT_EQ(rows.rows[0][1].toLongLong(), writerSpid);
    EXPECT_EQ(rows.rows[2][1].toString(), QStringLiteral("user_transaction"));

    ASSERT_TRUE(writer->exec(QStringLiteral("COMMIT")).ok);
    EXPECT_TRUE(observer->exec(table).hasMessage(7969));
}

// A snapshot transaction fails with 3952 at its first access, at once: it does not wait for the
// writer's lock first.
TEST_F(StandinLocks, ASnapshotReaderFailsAtOnceWhileAWriterHoldsTheTable) {
    auto writer = session();
    auto reader = session();
    ASSERT_TRUE(writer->exec(QStringLiteral("BEGIN TRAN UPDATE t SET v = 13 WHERE id = 1")).ok);
    QElapsedTimer timer;
    timer.start();
    const OdbcResult r = reader->exec(QStringLiteral(
        "SET LOCK_TIMEOUT 5000 SET TRANSACTION ISOLATION LEVEL SNAPSHOT BEGIN TRAN SELECT v FROM t"));
    EXPECT_TRUE(r.hasMessage(3952)) << r.diagnosticText().toStdString();
    EXPECT_LT(timer.elapsed(), 4000);
    reader->exec(QStringLiteral("IF @@TRANCOUNT > 0 ROLLBACK"));
    writer->exec(QStringLiteral("ROLLBACK"));
}

TEST_F(StandinLocks, DmTranLocksShowsTheLocksHeldAndAwaited) {
    auto writer = session();
    auto reader = session();
    ASSERT_TRUE(writer->exec(QStringLiteral("BEGIN TRAN UPDATE t SET v = 0 WHERE id = 1")).ok);
    const long long writerSpid = writer->exec(QStringLiteral("SELECT @@SPID")).rows[0][0].toLongLong();
    auto waiting = std::async(std::launch::async, [&] {
        return reader->exec(QStringLiteral("SET LOCK_TIMEOUT 3000 SELECT v FROM t"));
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const OdbcResult locks = writer->exec(QStringLiteral(
        "SELECT request_session_id, request_mode, request_status, resource_type "
        "FROM sys.dm_tran_locks WHERE resource_database_id = DB_ID() AND resource_associated_entity_id = "
        "OBJECT_ID('t') ORDER BY request_status, request_session_id"));
    ASSERT_TRUE(locks.ok) << locks.diagnosticText().toStdString();
    ASSERT_EQ(locks.rows.size(), 2u) << locks.transcript.join(u'\n').toStdString();
    EXPECT_EQ(locks.rows[0][0].toLongLong(), writerSpid);
    EXPECT_EQ(locks.rows[0][1].toString(), QStringLiteral("X"));
    EXPECT_EQ(locks.rows[0][2].toString(), QStringLiteral("GRANT"));
    EXPECT_EQ(locks.rows[0][3].toString(), QStringLiteral("OBJECT"));
    EXPECT_EQ(locks.rows[1][1].toString(), QStringLiteral("S"));
    EXPECT_EQ(locks.rows[1][2].toString(), QStringLiteral("WAIT"));
    writer->exec(QStringLiteral("COMMIT"));
    EXPECT_TRUE(waiting.get().ok);
    const OdbcResult none = writer->exec(
        QStringLiteral("SELECT COUNT(*) FROM sys.dm_tran_locks WHERE resource_database_id = DB_ID()"));
    EXPECT_EQ(none.rows[0][0].toLongLong(), 0);
}

TEST_F(StandinLocks, SingleUserModeEndsASessionHoldingLocksAndItsLocksGo) {
    auto holder = session();
    ASSERT_TRUE(holder->exec(QStringLiteral("BEGIN TRAN UPDATE t SET v = -1")).ok);
    auto admin = env().odbc();
    const OdbcResult single = admin->exec(
        QStringLiteral("ALTER DATABASE [%1] SET SINGLE_USER WITH ROLLBACK IMMEDIATE").arg(database), 30);
    ASSERT_TRUE(single.ok) << single.diagnosticText().toStdString();
    const OdbcResult use = admin->exec(
        QStringLiteral(
            "USE [%1] SET LOCK_TIMEOUT 1000 UPDATE t SET v = 5 WHERE id = 1 SELECT v FROM t WHERE id = 2 "
            "USE master ALTER DATABASE [%1] SET MULTI_USER")
            .arg(database));
    EXPECT_TRUE(use.ok) << use.diagnosticText().toStdString();
    ASSERT_EQ(use.rows.size(), 1u);
    EXPECT_EQ(use.rows[0][0].toLongLong(), 20); // the ended session's change was rolled back
}
