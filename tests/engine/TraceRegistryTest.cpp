// The trace registry: sp_trace_* return codes, recording batches through events, columns and
// filters, the file limits and sys.traces.
#include "engine/TraceRegistry.h"
#include "SqlError.h"
#include "TestSupport.h"
#include "TraceTestSupport.h"
#include "engine/TraceTable.h"

#include <QFile>
#include <QSet>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

using namespace sqlstandin;
using namespace sqlstandin::trace;
using sqlstandin::trace::test::at;
using sqlstandin::trace::test::batch;

namespace {

// Fixture giving each test a fresh temporary folder and a registry whose clock is the lambda over
// FNow; the lambda reads FNow on every call, so a test moves time just by assigning FNow, as the
// stop-time and sys.traces tests do.
class TraceRegistryTest : public ::testing::Test {
protected:
    // Path inside the temporary folder with no extension; the registry appends ".trc" itself, so
    // readers of the file must add it, as table() does.
    QString base(const QString& name = QStringLiteral("audit")) const { return FFolder.file(name); }

    // Only the file is set; every other field keeps the TraceDefinition defaults, which is why
    // sys.traces later reports max_size 5 for a trace built from this.
    TraceDefinition definition(const QString& name = QStringLiteral("audit")) const {
        TraceDefinition d;
        d.file = base(name);
        return d;
    }

    // A stopped trace collecting SQL:BatchCompleted with the given columns.
    int batchTrace(const TraceDefinition& d, std::initializer_list<int> columns) {
        // EXPECT rather than ASSERT because the helper returns a value; a failed create still
        // hands back r.traceId and the later checks then fail on their own.
        const CreateResult r = FTraces.create(d);
        EXPECT_EQ(r.returnCode, rc::Ok);
        for (const int c : columns)
            EXPECT_EQ(FTraces.setEvent(r.traceId, event::SqlBatchCompleted, c, true), rc::Ok);
        return r.traceId;
    }

    // TextData and Duration are the two columns the filter and recording tests read back.
    int batchTrace(std::initializer_list<int> columns = {col::TextData, col::Duration}) {
        return batchTrace(definition(), columns);
    }

    // std::nullopt leaves the number of files to read unbounded, so a rollover trace is followed
    // into its numbered files; the rollover test passes 1 to read the named file alone.
    ResultSet table(const QString& name = QStringLiteral("audit")) const {
        return readTraceTable(base(name) + QStringLiteral(".trc"), std::nullopt);
    }

    // Finds the row by id in column 0, then the column by name; a miss yields a non-null marker
    // string, so both value checks and isNull checks fail visibly instead of passing on an empty
    // QVariant.
    QVariant sysTracesValue(int traceId, const char* column) {
        const ResultSet rs = FTraces.sysTraces();
        for (const Row& row : rs.rows)
            if (row[0].toInt() == traceId)
                for (std::size_t c = 0; c < rs.columns.size(); ++c)
                    if (rs.columns[c].name == QLatin1String(column))
                        return row[c];
        return QStringLiteral("<no such trace or column>");
    }

    // Closed traces drop out of sys.traces, so this tells closing (status 2, full file, stop time)
    // apart from merely stopping.
    bool listed(int traceId) {
        const ResultSet rs = FTraces.sysTraces();
        return std::any_of(rs.rows.begin(), rs.rows.end(),
                           [&](const Row& r) { return r[0].toInt() == traceId; });
    }

    orvo::test::TempFolder FFolder;
    QDateTime FNow{QDate(2024, 3, 1), QTime(10, 0)};
    TraceRegistry FTraces{[this] { return FNow; }};
};

// Each case maps one bad field to its return code: 12 for the file, 10 for options, 15 for sizes
// and counts, 14 for the stop time.
TEST_F(TraceRegistryTest, CreateReturnsTheDocumentedCodes) {
    // Pre-creating taken.trc gives the "file exists" case a real clash; the last check proves
    // create leaves that file's content untouched.
    orvo::test::writeFile(base(QStringLiteral("taken")) + QStringLiteral(".trc"), "someone's file");
    struct Case {
        const char* what;
        std::function<void(TraceDefinition&)> change;
        int expected;
    };
    // The stop time must lie strictly after the clock, so a stop time equal to FNow is refused
    // too. The "valid with rollover" case appends "2" to the name because the "valid" case just
    // before it already created audit.trc, which would otherwise give 12.
    const std::vector<Case> cases{
        {"folder missing", [&](TraceDefinition& d) { d.file = base(QStringLiteral("no/such/dir/t")); }, 12},
        {"file exists", [&](TraceDefinition& d) { d.file = base(QStringLiteral("taken")); }, 12},
        {"relative path", [](TraceDefinition& d) { d.file = QStringLiteral("relative"); }, 12},
        {"rowset option", [](TraceDefinition& d) { d.options = 1; }, 10},
        {"unknown option bit", [](TraceDefinition& d) { d.options = 16; }, 10},
        {"blackbox with rollover", [](TraceDefinition& d) { d.options = 8 | 2; }, 10},
        {"file count without rollover", [](TraceDefinition& d) { d.fileCount = 3; }, 15},
        {"file count of one", [](TraceDefinition& d) { d.options = 2, d.fileCount = 1; }, 15},
        {"no file", [](TraceDefinition& d) { d.file.clear(); }, 15},
        {"max size zero", [](TraceDefinition& d) { d.maxFileSizeMb = 0; }, 15},
        {"stop time passed", [&](TraceDefinition& d) { d.stopTime = FNow.addSecs(-1); }, 14},
        {"stop time now", [&](TraceDefinition& d) { d.stopTime = FNow; }, 14},
        {"valid", [](TraceDefinition&) {}, 0},
        {"valid with rollover",
         [](TraceDefinition& d) { d.file += QStringLiteral("2"), d.options = 2, d.fileCount = 2; }, 0},
    };
    // A fresh definition per case keeps one case's change from leaking into the next; the comma
    // operator in some lambdas sets two fields in one statement.
    for (const Case& c : cases) {
        TraceDefinition d = definition();
        c.change(d);
        EXPECT_EQ(FTraces.create(d).returnCode, c.expected) << c.what;
    }
    EXPECT_EQ(orvo::test::readFile(base(QStringLiteral("taken")) + QStringLiteral(".trc")), "someone's file");
}

// The ".trc" suffix is appended even when the name already ends in it, giving given.trc.trc. The
// file is created at create time, empty, and the new trace starts stopped (status 0).
TEST_F(TraceRegistryTest, CreatedTraceIsStoppedWithTrcAppendedAndTheFileMade) {
    TraceDefinition d = definition(QStringLiteral("given.trc"));
    const CreateResult r = FTraces.create(d);
    ASSERT_EQ(r.returnCode, rc::Ok);
    EXPECT_EQ(sysTracesValue(r.traceId, "status").toInt(), 0);
    EXPECT_EQ(sysTracesValue(r.traceId, "path").toString(), base(QStringLiteral("given.trc.trc")));
    EXPECT_TRUE(QFile::exists(base(QStringLiteral("given.trc.trc"))));
    EXPECT_EQ(table(QStringLiteral("given.trc")).rows.size(), 0u);
}

// Options 4 and 8 pass the return-code checks but are refused with SqlError 40000. By contrast, 8
// together with 2 is refused earlier with code 10, as the create test shows. Either way no file
// may be left behind.
TEST_F(TraceRegistryTest, OptionsTheStandInCannotHonourAreRefused) {
    for (const int options : {4, 4 | 2, 8}) {
        TraceDefinition d = definition(QStringLiteral("opt%1").arg(options));
        d.options = options;
        try {
            FTraces.create(d);
            ADD_FAILURE() << "options " << options << " accepted";
        } catch (const SqlError& e) {
            EXPECT_EQ(e.message().number, 40000) << options;
        }
        EXPECT_FALSE(QFile::exists(d.file + QStringLiteral(".trc"))) << options;
    }
}

// Closing trace 1 with status 2 frees its id, and the next create takes the lowest free id, 1,
// rather than 3.
TEST_F(TraceRegistryTest, TraceIdsStartAtOneAndFreedIdsAreReused) {
    const int first = FTraces.create(definition(QStringLiteral("a"))).traceId;
    const int second = FTraces.create(definition(QStringLiteral("b"))).traceId;
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    ASSERT_EQ(FTraces.setStatus(first, 2), rc::Ok);
    EXPECT_EQ(FTraces.create(definition(QStringLiteral("c"))).traceId, 1);
}

// Event 12 and columns 1 to 66 are accepted here; 0 and 67 fall outside that range. EventClass can
// never be switched off. Switching a column off for event 10 returns Ok, even though switching
// event 10 on is refused in the next test. Any change to a running trace gives TraceRunning.
TEST_F(TraceRegistryTest, SetEventReturnsTheDocumentedCodes) {
    const int id = batchTrace({});
    EXPECT_EQ(FTraces.setEvent(id + 100, 12, 1, true), rc::InvalidTraceHandle);
    EXPECT_EQ(FTraces.setEvent(id, 5, 1, true), rc::InvalidEvent);   // reserved
    EXPECT_EQ(FTraces.setEvent(id, 30, 1, true), rc::InvalidEvent);  // reserved
    EXPECT_EQ(FTraces.setEvent(id, 400, 1, true), rc::InvalidEvent); // beyond the last
    EXPECT_EQ(FTraces.setEvent(id, 12, 0, true), rc::InvalidColumn);
    EXPECT_EQ(FTraces.setEvent(id, 12, 67, true), rc::InvalidColumn);
    EXPECT_EQ(FTraces.setEvent(id, 12, col::EventClass, false), rc::ColumnUsedInternally);
    EXPECT_EQ(FTraces.setEvent(id, 12, col::TextData, true), rc::Ok);
    EXPECT_EQ(FTraces.setEvent(id, 10, col::TextData, false), rc::Ok);
    ASSERT_EQ(FTraces.setStatus(id, 1), rc::Ok);
    EXPECT_EQ(FTraces.setEvent(id, 12, col::SPID, true), rc::TraceRunning);
}

// These events fail through a thrown SqlError 40000 rather than a return code, so the loop treats
// a normal return as the failure.
TEST_F(TraceRegistryTest, EventsTheStandInDoesNotProduceAreRefused) {
    const int id = batchTrace({});
    for (const int event : {10, 13, 14, 41}) {
        try {
            FTraces.setEvent(id, event, col::TextData, true);
            ADD_FAILURE() << "event " << event << " accepted";
        } catch (const SqlError& e) {
            EXPECT_EQ(e.message().number, 40000);
        }
    }
}

// Comparison codes run from 0 to 7, and the logical operator is 0 (AND) or 1 (OR). Code 4 with
// 10000 keeps durations of 10000 and above, as the recording test shows. LIKE (6) and NOT LIKE (7)
// apply only to text, > (2) only to numbers. A NULL value is allowed only with = and <> (0 and 1).
TEST_F(TraceRegistryTest, SetFilterReturnsTheDocumentedCodes) {
    const int id = batchTrace();
    const QVariant app(QStringLiteral("Orvo%"));
    const QVariant duration(qint64(1000));
    EXPECT_EQ(FTraces.setFilter(id + 100, col::Duration, 0, 4, duration), rc::InvalidTraceHandle);
    EXPECT_EQ(FTraces.setFilter(id, 67, 0, 0, duration), rc::InvalidColumn);
    EXPECT_EQ(FTraces.setFilter(id, col::EventClass, 0, 0, duration), rc::ColumnNotFilterable);
    EXPECT_EQ(FTraces.setFilter(id, col::ServerName, 0, 6, app), rc::ColumnNotFilterable);
    EXPECT_EQ(FTraces.setFilter(id, col::Duration, 2, 4, duration), rc::InvalidLogicalOperator);
    EXPECT_EQ(FTraces.setFilter(id, col::Duration, 0, 8, duration), rc::InvalidComparison);
    EXPECT_EQ(FTraces.setFilter(id, col::Duration, 0, -1, duration), rc::InvalidComparison);
    EXPECT_EQ(FTraces.setFilter(id, col::Duration, 0, 6, duration),
              rc::InvalidComparison); // LIKE on a number
    EXPECT_EQ(FTraces.setFilter(id, col::ApplicationName, 0, 2, app), rc::InvalidComparison); // > on text
    EXPECT_EQ(FTraces.setFilter(id, col::ApplicationName, 0, 6, QVariant()),
              rc::InvalidComparison); // LIKE NULL
    EXPECT_EQ(FTraces.setFilter(id, col::ApplicationName, 0, 1, QVariant()), rc::Ok);
    EXPECT_EQ(FTraces.setFilter(id, col::ApplicationName, 0, 6, app), rc::Ok);
    EXPECT_EQ(FTraces.setFilter(id, col::Duration, 0, 4, duration), rc::Ok);
    // Once filters have moved on from ApplicationName to Duration, adding another ApplicationName
    // filter is refused. Clearing all filters with std::nullopt makes the same call succeed.
    EXPECT_EQ(FTraces.setFilter(id, col::ApplicationName, 0, 7, app), rc::UnknownError); // back to a column
    EXPECT_EQ(FTraces.setFilter(id, std::nullopt, 0, 0, QVariant()), rc::Ok);            // clears them all
    EXPECT_EQ(FTraces.setFilter(id, col::ApplicationName, 0, 7, app), rc::Ok);
    ASSERT_EQ(FTraces.setStatus(id, 1), rc::Ok);
    EXPECT_EQ(FTraces.setFilter(id, col::Duration, 0, 4, duration), rc::TraceRunning);
}

// Status 0 stops, 1 starts and 2 closes; asking for the state the trace already has returns Ok. A
// running trace must be stopped before it can be closed, and the refused close leaves it listed.
TEST_F(TraceRegistryTest, SetStatusReturnsTheDocumentedCodes) {
    const int id = batchTrace();
    EXPECT_EQ(FTraces.setStatus(id + 100, 1), rc::InvalidTraceHandle);
    EXPECT_EQ(FTraces.setStatus(id, 3), rc::InvalidStatus);
    EXPECT_EQ(FTraces.setStatus(id, -1), rc::InvalidStatus);
    EXPECT_EQ(FTraces.setStatus(id, 0), rc::Ok); // already stopped
    EXPECT_EQ(FTraces.setStatus(id, 1), rc::Ok);
    EXPECT_EQ(FTraces.setStatus(id, 1), rc::Ok); // already running
    EXPECT_EQ(sysTracesValue(id, "status").toInt(), 1);
    EXPECT_EQ(FTraces.setStatus(id, 2), rc::UnknownError); // running: stop it first
    EXPECT_TRUE(listed(id));
    EXPECT_EQ(FTraces.setStatus(id, 0), rc::Ok);
    EXPECT_EQ(sysTracesValue(id, "status").toInt(), 0);
}

// With the >= 10000 filter, the 9999 and 0 microsecond batches are dropped. The file is read while
// the trace still runs, so each accepted batch must already be in the file. event_count counts
// only written rows: 2 of the 4.
TEST_F(TraceRegistryTest, StartedTraceRecordsOnlyBatchesPassingTheDurationFilter) {
    const int id = batchTrace();
    ASSERT_EQ(FTraces.setFilter(id, col::Duration, 0, 4, QVariant(qint64(10000))), rc::Ok);
    ASSERT_EQ(FTraces.setStatus(id, 1), rc::Ok);
    FTraces.record(toEventData(batch(QStringLiteral("SELECT 1"), 9999)));
    FTraces.record(toEventData(batch(QStringLiteral("SELECT 2"), 10000)));
    FTraces.record(toEventData(batch(QStringLiteral("SELECT 3"), 250000)));
    FTraces.record(toEventData(batch(QStringLiteral("SELECT 4"), 0)));

    const ResultSet rs = table(); // read while the trace is still running
    ASSERT_EQ(rs.rows.size(), 2u);
    EXPECT_EQ(rs.rows[0][at(col::TextData)].toString(), QStringLiteral("SELECT 2"));
    EXPECT_EQ(rs.rows[0][at(col::Duration)].toLongLong(), 10000);
    EXPECT_EQ(rs.rows[1][at(col::TextData)].toString(), QStringLiteral("SELECT 3"));
    EXPECT_EQ(rs.rows[1][at(col::Duration)].toLongLong(), 250000);
    EXPECT_EQ(sysTracesValue(id, "event_count").toLongLong(), 2);
}

// Trace "none" runs but has no event set, so it collects nothing. The first batch arrives before
// "audit" is started and the second after it is stopped again, so neither file gets a row.
TEST_F(TraceRegistryTest, StoppedOrUncollectingTracesRecordNothing) {
    const int stopped = batchTrace();
    const int otherEvent = FTraces.create(definition(QStringLiteral("none"))).traceId;
    ASSERT_EQ(FTraces.setStatus(otherEvent, 1), rc::Ok);
    FTraces.record(toEventData(batch(QStringLiteral("SELECT 1"))));
    ASSERT_EQ(FTraces.setStatus(stopped, 1), rc::Ok);
    ASSERT_EQ(FTraces.setStatus(stopped, 0), rc::Ok);
    FTraces.record(toEventData(batch(QStringLiteral("SELECT 2"))));

    EXPECT_EQ(table().rows.size(), 0u);
    EXPECT_EQ(table(QStringLiteral("none")).rows.size(), 0u);
    EXPECT_EQ(sysTracesValue(stopped, "event_count").toLongLong(), 0);
}

// Stopping and starting again keeps the same file and appends to it, so "second" lands at row 1
// after "first".
TEST_F(TraceRegistryTest, RestartedTraceAppendsToItsFile) {
    const int id = batchTrace();
    ASSERT_EQ(FTraces.setStatus(id, 1), rc::Ok);
    FTraces.record(toEventData(batch(QStringLiteral("first"))));
    ASSERT_EQ(FTraces.setStatus(id, 0), rc::Ok);
    ASSERT_EQ(FTraces.setStatus(id, 1), rc::Ok);
    FTraces.record(toEventData(batch(QStringLiteral("second"))));
    const ResultSet rs = table();
    ASSERT_EQ(rs.rows.size(), 2u);
    EXPECT_EQ(rs.rows[1][at(col::TextData)].toString(), QStringLiteral("second"));
}

// at(c) is the row index c - 1. EventClass is filled although it was never chosen. BinaryData was
// chosen but the batch carries none, so it stays null like the columns that were not chosen.
// StartTime is read back as text with milliseconds.
TEST_F(TraceRegistryTest, OnlyTheChosenColumnsAreRecordedAndEventClassAlways) {
    const int id = batchTrace({col::TextData, col::SPID, col::DatabaseName, col::StartTime, col::BinaryData});
    ASSERT_EQ(FTraces.setStatus(id, 1), rc::Ok);
    FTraces.record(toEventData(batch(QStringLiteral("SELECT 1"), 1234)));

    const ResultSet rs = table();
    ASSERT_EQ(rs.rows.size(), 1u);
    const Row& row = rs.rows[0];
    EXPECT_EQ(row[at(col::TextData)].toString(), QStringLiteral("SELECT 1"));
    EXPECT_EQ(row[at(col::SPID)].toInt(), 53);
    EXPECT_EQ(row[at(col::DatabaseName)].toString(), QStringLiteral("OrvoShop"));
    EXPECT_EQ(row[at(col::StartTime)].toString(), QStringLiteral("2024-03-01 10:15:30.250"));
    EXPECT_EQ(row[at(col::EventClass)].toInt(), event::SqlBatchCompleted);
    for (const int absent :
         {col::BinaryData, col::Duration, col::ApplicationName, col::DatabaseID, col::EndTime})
        EXPECT_TRUE(row[at(absent)].isNull()) << absent;
}

// Filters on one column combine through their AND/OR flag, while different columns must each pass:
// LoginName is "sa", so the "backoffice" filter excludes the batch. IS NULL and IS NOT NULL are
// written as = and <> with a null value. A filter on a column the event does not carry never
// excludes it.
TEST_F(TraceRegistryTest, TextFiltersCompareAsTheDefaultCollationDoes) {
    struct Case {
        const char* what;
        std::vector<Filter> filters;
        bool recorded;
    };
    // Builds an ApplicationName filter from a raw comparison code; a null pointer becomes a null
    // QVariant, which is how the NULL cases are written.
    const auto app = [](int comparison, const char* value, bool orOperator = false) {
        return Filter{col::ApplicationName, orOperator, static_cast<Comparison>(comparison),
                      value ? QVariant(QString::fromUtf8(value)) : QVariant()};
    };
    // The batch's application is "Orvo Back Office", its login "sa".
    const std::vector<Case> cases{
        {"LIKE ignores case", {app(6, "orvo%")}, true},
        {"LIKE no match", {app(6, "Till%")}, false},
        {"LIKE with _ and a set", {app(6, "Orv_ [a-c]ack%")}, true},
        {"LIKE with a negated set", {app(6, "Orvo [^b]ack%")}, false},
        {"NOT LIKE excludes", {app(7, "%Office")}, false},
        {"NOT LIKE keeps", {app(7, "SQL Profiler%")}, true},
        {"= ignores case and trailing blanks", {app(0, "ORVO BACK OFFICE  ")}, true},
        {"<> same value", {app(1, "orvo back office")}, false},
        {"OR of two LIKEs", {app(6, "Till%"), app(6, "Orvo%", true)}, true},
        {"AND of two NOT LIKEs", {app(7, "Till%"), app(7, "%Back%")}, false},
        {"IS NULL on a value", {app(0, nullptr)}, false},
        {"IS NOT NULL on a value", {app(1, nullptr)}, true},
        {"other column must pass too",
         {app(6, "Orvo%"), Filter{col::LoginName, false, Comparison::Equal, QStringLiteral("backoffice")}},
         false},
        {"a column the event lacks does not exclude it",
         {Filter{col::NTUserName, false, Comparison::Like, QStringLiteral("x%")}},
         true},
        {"= NULL on a column the event lacks",
         {Filter{col::NTUserName, false, Comparison::Equal, QVariant()}},
         true},
    };
    // Each case gets its own trace and file (text0, text1, …) because create refuses a name whose
    // file already exists.
    int n = 0;
    for (const Case& c : cases) {
        const QString name = QStringLiteral("text%1").arg(n++);
        const int id = batchTrace(definition(name), {col::TextData});
        // Filters go through setFilter with their integer codes, so they take the same validation
        // path as the procedure call.
        for (const Filter& f : c.filters)
            ASSERT_EQ(FTraces.setFilter(id, f.column, f.orOperator ? 1 : 0, static_cast<int>(f.comparison),
                                        f.value),
                      rc::Ok)
                << c.what;
        ASSERT_EQ(FTraces.setStatus(id, 1), rc::Ok);
        FTraces.record(toEventData(batch(QStringLiteral("SELECT 1"))));
        ASSERT_EQ(FTraces.setStatus(id, 0), rc::Ok);
        EXPECT_EQ(table(name).rows.size(), c.recorded ? 1u : 0u) << c.what;
    }
}

// Closing removes the definition: it drops out of sys.traces and its id becomes an invalid handle.
// The file and its rows stay on disk.
TEST_F(TraceRegistryTest, ClosingRemovesTheDefinitionButLeavesTheFile) {
    const int id = batchTrace();
    ASSERT_EQ(FTraces.setStatus(id, 1), rc::Ok);
    FTraces.record(toEventData(batch(QStringLiteral("kept"))));
    ASSERT_EQ(FTraces.setStatus(id, 0), rc::Ok);
    ASSERT_EQ(FTraces.setStatus(id, 2), rc::Ok);

    EXPECT_FALSE(listed(id));
    EXPECT_EQ(FTraces.setStatus(id, 1), rc::InvalidTraceHandle);
    const ResultSet rs = table();
    ASSERT_EQ(rs.rows.size(), 1u);
    EXPECT_EQ(rs.rows[0][at(col::TextData)].toString(), QStringLiteral("kept"));
}

// Text of `n` characters: a batch of about that many bytes in the file.
QString bigText(const QString& tag, int n) {
    // The tag leads and the x fill makes up the rest, so the result is exactly n characters long
    // when the tag is shorter than n.
    return tag + QString(n - tag.size(), u'x');
}

// Each batch is about 200000 bytes, so five take about 1,000,000 of the 1,048,576 allowed and the
// sixth would overflow. Without rollover, the trace is stopped and closed instead of writing it,
// so the file never exceeds the limit.
TEST_F(TraceRegistryTest, FullFileWithoutRolloverStopsAndClosesTheTrace) {
    TraceDefinition d = definition();
    d.maxFileSizeMb = 1;
    const int id = batchTrace(d, {col::TextData});
    ASSERT_EQ(FTraces.setStatus(id, 1), rc::Ok);
    for (int i = 0; i < 6; ++i) // five fit in 1 MB, the sixth does not
        FTraces.record(toEventData(batch(bigText(QString::number(i), 200000))));

    EXPECT_FALSE(listed(id));
    EXPECT_LE(QFile(base() + QStringLiteral(".trc")).size(), 1024 * 1024);
    const ResultSet rs = table();
    ASSERT_EQ(rs.rows.size(), 5u);
    EXPECT_TRUE(rs.rows[4][at(col::TextData)].toString().startsWith(u'4'));
}

// Five batches fill each 1 MB file: batches 0–4 go to audit.trc, 5–9 to audit_1.trc and 10–11 to
// audit_2.trc. Opening the third file deletes the oldest, which keeps fileCount files. Reading
// from _1 follows on into _2 for 7 rows; limited to one file it gives 5.
TEST_F(TraceRegistryTest, RolloverMovesToNumberedFilesAndKeepsFileCountFiles) {
    TraceDefinition d = definition();
    d.options = option::FileRollover;
    d.maxFileSizeMb = 1;
    d.fileCount = 2;
    const int id = batchTrace(d, {col::TextData});
    ASSERT_EQ(FTraces.setStatus(id, 1), rc::Ok);
    for (int i = 0; i < 12; ++i)
        FTraces.record(toEventData(batch(bigText(QString::number(i), 200000))));

    EXPECT_TRUE(listed(id));
    EXPECT_EQ(sysTracesValue(id, "path").toString(), base() + QStringLiteral("_2.trc"));
    EXPECT_EQ(sysTracesValue(id, "is_rollover").toInt(), 1);
    EXPECT_EQ(sysTracesValue(id, "max_files").toInt(), 2);
    EXPECT_FALSE(QFile::exists(base() + QStringLiteral(".trc"))); // the oldest went for the third
    const ResultSet all = readTraceTable(base() + QStringLiteral("_1.trc"), std::nullopt);
    ASSERT_EQ(all.rows.size(), 7u);
    EXPECT_TRUE(all.rows[0][at(col::TextData)].toString().startsWith(u'5'));
    EXPECT_TRUE(all.rows[6][at(col::TextData)].toString().startsWith(QStringLiteral("11")));
    EXPECT_EQ(readTraceTable(base() + QStringLiteral("_1.trc"), 1).rows.size(), 5u);
}

// Once the clock reaches the stop time, the next record call closes the trace without writing
// "after", leaving one row.
TEST_F(TraceRegistryTest, StopTimeStopsAndClosesTheTrace) {
    TraceDefinition d = definition();
    d.stopTime = FNow.addSecs(3600);
    const int id = batchTrace(d, {col::TextData});
    ASSERT_EQ(FTraces.setStatus(id, 1), rc::Ok);
    FTraces.record(toEventData(batch(QStringLiteral("before"))));
    EXPECT_EQ(sysTracesValue(id, "stop_time").toString(), QStringLiteral("2024-03-01 11:00:00.000"));
    FNow = FNow.addSecs(3600);
    FTraces.record(toEventData(batch(QStringLiteral("after"))));

    EXPECT_FALSE(listed(id));
    ASSERT_EQ(table().rows.size(), 1u);
}

// last_event_time comes from the registry clock, five seconds after start, not from the batch's
// own start time. file_position equals the current file size. stop_time is null when no stop time
// was set, and max_files is null without rollover.
TEST_F(TraceRegistryTest, SysTracesHasTheDocumentedColumnsAndFigures) {
    const int id = batchTrace();
    ASSERT_EQ(FTraces.setStatus(id, 1), rc::Ok);
    FNow = FNow.addSecs(5);
    FTraces.record(toEventData(batch(QStringLiteral("SELECT 1"))));

    const ResultSet rs = FTraces.sysTraces();
    const QStringList expected{QStringLiteral("id"),
                               QStringLiteral("status"),
                               QStringLiteral("path"),
                               QStringLiteral("max_size"),
                               QStringLiteral("stop_time"),
                               QStringLiteral("max_files"),
                               QStringLiteral("is_rowset"),
                               QStringLiteral("is_rollover"),
                               QStringLiteral("is_shutdown"),
                               QStringLiteral("is_default"),
                               QStringLiteral("buffer_count"),
                               QStringLiteral("buffer_size"),
                               QStringLiteral("file_position"),
                               QStringLiteral("reader_spid"),
                               QStringLiteral("start_time"),
                               QStringLiteral("last_event_time"),
                               QStringLiteral("event_count"),
                               QStringLiteral("dropped_event_count")};
    QStringList names;
    for (const Column& c : rs.columns)
        names << c.name;
    EXPECT_EQ(names, expected);
    // Indexes 3, 4 and 6 are max_size, stop_time and is_rowset in the order above.
    EXPECT_EQ(rs.columns[3].type, SqlType::BigInt);
    EXPECT_EQ(rs.columns[4].type, SqlType::DateTime);
    EXPECT_EQ(rs.columns[6].type, SqlType::Bit);

    EXPECT_EQ(sysTracesValue(id, "max_size").toLongLong(), 5);
    EXPECT_TRUE(sysTracesValue(id, "stop_time").isNull());
    EXPECT_TRUE(sysTracesValue(id, "max_files").isNull());
    EXPECT_EQ(sysTracesValue(id, "is_rowset").toInt(), 0);
    EXPECT_EQ(sysTracesValue(id, "is_default").toInt(), 0);
    EXPECT_EQ(sysTracesValue(id, "file_position").toLongLong(),
              QFile(base() + QStringLiteral(".trc")).size());
    EXPECT_TRUE(sysTracesValue(id, "reader_spid").isNull());
    EXPECT_EQ(sysTracesValue(id, "start_time").toString(), QStringLiteral("2024-03-01 10:00:00.000"));
    EXPECT_EQ(sysTracesValue(id, "last_event_time").toString(), QStringLiteral("2024-03-01 10:00:05.000"));
    EXPECT_EQ(sysTracesValue(id, "event_count").toLongLong(), 1);
}

// Four threads record 250 batches each, all into one running trace. Each check below fails if two
// records interleave or any is lost or duplicated.
TEST_F(TraceRegistryTest, ConcurrentRecordingKeepsEveryRecordWhole) {
    const int id = batchTrace({col::TextData, col::SPID});
    ASSERT_EQ(FTraces.setStatus(id, 1), rc::Ok);
    constexpr int Threads = 4;
    constexpr int PerThread = 250;
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([this, t] {
            for (int i = 0; i < PerThread; ++i) {
                BatchCompleted b =
                    batch(QStringLiteral("thread %1 batch %2 ").arg(t).arg(i) + QString(i % 97, u'y'));
                b.spid = 60 + t;
                FTraces.record(toEventData(b));
            }
        });
    for (std::thread& th : threads)
        th.join();

    const ResultSet rs = table();
    ASSERT_EQ(rs.rows.size(), static_cast<std::size_t>(Threads * PerThread));
    QSet<QString> seen;
    for (const Row& row : rs.rows) {
        const QString text = row[at(col::TextData)].toString();
        // For thread 2, batch 100, the text is "thread 2 batch 100 yyy", which splits into 5 parts
        // with 100 % 97 = 3 y's. When i % 97 is 0, the trailing space still yields an empty fifth
        // part.
        const QStringList parts = text.split(u' ');
        ASSERT_EQ(parts.size(), 5) << text.toStdString();
        // The SPID must match the thread named in the text, so the columns of a record cannot mix
        // data from two threads.
        EXPECT_EQ(row[at(col::SPID)].toInt(), 60 + parts[1].toInt());
        EXPECT_EQ(parts[4].size(), parts[3].toInt() % 97);
        seen.insert(parts[1] + u'/' + parts[3]);
    }
    EXPECT_EQ(seen.size(), Threads * PerThread);
}

} // namespace
