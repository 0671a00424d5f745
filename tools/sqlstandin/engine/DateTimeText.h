#pragma once
// Datetime values as text: SQL Server's string forms read, the CONVERT styles written, the storage
// text, and the rounding and range of each date/time type. All QDateTime values are Qt::UTC.
#include "engine/SqlTypes.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace sqlstandin::datetext {

QDateTime makeDateTime(QDate date, QTime time);
// 1900-01-01 00:00, the zero of datetime and the date of a time value.
QDateTime baseDate();

// "yyyy-MM-dd HH:mm:ss.zzz", the form in which tables hold every date/time type.
QString toStorageText(const QDateTime& d);
std::optional<QDateTime> fromStorageText(QStringView text);

std::optional<QDateTime> parse(const QString& text, int style);
// The value as CONVERT(varchar, value, style) writes it for this source type (style -1: none).
// Throws 281 for a style SQL Server has not for dates.
QString format(const QDateTime& d, const TypeSpec& type, int style);

// Rounds the value to the type's precision (datetime: 1/300 s; smalldatetime: minute) and checks
// its range; nullopt when it is out of range.
std::optional<QDateTime> fitToType(const QDateTime& d, const TypeSpec& type);

QString monthName(int month);       // "January"
QString weekdayName(int dayOfWeek); // Qt's 1 = Monday .. 7 = Sunday: "Monday"

} // namespace sqlstandin::datetext
