// Malformed, truncated and oversized packets and abrupt disconnects end only the connection
// that sent them, with a logged reason; the server keeps serving everyone else.
#include "StandinTestEnv.h"

#include <QByteArray>
#include <QProcess>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace orvo::test;

namespace {

// Sends raw bytes on a fresh connection, then waits (up to 3 s) for the server to close it.
bool sendAndExpectClose(quint16 port, const QByteArray& bytes, bool halfClose) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return false;
    }
    ::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL);
    if (halfClose)
        ::shutdown(fd, SHUT_WR);
    timeval tv{3, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char buf[4096];
    bool closed = false;
    for (int i = 0; i < 100; ++i) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n == 0 || (n < 0 && errno == ECONNRESET)) {
            closed = true;
            break;
        }
        if (n < 0)
            break; // timed out: still open
    }
    ::close(fd);
    return closed;
}

QByteArray packet(quint8 type, quint8 status, const QByteArray& payload, int declaredLength = -1) {
    const int length = declaredLength >= 0 ? declaredLength : int(payload.size()) + 8;
    QByteArray p;
    p.append(char(type));
    p.append(char(status));
    p.append(char((length >> 8) & 0xFF));
    p.append(char(length & 0xFF));
    p.append(QByteArray(4, '\0'));
    return p + payload;
}

} // namespace

class StandinRobustness : public ::testing::Test {
protected:
    static void SetUpTestSuite() { StandinEnv::start(20); }
    static void TearDownTestSuite() { StandinEnv::stop(); }
    StandinEnv& env() { return *StandinEnv::current(); }
};

TEST_F(StandinRobustness, BadPacketsDropOnlyTheirConnection) {
    // A session that stays open through all of it.
    auto keeper = env().odbc(QStringLiteral("kxSQL"));
    struct Case {
        const char* what;
        QByteArray bytes;
        bool halfClose;
        const char* logged;
    };
    const QByteArray prelogin = QByteArray::fromHex("000006000100070100ff0000000000");
    const Case cases[] = {
        {"length shorter than the header", packet(0x12, 1, QByteArray(), 4), false,
         "shorter than its header"},
        {"length beyond the maximum", packet(0x12, 1, QByteArray(10, 'x'), 65000), false,
         "exceeds the maximum"},
        {"truncated packet then disconnect", packet(0x12, 1, QByteArray(5, 'x'), 200), true,
         "closed inside a packet"},
        {"pre-login option pointing outside", packet(0x12, 1, QByteArray::fromHex("0000ff0010ff")), false,
         "outside the message"},
        {"login instead of pre-login garbage", packet(0x10, 1, QByteArray(20, '\x01')), false, "LOGIN7"},
        {"unknown first packet", packet(0x01, 1, QByteArray(12, 'a')), false, "expected a login"},
        {"valid pre-login then junk login",
         packet(0x12, 1, prelogin) + packet(0x10, 1, QByteArray(100, '\xff')), false, "LOGIN7"},
        {"oversized message", QByteArray(), false, "exceeds"},
    };
    for (const Case& c : cases) {
        QByteArray bytes = c.bytes;
        if (bytes.isEmpty()) {
            // Many full packets without end-of-message, past the message limit.
            const QByteArray full = packet(0x12, 0, QByteArray(32000, 'z'));
            for (int i = 0; i < 2200; ++i)
                bytes += full;
        }
        EXPECT_TRUE(sendAndExpectClose(env().server().port(), bytes, c.halfClose)) << c.what;
        EXPECT_TRUE(waitUntil([&] { return env().server().log().contains(QLatin1String(c.logged)); },
                              std::chrono::seconds(3)))
            << c.what << "\n"
            << env().server().log().toStdString();
    }
    const OdbcResult r = keeper->exec(QStringLiteral("SELECT COUNT(*) FROM SysData"));
    ASSERT_TRUE(r.ok);
    EXPECT_GT(r.rows[0][0].toLongLong(), 0);
    EXPECT_TRUE(env().server().isRunning());
}

TEST_F(StandinRobustness, ClientVanishingDuringABatchLeavesTheServerServing) {
    const QString out = env().tsql(QStringLiteral("SELECT 1\ngo\n"));
    ASSERT_TRUE(out.contains(QStringLiteral("(1 row affected)"))) << out.toStdString();
    {
        // A client that goes away in the middle of a long statement.
        OdbcClient c;
        ASSERT_TRUE(c.connect(env().server().odbcConnectionString()));
        std::thread([&] { c.exec(QStringLiteral("WAITFOR DELAY '00:00:01'"), 0); }).join();
    }
    const QString script = QStringLiteral("WAITFOR DELAY '00:00:30'\ngo\n");
    QProcess tsql;
    tsql.start(QStringLiteral("tsql"),
               {QStringLiteral("-H"), env().server().host(), QStringLiteral("-p"),
                QString::number(env().server().port()), QStringLiteral("-U"), env().server().user(),
                QStringLiteral("-P"), env().server().password()});
    tsql.write(script.toUtf8());
    // Killed once logged in: the tsql logins of this test are the one above and this one (the
    // suite's other test logs in under another name, and log lines arrive late).
    ASSERT_TRUE(waitUntil([&] { return env().server().log().count(QStringLiteral("(TSQL) to")) >= 2; },
                          std::chrono::seconds(5)));
    tsql.kill();
    tsql.waitForFinished();
    EXPECT_TRUE(waitUntil(
        [&] { return env().server().log().contains(QStringLiteral("client went away during a batch")); },
        std::chrono::seconds(5)))
        << env().server().log().toStdString();
    const QString after = env().tsql(QStringLiteral("SELECT 'still here'\ngo\n"));
    EXPECT_TRUE(after.contains(QStringLiteral("still here"))) << after.toStdString();
}
