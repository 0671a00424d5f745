#pragma once
// The trace data columns (sp_trace_setevent's @columnid 1..66, fn_trace_gettable's result columns in
// the same order) and the event classes sp_trace_setevent knows.
#include <QString>
#include <optional>
#include <span>

namespace sqlstandin::trace {

// How a column's value is held in a recorded event and in the trace file.
enum class ValueKind { Int, BigInt, Text, DateTime, Binary, Guid };

struct ColumnInfo {
    int id;
    const char* name;         // "TextData"
    const char* declaredType; // as fn_trace_gettable declares it: "ntext", "int", "nvarchar(256)"...
    ValueKind kind;
    bool filterable;
};

constexpr int FirstColumnId = 1;
constexpr int LastColumnId = 66;

// Column ids that matter to the recorder.
namespace col {
constexpr int TextData = 1;
constexpr int BinaryData = 2;
constexpr int DatabaseID = 3;
constexpr int NTUserName = 6;
constexpr int HostName = 8;
constexpr int ClientProcessID = 9;
constexpr int ApplicationName = 10;
constexpr int LoginName = 11;
constexpr int SPID = 12;
constexpr int Duration = 13;
constexpr int StartTime = 14;
constexpr int EndTime = 15;
constexpr int Reads = 16;
constexpr int Writes = 17;
constexpr int CPU = 18;
constexpr int ServerName = 26;
constexpr int EventClass = 27;
constexpr int Error = 31;
constexpr int DatabaseName = 35;
constexpr int RowCounts = 48;
constexpr int RequestID = 49;
constexpr int EventSequence = 51;
constexpr int IsSystem = 60;
constexpr int SessionLoginName = 64;
} // namespace col

namespace event {
constexpr int SqlBatchCompleted = 12;
}

// All columns, ordered by id (index = id - 1).
std::span<const ColumnInfo> allColumns();
// The column of this id, or nullptr when the id is not a trace column.
const ColumnInfo* findColumn(int id);

// True when SQL Server knows the event class (reserved and unassigned numbers are not events).
bool isKnownEvent(int eventId);
// True when the stand-in produces the event (the others are refused rather than never firing).
bool isRecordedEvent(int eventId);

} // namespace sqlstandin::trace
