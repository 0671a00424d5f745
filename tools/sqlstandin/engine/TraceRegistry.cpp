/*
 * Keeps the server's file traces in memory behind one mutex and writes matching events to their
 * .trc files. Each public method locks FMutex, first closes running traces whose stop time has
 * passed via expireLocked, then works on FTraces. A trace is set up by create, setEvent and
 * setFilter while stopped, and started with setStatus(1). From then on record filters, encodes and
 * appends events, rolling over or closing a trace whose file is full or failed. Methods ending in
 * Locked expect the caller to hold the mutex.
 */
#include "engine/TraceRegistry.h"

#include "SqlError.h"
#include "engine/TraceFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <deque>
#include <set>

namespace sqlstandin::trace {

namespace {

constexpr qint64 BytesPerMb = 1024 * 1024;
// Status of a trace whose file refused a write; it is closed once the event is dealt with.
constexpr int WriteFailed = -1;

// sys.traces shows times as text in this format; a missing time becomes NULL.
QVariant timeValue(const std::optional<QDateTime>& t) {
    return t ? QVariant(t->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))) : QVariant();
}

// Opens the file only if the path is absolute and the file does not exist yet, then writes and
// flushes the header. If the header cannot be written, the file is removed, so a failed create
// leaves no file behind.
std::unique_ptr<QFile> createTraceFile(const QString& path) {
    auto file = std::make_unique<QFile>(path);
    if (!QFileInfo(path).isAbsolute() || !file->open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return nullptr;
    const QByteArray header = fileHeader();
    if (file->write(header) != header.size() || !file->flush()) {
        file->close();
        QFile::remove(path);
        return nullptr;
    }
    return file;
}

} // namespace

struct TraceRegistry::Trace {
    int id = 0;
    int status = 0;
    TraceDefinition definition;
    std::unique_ptr<QFile> file;
    // rollOverLocked appends new names here and drops the oldest; sysTraces reports the last one.
    std::deque<QString> files; // this trace's files, oldest first; the last is being written
    // Bytes in the current file, starting after the 24-byte header; compared with the size limit
    // in record.
    qint64 filePosition = 0;
    // An event with an empty set is still collected, as a record carrying only its event class.
    std::map<int, std::set<int>> events; // event class -> collected columns
    std::vector<Filter> filters;
    std::optional<QDateTime> startTime;
    std::optional<QDateTime> lastEventTime;
    qint64 eventCount = 0;

    bool rollover() const { return (definition.options & option::FileRollover) != 0; }
};

// Every reading of the current time in the registry goes through this clock.
TraceRegistry::TraceRegistry(Clock clock) : FClock(std::move(clock)) {}

TraceRegistry::~TraceRegistry() = default;

// Checks run in this order. Unknown option bits, or blackbox combined with other options, give
// InvalidOptions. Blackbox or shutdown-on-error alone raise not-supported errors. An empty file
// name, a size under 1 MB, or a file count without rollover or below 2 give InvalidParameters.
CreateResult TraceRegistry::create(const TraceDefinition& d) {
    const int known = option::FileRollover | option::ShutdownOnError | option::ProduceBlackbox;
    if ((d.options & ~known) != 0 ||
        ((d.options & option::ProduceBlackbox) && d.options != option::ProduceBlackbox))
        return {rc::InvalidOptions, 0};
    if (d.options & option::ProduceBlackbox)
        throw err::notSupported(QStringLiteral("the TRACE_PRODUCE_BLACKBOX trace option"));
    if (d.options & option::ShutdownOnError)
        throw err::notSupported(QStringLiteral("the SHUTDOWN_ON_ERROR trace option"));
    if (d.file.isEmpty() || d.maxFileSizeMb < 1 ||
        (d.fileCount && (!(d.options & option::FileRollover) || *d.fileCount < 2)))
        return {rc::InvalidParameters, 0};

    std::lock_guard lock(FMutex);
    // Expiring first frees the ids of traces past their stop time, so the search below can reuse
    // them.
    expireLocked();
    // A stop time of now or earlier is refused.
    if (d.stopTime && *d.stopTime <= FClock())
        return {rc::InvalidStopTime, 0};
    // The ".trc" suffix is always added, so a @tracefile of "/data/run" is written to
    // "/data/run.trc".
    const QString path = d.file + QStringLiteral(".trc");
    auto file = createTraceFile(path);
    if (!file)
        return {rc::FileNotCreated, 0};

    // The id is the smallest positive number not in use. After trace 1 of traces 1 and 2 is
    // closed, the next create gets 1 again.
    int id = 1;
    while (FTraces.contains(id))
        ++id;
    auto t = std::make_unique<Trace>();
    t->id = id;
    t->definition = d;
    t->file = std::move(file);
    t->files.push_back(path);
    // The position starts just after the header that was written.
    t->filePosition = t->file->size();
    FTraces.emplace(id, std::move(t));
    return {rc::Ok, id};
}

int TraceRegistry::setEvent(int traceId, int eventId, std::optional<int> columnId, bool on) {
    std::lock_guard lock(FMutex);
    expireLocked();
    const auto it = FTraces.find(traceId);
    if (it == FTraces.end())
        return rc::InvalidTraceHandle;
    Trace& t = *it->second;
    // A running trace cannot be changed; it must first be stopped with status 0.
    if (t.status == 1)
        return rc::TraceRunning;
    if (!isKnownEvent(eventId))
        return rc::InvalidEvent;
    if (columnId && !findColumn(*columnId))
        return rc::InvalidColumn;
    // Turning off the event class column is refused, since every record stores the class.
    if (!on && columnId == col::EventClass)
        return rc::ColumnUsedInternally;
    if (on && !isRecordedEvent(eventId))
        throw err::notSupported(QStringLiteral("trace event %1").arg(eventId));

    // Without a column the whole event is switched. On keeps the event but clears any earlier
    // columns; off drops the event.
    if (!columnId) {
        if (on)
            t.events[eventId].clear();
        else
            t.events.erase(eventId);
    } else if (on) {
        t.events[eventId].insert(*columnId);
    } else if (const auto e = t.events.find(eventId); e != t.events.end()) {
        e->second.erase(*columnId);
    }
    return rc::Ok;
}

int TraceRegistry::setFilter(int traceId, std::optional<int> columnId, int logicalOperator,
                             int comparisonOperator, const QVariant& value) {
    std::lock_guard lock(FMutex);
    expireLocked();
    const auto it = FTraces.find(traceId);
    if (it == FTraces.end())
        return rc::InvalidTraceHandle;
    Trace& t = *it->second;
    if (t.status == 1)
        return rc::TraceRunning;
    // A NULL column clears every filter on the trace.
    if (!columnId) {
        t.filters.clear();
        return rc::Ok;
    }
    const ColumnInfo* column = findColumn(*columnId);
    if (!column)
        return rc::InvalidColumn;
    if (!column->filterable)
        return rc::ColumnNotFilterable;
    if (logicalOperator != 0 && logicalOperator != 1)
        return rc::InvalidLogicalOperator;
    if (comparisonOperator < 0 || comparisonOperator > static_cast<int>(Comparison::NotLike))
        return rc::InvalidComparison;
    const auto comparison = static_cast<Comparison>(comparisonOperator);
    if (!comparisonAllowed(column->kind, comparison, value.isNull()))
        return rc::InvalidComparison;
    // A column's filters are given one after the other; coming back to a column is refused.
    const bool seen = std::any_of(t.filters.begin(), t.filters.end(),
                                  [&](const Filter& f) { return f.column == *columnId; });
    // Example: after filters on columns 10, 10 and 11, another filter on 11 is accepted, but a
    // further one on 10 is refused.
    if (seen && t.filters.back().column != *columnId)
        return rc::UnknownError;
    t.filters.push_back(Filter{*columnId, logicalOperator == 1, comparison, value});
    return rc::Ok;
}

int TraceRegistry::setStatus(int traceId, int status) {
    std::lock_guard lock(FMutex);
    expireLocked();
    const auto it = FTraces.find(traceId);
    if (it == FTraces.end())
        return rc::InvalidTraceHandle;
    Trace& t = *it->second;
    // 0 stops the trace, 1 starts it, and 2 closes it.
    switch (status) {
    case 0:
        t.status = 0;
        return rc::Ok;
    case 1:
        // Starting a trace that is already running keeps its original start time.
        if (t.status != 1) {
            t.status = 1;
            t.startTime = FClock();
        }
        return rc::Ok;
    case 2:
        if (t.status == 1)
            return rc::UnknownError; // a trace is stopped before it is closed
        // Closing drops the trace and its QFile, which closes the file; the files themselves stay
        // on disk.
        closeLocked(traceId);
        return rc::Ok;
    default:
        return rc::InvalidStatus;
    }
}

// Every event gets a fresh sequence number, even when no trace collects it.
void TraceRegistry::record(EventData event) {
    std::lock_guard lock(FMutex);
    expireLocked();
    event[col::EventSequence] = QVariant(++FEventSequence);
    std::vector<int> full;
    for (auto& [id, trace] : FTraces) {
        Trace& t = *trace;
        const auto collected = t.events.find(event.eventClass);
        // Only running traces that collect this event class and whose filters pass get a record.
        if (t.status != 1 || collected == t.events.end() || !passesFilters(t.filters, event))
            continue;
        TraceRecord r;
        r.eventClass = event.eventClass;
        for (const int column : collected->second)
            if (column != col::EventClass && !event[column].isNull())
                r.values.emplace_back(column, event[column]);
        const QByteArray bytes = encodeRecord(r);
        // Example: the limit is 5 MB (5,242,880 bytes) and 5,242,800 bytes are written, so a
        // 100-byte record does not fit. A rollover trace moves to a new file; any other trace is
        // closed without writing the event.
        if (t.filePosition + bytes.size() > t.definition.maxFileSizeMb * BytesPerMb &&
            (!t.rollover() || !rollOverLocked(t))) {
            // Closing waits until the loop ends, because erasing from FTraces now would invalidate
            // the iteration.
            full.push_back(id);
            continue;
        }
        appendLocked(t, bytes);
        // A failed write leaves the status at WriteFailed, and the trace is closed along with the
        // full ones.
        if (t.status == WriteFailed)
            full.push_back(id);
    }
    for (const int id : full)
        closeLocked(id);
}

// Builds one row per trace with the sys.traces columns; values the registry does not track are
// constants or NULL.
ResultSet TraceRegistry::sysTraces() {
    ResultSet rs = resultWithColumns({{"id", "int"},
                                      {"status", "int"},
                                      {"path", "nvarchar(260)"},
                                      {"max_size", "bigint"},
                                      {"stop_time", "datetime"},
                                      {"max_files", "int"},
                                      {"is_rowset", "bit"},
                                      {"is_rollover", "bit"},
                                      {"is_shutdown", "bit"},
                                      {"is_default", "bit"},
                                      {"buffer_count", "int"},
                                      {"buffer_size", "int"},
                                      {"file_position", "bigint"},
                                      {"reader_spid", "int"},
                                      {"start_time", "datetime"},
                                      {"last_event_time", "datetime"},
                                      {"event_count", "bigint"},
                                      {"dropped_event_count", "int"}});
    std::lock_guard lock(FMutex);
    expireLocked();
    for (const auto& [id, trace] : FTraces) {
        const Trace& t = *trace;
        const auto& d = t.definition;
        rs.rows.push_back(Row{
            QVariant(qint64(id)),
            QVariant(qint64(t.status)),
            QVariant(t.files.back()),
            QVariant(d.maxFileSizeMb),
            timeValue(d.stopTime),
            d.fileCount ? QVariant(qint64(*d.fileCount)) : QVariant(),
            QVariant(qint64(0)),
            QVariant(qint64(t.rollover() ? 1 : 0)),
            QVariant(qint64(0)),
            QVariant(qint64(0)),
            // Events go straight to the file, unbuffered; fixed figures stand in for SQL Server's buffers.
            QVariant(qint64(2)),
            QVariant(qint64(1024)),
            QVariant(t.filePosition),
            QVariant(),
            timeValue(t.startTime),
            timeValue(t.lastEventTime),
            QVariant(t.eventCount),
            QVariant(),
        });
    }
    return rs;
}

// Only running traces expire; a stopped trace past its stop time is kept. Ids are collected first
// so that closing does not disturb the loop.
void TraceRegistry::expireLocked() {
    const QDateTime now = FClock();
    std::vector<int> expired;
    for (const auto& [id, t] : FTraces)
        if (t->status == 1 && t->definition.stopTime && *t->definition.stopTime <= now)
            expired.push_back(id);
    for (const int id : expired)
        closeLocked(id);
}

// Erasing destroys the Trace together with its QFile.
void TraceRegistry::closeLocked(int traceId) {
    FTraces.erase(traceId);
}

// On a short write or failed flush, the position, count and last event time stay unchanged. The
// status marks the failure for record to act on.
void TraceRegistry::appendLocked(Trace& t, const QByteArray& record) {
    if (t.file->write(record) != record.size() || !t.file->flush()) {
        t.status = WriteFailed;
        return;
    }
    t.filePosition += record.size();
    ++t.eventCount;
    t.lastEventTime = FClock();
}

bool TraceRegistry::rollOverLocked(Trace& t) {
    // Named from the current file, so "run_1.trc" follows "run.trc".
    const QString next = nextRolloverFile(t.files.back());
    if (t.definition.fileCount)
        while (!t.files.empty() && static_cast<int>(t.files.size()) >= *t.definition.fileCount) {
            QFile::remove(t.files.front());
            t.files.pop_front();
        }
    auto file = createTraceFile(next);
    if (!file)
        return false;
    // Replacing the pointer closes the previous file.
    t.file = std::move(file);
    t.files.push_back(next);
    t.filePosition = t.file->size();
    return true;
}

// The single registry for the process, created on first use; the procedures, batch completion and
// sys.traces all go through it.
TraceRegistry& serverTraces() {
    static TraceRegistry registry;
    return registry;
}

// Converts a finished batch into event data and offers it to every trace through record.
void recordBatchCompleted(const BatchCompleted& batch) {
    serverTraces().record(toEventData(batch));
}

ResultSet sysTracesRows() {
    return serverTraces().sysTraces();
}

} // namespace sqlstandin::trace
