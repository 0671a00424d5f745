/*
 * Checks that the database layer fails within bounded time and keeps secrets out of its log in
 * four cases: the server accepts but never answers, the connection is refused, the connection
 * string is garbled, or it is empty. Each test points a connection string at a loopback port from
 * the fixtures. It then calls the manager or the standalone check and asserts on elapsed time,
 * accepted connections, error text and captured debug output.
 */
#include "DbFixtures.h"
#include "database/moDatabaseManager.h"
#include "platform/DebugOutput.h"
#include "platform/Settings.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

using namespace orvo;

namespace {

QString connectionTo(int port) {
    return QStringLiteral(
               "Provider=SQLOLEDB.1;Password=x;User ID=sa;Initial Catalog=Orvo;Data Source=127.0.0.1,%1")
        .arg(port);
}

} // namespace

TEST(DeadServer, CheckConnectionStringIsBoundedByTwoSeconds) {
    test::SilentListener silent;
    QString error;
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(CheckConnectionString(connectionTo(silent.port()), error));
    // 3500 ms allows for the two-second bound in the test name plus scheduling slack.
    EXPECT_LT(timer.elapsed(), 3500);
    EXPECT_GE(silent.accepted(), 1);
    EXPECT_FALSE(error.isEmpty());
}

TEST(DeadServer, WaitForConnectionZeroChecksAtLeastTwice) {
    test::SilentListener silent;
    TmoDBManager manager;
    manager.SetConnectionString(connectionTo(silent.port()));
    manager.Initialise();
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(manager.WaitForConnection(0));
    // At least two accepted connections show that WaitForConnection(0) checked more than once
    // before giving up within 7 s.
    EXPECT_GE(silent.accepted(), 2);
    EXPECT_LT(timer.elapsed(), 7000);
    EXPECT_FALSE(manager.IsConnected());
    EXPECT_FALSE(manager.ConnectionError().isEmpty());
}

TEST(DeadServer, RefusedPortAndGarbledStringFailCleanly) {
    debugoutput::Capture capture;
    for (const QString& cs :
         {connectionTo(test::unusedPort()), QStringLiteral("Data Source=x;Password='open"), QString()}) {
        TmoDBManager manager;
        manager.SetConnectionString(cs);
        manager.Initialise();
        EXPECT_FALSE(manager.Connect(true)) << cs.toStdString();
        EXPECT_FALSE(manager.IsConnected());
        EXPECT_FALSE(manager.ConnectionError().isEmpty());
        TmoDBManager::TQueryPtr set;
        EXPECT_FALSE(manager.OpenQuery(QStringLiteral("SELECT 1 AS A"), set));
        ASSERT_NE(set, nullptr); // a closed set for the caller to release
        EXPECT_FALSE(set->Active());
        EXPECT_TRUE(manager.GetValue(QStringLiteral("SELECT 1 AS A"), QStringLiteral("A")).isNull());
    }
    // There is at least one such line per connection string, and no captured line may contain the
    // password field.
    EXPECT_GE(capture.count(QStringLiteral("Could not connect to database: ")), 3);
    for (const QString& line : capture.lines())
        EXPECT_FALSE(line.contains(QLatin1String("Password=x"))) << line.toStdString();
}

TEST(DeadServer, StatementsBeforeInitialiseOrWithoutTextFail) {
    debugoutput::Capture capture;
    TmoDBManager manager;
    EXPECT_FALSE(manager.ExecQuery(QStringLiteral("SELECT 1")));
    EXPECT_EQ(manager.ConnectionError(), QStringLiteral("ADOConnection is not assigned"));
    manager.Initialise();
    int affected = 7;
    EXPECT_FALSE(manager.ExecQuery(QString(), affected));
    EXPECT_EQ(manager.ConnectionError(), QStringLiteral("Query Text is empty."));
    EXPECT_EQ(capture.count(QStringLiteral("[TmoDBManager.ExecQuery] Error: ")), 2);
    EXPECT_TRUE(capture.contains(
        QStringLiteral("Orvo API: [TmoDBManager.ExecQuery] Error: Query Text is empty. | Query: ")));
    EXPECT_EQ(manager.ConnectionErrorCount(), 0); // not provider failures
}
