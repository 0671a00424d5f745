#pragma once
// The server's traces (sp_trace_create and friends, sys.traces) and their recording.
//
// The stand-in behaves as a server whose 'default trace enabled' option is 0: there is no default
// trace, user traces get the lowest free id from 1 up, and sys.traces lists only them.
//
// Every operation is safe to call from any session thread. A trace writes each event to its file
// at once (see TraceFile.h), so fn_trace_gettable sees it immediately. A trace that reaches its
// stop time, or its maximum file size without the rollover option, is stopped and closed as SQL
// Server closes it; its file stays.
#include "ResultSet.h"
#include "engine/TraceEvent.h"
#include "engine/TraceFilter.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace sqlstandin::trace {

// The sp_trace_* return codes.
namespace rc {
constexpr int Ok = 0;
constexpr int UnknownError = 1;
constexpr int TraceRunning = 2;
constexpr int InvalidEvent = 3;
constexpr int InvalidColumn = 4;
constexpr int ColumnNotFilterable = 5;
constexpr int InvalidComparison = 6;
constexpr int InvalidLogicalOperator = 7;
constexpr int InvalidStatus = 8;
constexpr int InvalidTraceHandle = 9;
constexpr int InvalidOptions = 10;
constexpr int ColumnUsedInternally = 11;
constexpr int FileNotCreated = 12;
constexpr int InvalidStopTime = 14;
constexpr int InvalidParameters = 15;
} // namespace rc

namespace option {
constexpr int FileRollover = 2;
constexpr int ShutdownOnError = 4;
constexpr int ProduceBlackbox = 8;
} // namespace option

struct TraceDefinition {
    int options = 0;
    QString file; // as given: ".trc" is appended
    qint64 maxFileSizeMb = 5;
    std::optional<QDateTime> stopTime;
    std::optional<int> fileCount;
};

struct CreateResult {
    int returnCode = rc::Ok;
    int traceId = 0;
};

class TraceRegistry {
public:
    using Clock = std::function<QDateTime()>;
    explicit TraceRegistry(Clock clock = &QDateTime::currentDateTime);
    ~TraceRegistry();
    TraceRegistry(const TraceRegistry&) = delete;
    TraceRegistry& operator=(const TraceRegistry&) = delete;

    // The return codes of sp_trace_create, sp_trace_setevent, sp_trace_setfilter and
    // sp_trace_setstatus. An option or event SQL Server has but the stand-in does not produce is
    // refused with a SqlError.
    CreateResult create(const TraceDefinition& definition);
    int setEvent(int traceId, int eventId, std::optional<int> columnId, bool on);
    int setFilter(int traceId, std::optional<int> columnId, int logicalOperator, int comparisonOperator,
                  const QVariant& value);
    int setStatus(int traceId, int status);

    // Appends the event to every running trace that collects its class and whose filters pass.
    void record(EventData event);

    // sys.traces, ordered by id.
    ResultSet sysTraces();

private:
    struct Trace;
    void expireLocked();
    void closeLocked(int traceId);
    void appendLocked(Trace& trace, const QByteArray& record);
    bool rollOverLocked(Trace& trace);

    Clock FClock;
    std::mutex FMutex;
    std::map<int, std::unique_ptr<Trace>> FTraces;
    qint64 FEventSequence = 0;
};

// The server-wide registry the procedures and sessions use.
TraceRegistry& serverTraces();

// What a session calls after every batch it ran (successful or not).
void recordBatchCompleted(const BatchCompleted& batch);

// The rows of sys.traces.
ResultSet sysTracesRows();

} // namespace sqlstandin::trace
