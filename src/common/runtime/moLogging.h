#pragma once
// The log front-end every deliverable writes through. The prefix, ": " and the text go to the
// debugger output always, and to standard output, a UDP datagram on 127.0.0.1 and the process log
// as the module switches say. The switches are set once at start-up, before any thread runs.
#include "runtime/moFormat.h"

#include <QString>
#include <cstdint>

extern QString DebugOutputPrefix;  // default "Orvo API"
extern bool DebugToSynLog;         // default false
extern bool DebugToConsole;        // default false
extern bool DebugToUDP;            // default false
extern std::uint16_t DebugUDPPort; // default 9090

void GlobalDebugOutput(const QString& text);

// Formats with orvo::Format ("%s", "%d", ...) and logs the result.
template <typename Arg, typename... Args>
void GlobalDebugOutput(const QString& format, const Arg& arg, const Args&... args) {
    GlobalDebugOutput(orvo::Format(format, arg, args...));
}
