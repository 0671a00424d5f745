#pragma once
// Shared pieces of the trace tests: a batch to record and the column index of a trace table.
#include "engine/TraceColumns.h"
#include "engine/TraceEvent.h"

#include <QDateTime>
#include <cstddef>

namespace sqlstandin::trace::test {

inline BatchCompleted batch(const QString& text, qint64 durationMicroseconds = 0) {
    BatchCompleted b;
    b.text = text;
    b.spid = 53;
    b.databaseId = 5;
    b.databaseName = QStringLiteral("OrvoShop");
    b.applicationName = QStringLiteral("Orvo Back Office");
    b.loginName = QStringLiteral("sa");
    b.hostName = QStringLiteral("TILL-07");
    b.serverName = QStringLiteral("SQLSTANDIN");
    b.startTime = QDateTime(QDate(2024, 3, 1), QTime(10, 15, 30, 250));
    b.endTime = b.startTime.addMSecs(durationMicroseconds / 1000);
    b.durationMicroseconds = durationMicroseconds;
    return b;
}

// The index of a trace column in fn_trace_gettable's rows.
constexpr std::size_t at(int columnId) {
    return static_cast<std::size_t>(columnId - 1);
}

} // namespace sqlstandin::trace::test
