/*
 * Supplies the suite's local time from shared state: a fixed instant guarded by gMutex wins,
 * otherwise the real time is shifted by an atomic offset. setOffset and reset both clear the fixed
 * instant and replace the offset, while setFixed leaves the offset as it is. The day-count
 * conversions and the zone setup do not depend on that state.
 */
#include "platform/Clock.h"

#include <QFile>
#include <QTimeZone>
#include <atomic>
#include <cmath>
#include <ctime>
#include <mutex>

namespace orvo::clock {
namespace {
std::mutex gMutex;
std::optional<QDateTime> gFixed;
std::atomic<qint64> gOffset{0};
const QDate kEpoch(1899, 12, 30);
constexpr double kMsPerDay = 86400000.0;
} // namespace

QDateTime now() {
    {
        std::lock_guard lock(gMutex);
        if (gFixed)
            return *gFixed;
    }
    const qint64 offset = gOffset.load();
    QDateTime t = QDateTime::currentDateTime();
    return offset ? t.addMSecs(offset) : t;
}

void setFixed(const QDateTime& when) {
    std::lock_guard lock(gMutex);
    gFixed = when;
}

void setOffset(qint64 milliseconds) {
    std::lock_guard lock(gMutex);
    gFixed.reset();
    gOffset = milliseconds;
}

void reset() {
    std::lock_guard lock(gMutex);
    gFixed.reset();
    gOffset = 0;
}

double toDays(const QDateTime& local) {
    const QDateTime t = local.toLocalTime();
    const double day = static_cast<double>(kEpoch.daysTo(t.date()));
    const double frac = t.time().msecsSinceStartOfDay() / kMsPerDay;
    // Before the epoch the fraction is subtracted rather than added, so day -1 with a fraction of
    // 0.25 gives -1.25.
    return day >= 0 ? day + frac : day - frac;
}

QDateTime fromDays(double days) {
    if (!std::isfinite(days))
        return {};
    double whole = std::trunc(days);
    // trunc and fabs undo toDays: -1.25 gives whole -1 and 21600000 ms, which is 29 December 1899
    // 06:00.
    double frac = std::fabs(days - whole);
    qint64 ms = std::llround(frac * kMsPerDay);
    // For example, 1.9999999999 rounds to 86400000 ms, so it becomes midnight of day 2.
    if (ms >= static_cast<qint64>(kMsPerDay)) { // rounding carried into the next day
        ms = 0;
        whole += days >= 0 ? 1 : -1;
    }
    const QDate date = kEpoch.addDays(static_cast<qint64>(whole));
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)));
}

void settleLocalZone() {
    if (qEnvironmentVariableIsSet("TZ") || !QFile::exists(QStringLiteral("/etc/localtime")))
        return;
    // The leading colon names a zone file for the C library, and tzset makes it read that file
    // now.
    qputenv("TZ", ":/etc/localtime");
    tzset();
}

} // namespace orvo::clock
