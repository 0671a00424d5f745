#pragma once
// The suite's clock. Everything that stamps or compares local times asks this clock, so that a
// test can fix the time or shift it (rotation names, year masks, date defaults).
#include <QDateTime>
#include <optional>

namespace orvo::clock {

// Current local date and time (milliseconds precision).
QDateTime now();

// Test hooks: a fixed instant, or an offset added to the real time. reset() returns to real time.
void setFixed(const QDateTime& when);
void setOffset(qint64 milliseconds);
void reset();

// Date-times as day counts since 30 December 1899, the fraction being the time of day. For days
// before that date the whole part is negative while the fraction still counts forwards
// (-1.25 is 29 December 1899, 06:00), as the stored files of the product expect.
double toDays(const QDateTime& local);
QDateTime fromDays(double days);

// Without TZ the C library looks at the zone file again (a file-system call) for every local time
// it converts, so a million date-times read from the database cost seconds. When TZ is unset this
// names the system's zone file in it, which the library then reads once. Call at the start of a
// program, before other threads run.
void settleLocalZone();

} // namespace orvo::clock
