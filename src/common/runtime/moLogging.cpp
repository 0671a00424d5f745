#include "runtime/moLogging.h"

#include "platform/DebugOutput.h"
#include "runtime/moSynLog.h"
#include "runtime/moUDP.h"

#include <cstdio>

QString DebugOutputPrefix = QStringLiteral("Orvo API");
bool DebugToSynLog = false;
bool DebugToConsole = false;
bool DebugToUDP = false;
std::uint16_t DebugUDPPort = 9090;

namespace {
// Set while this thread is inside the UDP channel: a failing send reports through this routine,
// and that report must not go back into the UDP channel.
thread_local bool tInUdpChannel = false;
} // namespace

void GlobalDebugOutput(const QString& text) {
    const QString line = orvo::Format(QStringLiteral("%s: %s"), DebugOutputPrefix, text);
    orvo::debugoutput::write(line);
    if (DebugToConsole) {
        const QByteArray bytes = line.toLocal8Bit();
        std::fprintf(stdout, "%s\n", bytes.constData());
        std::fflush(stdout);
    }
    if (DebugToUDP && !tInUdpChannel) {
        tInUdpChannel = true;
        moUDPSend(QStringLiteral("127.0.0.1"), DebugUDPPort, line);
        tInUdpChannel = false;
    }
    if (DebugToSynLog)
        orvo::synlog::ProcessLog::instance().add(orvo::synlog::Level::Info, text);
}
