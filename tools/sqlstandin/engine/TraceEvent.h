#pragma once
// What the server tells the trace about something that happened, as trace column values.
#include "engine/TraceColumns.h"

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <array>
#include <optional>

namespace sqlstandin::trace {

// An event with a value per trace column (index = column id; null where the event has none).
struct EventData {
    int eventClass = 0;
    std::array<QVariant, LastColumnId + 1> values;

    const QVariant& operator[](int column) const { return values[static_cast<std::size_t>(column)]; }
    QVariant& operator[](int column) { return values[static_cast<std::size_t>(column)]; }
};

// SQL:BatchCompleted: a client's batch has finished, successfully or not.
struct BatchCompleted {
    QString text; // the batch as the client sent it
    int spid = 0;
    int databaseId = 0; // the session's database when the batch ended
    QString databaseName;
    QString applicationName; // from the login
    QString loginName;
    QString hostName; // from the login; empty when the client sent none
    std::optional<int> clientProcessId;
    QString serverName;
    QDateTime startTime;
    QDateTime endTime;
    qint64 durationMicroseconds = 0;
    qint64 reads = 0;
    qint64 writes = 0;
    int cpuMilliseconds = 0;
    std::optional<qint64> rowCount; // rows the batch affected or returned
    // The Error column: 0 completed, 1 ended by an error, 2 aborted (attention).
    int outcome = 0;
};

EventData toEventData(const BatchCompleted& e);

} // namespace sqlstandin::trace
