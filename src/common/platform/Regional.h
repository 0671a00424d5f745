#pragma once
// The user's regional settings (decimal separator, month names, time forms). Everything that
// formats or parses numbers and dates for people or for files shared with the Windows product asks
// here, so that a test can switch to another region without touching the process environment.
#include <QLocale>

namespace orvo::regional {

// The user's locale: QLocale::system(), or the one a test installed.
QLocale locale();

// The decimal separator of locale().
QChar decimalSeparator();

// Test hooks: use this locale until reset().
void setLocale(const QLocale& locale);
void reset();

} // namespace orvo::regional
