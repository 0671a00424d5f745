#include "engine/TraceColumns.h"

#include <array>
#include <utility>

namespace sqlstandin::trace {

namespace {

using K = ValueKind;

// In column id order; the types are those fn_trace_gettable gives its result columns.
constexpr std::array<ColumnInfo, LastColumnId> Columns{{
    {1, "TextData", "ntext", K::Text, true},
    {2, "BinaryData", "image", K::Binary, true},
    {3, "DatabaseID", "int", K::Int, true},
    {4, "TransactionID", "bigint", K::BigInt, true},
    {5, "LineNumber", "int", K::Int, true},
    {6, "NTUserName", "nvarchar(256)", K::Text, true},
    {7, "NTDomainName", "nvarchar(256)", K::Text, true},
    {8, "HostName", "nvarchar(256)", K::Text, true},
    {9, "ClientProcessID", "int", K::Int, true},
    {10, "ApplicationName", "nvarchar(256)", K::Text, true},
    {11, "LoginName", "nvarchar(256)", K::Text, true},
    {12, "SPID", "int", K::Int, true},
    {13, "Duration", "bigint", K::BigInt, true},
    {14, "StartTime", "datetime", K::DateTime, true},
    {15, "EndTime", "datetime", K::DateTime, true},
    {16, "Reads", "bigint", K::BigInt, true},
    {17, "Writes", "bigint", K::BigInt, true},
    {18, "CPU", "int", K::Int, true},
    {19, "Permissions", "bigint", K::BigInt, true},
    {20, "Severity", "int", K::Int, true},
    {21, "EventSubClass", "int", K::Int, true},
    {22, "ObjectID", "int", K::Int, true},
    {23, "Success", "int", K::Int, true},
    {24, "IndexID", "int", K::Int, true},
    {25, "IntegerData", "int", K::Int, true},
    {26, "ServerName", "nvarchar(256)", K::Text, false},
    {27, "EventClass", "int", K::Int, false},
    {28, "ObjectType", "int", K::Int, true},
    {29, "NestLevel", "int", K::Int, true},
    {30, "State", "int", K::Int, true},
    {31, "Error", "int", K::Int, true},
    {32, "Mode", "int", K::Int, true},
    {33, "Handle", "int", K::Int, true},
    {34, "ObjectName", "nvarchar(256)", K::Text, true},
    {35, "DatabaseName", "nvarchar(256)", K::Text, true},
    {36, "FileName", "nvarchar(256)", K::Text, true},
    {37, "OwnerName", "nvarchar(256)", K::Text, true},
    {38, "RoleName", "nvarchar(256)", K::Text, true},
    {39, "TargetUserName", "nvarchar(256)", K::Text, true},
    {40, "DBUserName", "nvarchar(256)", K::Text, true},
    {41, "LoginSid", "image", K::Binary, true},
    {42, "TargetLoginName", "nvarchar(256)", K::Text, true},
    {43, "TargetLoginSid", "image", K::Binary, true},
    {44, "ColumnPermissions", "int", K::Int, true},
    {45, "LinkedServerName", "nvarchar(256)", K::Text, true},
    {46, "ProviderName", "nvarchar(256)", K::Text, true},
    {47, "MethodName", "nvarchar(256)", K::Text, true},
    {48, "RowCounts", "bigint", K::BigInt, true},
    {49, "RequestID", "int", K::Int, true},
    {50, "XactSequence", "bigint", K::BigInt, true},
    {51, "EventSequence", "bigint", K::BigInt, false},
    {52, "BigintData1", "bigint", K::BigInt, true},
    {53, "BigintData2", "bigint", K::BigInt, true},
    {54, "GUID", "uniqueidentifier", K::Guid, true},
    {55, "IntegerData2", "int", K::Int, true},
    {56, "ObjectID2", "bigint", K::BigInt, true},
    {57, "Type", "int", K::Int, true},
    {58, "OwnerID", "int", K::Int, true},
    {59, "ParentName", "nvarchar(256)", K::Text, true},
    {60, "IsSystem", "int", K::Int, true},
    {61, "Offset", "int", K::Int, true},
    {62, "SourceDatabaseID", "int", K::Int, true},
    {63, "SqlHandle", "image", K::Binary, true},
    {64, "SessionLoginName", "nvarchar(256)", K::Text, true},
    {65, "PlanHandle", "image", K::Binary, true},
    {66, "GroupID", "int", K::Int, true},
}};

// Event classes SQL Server assigns; the gaps are its reserved numbers.
constexpr std::array<std::pair<int, int>, 17> KnownEventRanges{{
    {10, 28},
    {33, 38},
    {40, 47},
    {50, 55},
    {58, 61},
    {67, 98},
    {100, 100},
    {102, 143},
    {146, 146},
    {148, 150},
    {152, 153},
    {155, 173},
    {175, 178},
    {180, 196},
    {198, 202},
    {212, 218},
    {235, 235},
}};

} // namespace

std::span<const ColumnInfo> allColumns() {
    return Columns;
}

const ColumnInfo* findColumn(int id) {
    if (id < FirstColumnId || id > LastColumnId)
        return nullptr;
    return &Columns[static_cast<std::size_t>(id - 1)];
}

bool isKnownEvent(int eventId) {
    for (const auto& [first, last] : KnownEventRanges)
        if (eventId >= first && eventId <= last)
            return true;
    return false;
}

bool isRecordedEvent(int eventId) {
    return eventId == event::SqlBatchCompleted;
}

} // namespace sqlstandin::trace
