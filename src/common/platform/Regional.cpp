#include "platform/Regional.h"

#include <mutex>
#include <optional>

namespace orvo::regional {
namespace {
std::mutex gMutex;
std::optional<QLocale> gOverride;
} // namespace

QLocale locale() {
    {
        std::lock_guard lock(gMutex);
        if (gOverride)
            return *gOverride;
    }
    return QLocale::system();
}

QChar decimalSeparator() {
    const QString point = locale().decimalPoint();
    return point.isEmpty() ? QLatin1Char('.') : point.front();
}

void setLocale(const QLocale& newLocale) {
    std::lock_guard lock(gMutex);
    gOverride = newLocale;
}

void reset() {
    std::lock_guard lock(gMutex);
    gOverride.reset();
}

} // namespace orvo::regional
