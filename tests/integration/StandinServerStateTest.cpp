// What support staff read about running work while sessions block each other: a waiting reader
// shows in sys.dm_exec_requests with the session it waits for (and in sp_who2's BlkBy and
// sysprocesses.blocked), sp_lock lists the writer's exclusive table lock; KILL ends another
// session so that its client's next request fails, and refuses the caller's own session.
#include "StandinTestEnv.h"

#include <future>
#include <gtest/gtest.h>

using namespace orvo::test;

namespace {

class StandinServerState : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        StandinEnv::start();
        auto admin = StandinEnv::current()->odbc();
        ASSERT_TRUE(admin->exec(QStringLiteral("CREATE DATABASE state_probe")).ok);
        auto db = StandinEnv::current()->odbc(QStringLiteral("state_probe"));
        ASSERT_TRUE(db->exec(QStringLiteral(
                                 "CREATE TABLE t (id int PRIMARY KEY, v int) INSERT INTO t VALUES (1, 10)"))
                        .ok);
    }
    static void TearDownTestSuite() { StandinEnv::stop(); }
    std::unique_ptr<OdbcClient> session() {
        return StandinEnv::current()->odbc(QStringLiteral("state_probe"));
    }

    static qint64 spidOf(OdbcClient& c) {
        const OdbcResult r = c.exec(QStringLiteral("SELECT @@SPID"));
        return r.rows.empty() ? -1 : r.rows[0][0].toLongLong();
    }
};

TEST_F(StandinServerState, AWaitingReaderShowsWhoBlocksItAndTheLocks) {
    auto writer = session();
    auto reader = session();
    auto watcher = session();
    const qint64 writerId = spidOf(*writer), readerId = spidOf(*reader);
    ASSERT_TRUE(writer->exec(QStringLiteral("BEGIN TRAN UPDATE t SET v = 11 WHERE id = 1")).ok);
    auto waiting =
        std::async(std::launch::async, [&] { return reader->exec(QStringLiteral("SELECT v FROM t")); });
    ASSERT_EQ(waiting.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);

    const OdbcResult requests = watcher->exec(
        QStringLiteral("SELECT session_id, status, blocking_session_id, wait_type, CASE WHEN wait_time >= "
                       "200 THEN 'long' END, "
                       "CASE WHEN wait_resource LIKE 'OBJECT: ' + CAST(DB_ID() AS varchar(10)) + ':' + "
                       "CAST(OBJECT_ID('t') AS varchar(20)) + ':0%' THEN 'table t' END "
                       "FROM sys.dm_exec_requests WHERE blocking_session_id <> 0"));
    ASSERT_TRUE(requests.ok) << requests.diagnosticText().toStdString();
    ASSERT_EQ(requests.rows.size(), 1u) << requests.transcript.join(u'\n').toStdString();
    const auto& r = requests.rows[0];
    EXPECT_EQ(r[0].toLongLong(), readerId);
    EXPECT_EQ(r[1].toString(), QStringLiteral("suspended"));
    EXPECT_EQ(r[2].toLongLong(), writerId);
    EXPECT_EQ(r[3].toString(), QStringLiteral("LCK_M_S"));
    EXPECT_EQ(r[4].toString(), QStringLiteral("long"));
    EXPECT_EQ(r[5].toString(), QStringLiteral("table t"));

    const OdbcResult blocked = watcher->exec(
        QStringLiteral("SELECT blocked, status FROM sys.sysprocesses WHERE spid = %1").arg(readerId));
    ASSERT_EQ(blocked.rows.size(), 1u);
    EXPECT_EQ(blocked.rows[0][0].toLongLong(), writerId);
    const OdbcResult who2 = watcher->exec(QStringLiteral("EXEC sp_who2 %1").arg(readerId));
    ASSERT_EQ(who2.rows.size(), 1u) << who2.diagnosticText().toStdString();
    EXPECT_EQ(who2.columns.mid(0, 7),
              QStringList({"SPID", "Status", "Login", "HostName", "BlkBy", "DBName", "Command"}));
    EXPECT_EQ(who2.rows[0][4].toString().trimmed().toLongLong(), writerId);
    EXPECT_EQ(who2.rows[0][5].toString(), QStringLiteral("state_probe"));

    const OdbcResult lock = watcher->exec(QStringLiteral("EXEC sp_lock %1").arg(writerId));
    ASSERT_TRUE(lock.ok) << lock.diagnosticText().toStdString();
    EXPECT_EQ(lock.columns,
              QStringList({"spid", "dbid", "ObjId", "IndId", "Type", "Resource", "Mode", "Status"}));
    ASSERT_EQ(lock.rows.size(), 1u);
    EXPECT_EQ(lock.rows[0][6].toString(), QStringLiteral("X"));
    EXPECT_EQ(lock.rows[0][7].toString(), QStringLiteral("GRANT"));

    ASSERT_TRUE(writer->exec(QStringLiteral("COMMIT")).ok);
    const OdbcResult read = waiting.get();
    ASSERT_TRUE(read.ok) << read.diagnosticText().toStdString();
    EXPECT_EQ(read.rows[0][0].toLongLong(), 11);
    // Nobody waits any more.
    EXPECT_TRUE(watcher
                    ->exec(QStringLiteral(
                        "SELECT session_id FROM sys.dm_exec_requests WHERE blocking_session_id <> 0"))
                    .rows.empty());
}

TEST_F(StandinServerState, ConnectionsShowTheirEndsAndProtocol) {
    auto client = session();
    const OdbcResult r = client->exec(
        QStringLiteral("SELECT net_transport, protocol_type, protocol_version, encrypt_option, auth_scheme, "
                       "client_net_address, "
                       "CASE WHEN client_tcp_port > 0 THEN 'port' END, local_net_address, local_tcp_port "
                       "FROM sys.dm_exec_connections WHERE session_id = @@SPID"));
    ASSERT_TRUE(r.ok) << r.diagnosticText().toStdString();
    ASSERT_EQ(r.rows.size(), 1u);
    const auto& row = r.rows[0];
    EXPECT_EQ(row[0].toString(), QStringLiteral("TCP"));
    EXPECT_EQ(row[1].toString(), QStringLiteral("TSQL"));
    EXPECT_EQ(row[2].toLongLong(), 0x74000004LL); // TDS 7.4 as the login acknowledgement names it
    EXPECT_EQ(row[3].toString(), QStringLiteral("FALSE"));
    EXPECT_EQ(row[4].toString(), QStringLiteral("SQL"));
    EXPECT_EQ(row[5].toString(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(row[6].toString(), QStringLiteral("port"));
    EXPECT_EQ(row[7].toString(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(row[8].toLongLong(), StandinEnv::current()->server().port());
}

TEST_F(StandinServerState, HelpDbOfOneDatabaseListsItsFiles) {
    auto client = session();
    const OdbcResult r = client->exec(QStringLiteral("EXEC sp_helpdb 'state_probe'"));
    ASSERT_TRUE(r.ok) << r.diagnosticText().toStdString();
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(r.rows[0][0].toString(), QStringLiteral("state_probe"));
    ASSERT_EQ(r.moreSets.size(), 1u);
    const auto& files = r.moreSets[0];
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0][1].toInt(), 1);
    EXPECT_TRUE(files[0][2].toString().trimmed().endsWith(QStringLiteral("state_probe.mdf")));
    EXPECT_EQ(files[0][3].toString(), QStringLiteral("PRIMARY"));
    EXPECT_EQ(files[0][5].toString(), QStringLiteral("Unlimited"));
    EXPECT_EQ(files[0][7].toString(), QStringLiteral("data only"));
    EXPECT_FALSE(files[1][3].isValid()); // the log belongs to no filegroup
    EXPECT_EQ(files[1][7].toString(), QStringLiteral("log only"));
    // The sizes in KB agree with sys.master_files' pages.
    const OdbcResult pages = client->exec(
        QStringLiteral("SELECT size * 8 FROM sys.master_files WHERE database_id = DB_ID() ORDER BY file_id"));
    ASSERT_EQ(pages.rows.size(), 2u);
    EXPECT_EQ(files[0][4].toString(), pages.rows[0][0].toString() + QStringLiteral(" KB"));
    EXPECT_EQ(files[1][4].toString(), pages.rows[1][0].toString() + QStringLiteral(" KB"));
}

TEST_F(StandinServerState, KillEndsAnotherSessionAndRollsBackItsWork) {
    auto victim = session();
    auto killer = session();
    const qint64 victimId = spidOf(*victim);
    ASSERT_GT(victimId, 50);
    const OdbcResult before = killer->exec(QStringLiteral("SELECT v FROM t WHERE id = 1"));
    ASSERT_EQ(before.rows.size(), 1u);
    ASSERT_TRUE(victim->exec(QStringLiteral("BEGIN TRAN UPDATE t SET v = 99 WHERE id = 1")).ok);

    const OdbcResult kill = killer->exec(QStringLiteral("KILL %1").arg(victimId));
    ASSERT_TRUE(kill.ok) << kill.diagnosticText().toStdString();
    // The killed client's next request fails: its connection is gone.
    const OdbcResult after = victim->exec(QStringLiteral("SELECT 1"));
    EXPECT_FALSE(after.ok);
    // Its transaction was rolled back, and the session is no longer listed.
    const OdbcResult value =
        killer->exec(QStringLiteral("SET LOCK_TIMEOUT 5000 SELECT v FROM t WHERE id = 1"));
    ASSERT_TRUE(value.ok) << value.diagnosticText().toStdString();
    EXPECT_EQ(value.rows[0][0].toLongLong(), before.rows[0][0].toLongLong());
    EXPECT_TRUE(killer
                    ->exec(QStringLiteral("SELECT session_id FROM sys.dm_exec_sessions WHERE session_id = %1")
                               .arg(victimId))
                    .rows.empty());
    // A session id nobody has any more.
    EXPECT_TRUE(killer->exec(QStringLiteral("KILL %1").arg(victimId)).hasMessage(6106));
}

} // namespace
