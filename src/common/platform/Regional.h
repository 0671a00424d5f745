#pragma once
// The user's regional settings as the Windows routines used them: decimal separator, month names,
// short date, long time. Everything that formats or parses numbers and dates for people or for files
// shared with the Windows product asks here, so that a test can switch to another region without
// touching the process environment. Texts written here read back with the parsers.
#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTime>
#include <optional>

namespace orvo::regional {

// The user's locale: QLocale::system(), or the one a test installed.
QLocale locale();

// Test hooks: use this locale until reset().
void setLocale(const QLocale& locale);
void reset();

QChar decimalSeparator();
QString shortDateFormat(); // e.g. "dd/MM/yyyy"
QString longTimeFormat();  // e.g. "HH:mm:ss" (no time-zone part)
QChar dateSeparator();

// General number format as the Windows product writes it: up to 15 significant digits, the regional
// decimal separator, an exponent only where needed and without '+' or leading zeros ("1E20",
// "1.5E-7"), "NAN", "INF" and "-INF". The parser reads all of these back.
QString floatToStr(double value);
std::optional<double> strToFloat(const QString& text);

QString dateToStr(const QDate& date);
QString timeToStr(const QTime& time);
// Short date, and when the time is not midnight, a space and the long time.
QString dateTimeToStr(const QDateTime& value);
// Short date, a space and the long time, always.
QString dateTimeToStrFull(const QDateTime& value);

std::optional<QDate> strToDate(const QString& text);
std::optional<QTime> strToTime(const QString& text);
// A date, optionally followed by a time (long or short form).
std::optional<QDateTime> strToDateTime(const QString& text);

} // namespace orvo::regional
