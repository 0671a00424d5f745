#include "platform/AppFolder.h"
#include "platform/DebugOutput.h"
#include "runtime/moLogging.h"
#include "runtime/moSynLog.h"
#include "runtime/moUDP.h"

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace orvo;

namespace {

// Restores the module switches after each test.
class LoggingTest : public ::testing::Test {
protected:
    void TearDown() override {
        DebugOutputPrefix = QStringLiteral("Orvo API");
        DebugToSynLog = DebugToConsole = DebugToUDP = false;
        DebugUDPPort = 9090;
    }
};

// A UDP socket on a free loopback port that the test reads datagrams from.
struct UdpListener {
    int fd = -1;
    std::uint16_t port = 0;
    UdpListener() {
        int bound = 0;
        fd = test::bindLoopback(SOCK_DGRAM, &bound);
        port = std::uint16_t(bound);
        timeval tv{2, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    ~UdpListener() { ::close(fd); }
    QByteArray receive() const {
        char buf[65536];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        return n < 0 ? QByteArray() : QByteArray(buf, static_cast<qsizetype>(n));
    }
};

} // namespace

TEST_F(LoggingTest, DefaultsReachTheDebuggerOutputAlone) {
    debugoutput::Capture capture;
    testing::internal::CaptureStdout();
    GlobalDebugOutput(QStringLiteral("hello"));
    GlobalDebugOutput(QStringLiteral("[TmoThread.Execute] Error: %s"), QStringLiteral("disk full"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string());
    EXPECT_EQ(capture.lines(),
              (QStringList{QStringLiteral("Orvo API: hello"),
                           QStringLiteral("Orvo API: [TmoThread.Execute] Error: disk full")}));
}

TEST_F(LoggingTest, ConsoleAndUdpChannels) {
    UdpListener listener;
    DebugOutputPrefix = QStringLiteral("DBUPLOAD");
    DebugToConsole = true;
    DebugToUDP = true;
    DebugUDPPort = listener.port;
    testing::internal::CaptureStdout();
    GlobalDebugOutput(QStringLiteral("caf\u00e9 \u20ac"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string("DBUPLOAD: caf\xC3\xA9 \xE2\x82\xAC\n"));
    // 7-bit ASCII on the wire, one datagram per line.
    EXPECT_EQ(listener.receive(), QByteArray("DBUPLOAD: caf? ?"));
}

TEST_F(LoggingTest, UdpFailureIsReportedOnceWithoutReentering) {
    debugoutput::Capture capture;
    DebugToUDP = true;
    DebugUDPPort = 0; // no datagram can go to port 0
    GlobalDebugOutput(QStringLiteral("x"));
    EXPECT_TRUE(capture.contains(QStringLiteral("Orvo API: x")));
    EXPECT_EQ(capture.count(QStringLiteral("[UDPSend] Error:")), 1);
    EXPECT_FALSE(moUDPSend(QStringLiteral("no-such-host.invalid"), 9090, QStringLiteral("y")));
    EXPECT_TRUE(moUDPSend(QStringLiteral("127.0.0.1"), 9, QStringLiteral("nobody listens"))); // still sent
}

TEST_F(LoggingTest, ProcessLogChannelGetsTheBareText) {
    test::TempFolder dir;
    appfolder::setApplicationFolder(dir.path());
    DebugToSynLog = true;
    GlobalDebugOutput(QStringLiteral("to the process log"));
    synlog::ProcessLog::instance().flush();
    appfolder::setApplicationFolder({});
    const QString path = synlog::ProcessLog::instance().filePath();
    EXPECT_TRUE(path.startsWith(dir.path()));
    EXPECT_TRUE(path.contains(appfolder::computerName()));
    const QByteArray text = test::readFile(path);
    EXPECT_TRUE(text.contains(" info  to the process log\r\n")) << text.constData();
    EXPECT_FALSE(text.contains("Orvo API"));
}
