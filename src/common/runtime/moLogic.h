#pragma once
#include <QString>

// The value for true or the value for false.
QString Iff(bool condition, const QString& valueIfTrue, const QString& valueIfFalse);
// The default when the value is empty or only white space, otherwise the value unchanged.
QString IfEmpty(const QString& value, const QString& defaultValue);
