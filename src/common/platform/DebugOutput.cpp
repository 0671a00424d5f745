/*
 * Sends each written line to syslog and to every live Capture. A Capture adds itself to a shared
 * list when it is constructed and removes itself when it is destroyed.
 */
#include "platform/DebugOutput.h"

#include <algorithm>
#include <syslog.h>
#include <vector>

namespace orvo::debugoutput {
namespace {
std::mutex gCapturesMutex;
std::vector<Capture*>& captures() {
    static std::vector<Capture*> list;
    return list;
}
} // namespace

void write(const QString& line) {
    const QByteArray utf8 = line.toUtf8();
    syslog(LOG_USER | LOG_DEBUG, "%s", utf8.constData());
    // The list lock is held while each capture adds the line, so a capture cannot be destroyed
    // during the call and all captures see the lines in one order. The only nesting takes the list
    // lock first, then the capture's lock.
    std::lock_guard lock(gCapturesMutex);
    for (Capture* c : captures())
        c->add(line);
}

Capture::Capture() {
    std::lock_guard lock(gCapturesMutex);
    captures().push_back(this);
}

Capture::~Capture() {
    std::lock_guard lock(gCapturesMutex);
    auto& list = captures();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

QStringList Capture::lines() const {
    std::lock_guard lock(FMutex);
    return FLines;
}

int Capture::count(const QString& fragment) const {
    std::lock_guard lock(FMutex);
    return static_cast<int>(
        std::count_if(FLines.begin(), FLines.end(), [&](const QString& l) { return l.contains(fragment); }));
}

void Capture::clear() {
    std::lock_guard lock(FMutex);
    FLines.clear();
}

void Capture::add(const QString& line) {
    std::lock_guard lock(FMutex);
    FLines << line;
}

} // namespace orvo::debugoutput
