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

} // namespace orvo::clock
