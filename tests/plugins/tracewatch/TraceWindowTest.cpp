// The trace window against the stand-in server: its state table, showing and exporting recorded
// batches, and closing a running trace with the window.
#include "DialogRecorder.h"
#include "FMain.h"
#include "TestSupport.h"
#include "TraceFixture.h"
#include "TraceRows.h"
#include "dialogs/moAPIMessageBox.h"
#include "dialogs/moFileDialogs.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>

using tracewatch::TCurrentButtonState;
using tracewatch::TfrmMain;

namespace {

struct TControls {
    QString info;
    QString mainCaption;
    TCurrentButtonState state;
    bool showEnabled;
    bool removeEnabled;
};

TControls controlsOf(const TfrmMain& AWindow) {
    auto button = [&](const char* name) { return AWindow.findChild<QPushButton*>(QLatin1String(name)); };
    return {AWindow.findChild<QLabel*>(QStringLiteral("lblInfo"))->text(), button("btnCreateTrace")->text(),
            AWindow.ButtonState(), button("btnShowCurrentTrace")->isEnabled(),
            button("btnRemoveTrace")->isEnabled()};
}

QPushButton* button(const TfrmMain& AWindow, const char* AName) {
    return AWindow.findChild<QPushButton*>(QLatin1String(AName));
}

// The window's traces are of class T while the object lives; Made is the last one made.
template <class T>
struct TScopedTraces {
    T* Made = nullptr;
    TfrmMain::TTraceFactory Previous = TfrmMain::SetTraceFactory([this](const QString& AFolder) {
        auto trace = std::make_unique<T>(AFolder);
        Made = trace.get();
        return trace;
    });
    ~TScopedTraces() { TfrmMain::SetTraceFactory(Previous); }
};

// Waits until the click's statements have run on the worker thread and the window shows the answer.
void idle(const TfrmMain& AWindow) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return !AWindow.Busy(); }, 60000));
}

class TraceWindow : public TraceFixture {
protected:
    orvo::test::DialogRecorder FDialogs;
    std::vector<MessageBoxRequest>& Boxes = FDialogs.Boxes;
    int& BoxAnswer = FDialogs.BoxAnswer;
    std::vector<FileDialogRequest>& Dialogs = FDialogs.Dialogs;
    std::optional<QString>& DialogAnswer = FDialogs.DialogAnswer;
};

} // namespace

TEST_F(TraceWindow, TheMainButtonWalksTheTraceThroughItsStates) {
    TfrmMain window;
    struct Step {
        const char* action;
        TControls expected;
    };
    const QString none = QStringLiteral("There is no trace");
    const Step steps[] = {
        {"start", {none, QStringLiteral("Create Trace"), TCurrentButtonState::cbsCreate, false, false}},
        {"create",
         {QStringLiteral("Trace Paused"), QStringLiteral("Start Trace"), TCurrentButtonState::cbsStart, false,
          true}},
        {"start trace",
         {QStringLiteral("Trace Running"), QStringLiteral("Pause Trace"), TCurrentButtonState::cbsPause, true,
          true}},
        {"pause",
         {QStringLiteral("Trace Paused"), QStringLiteral("Start Trace"), TCurrentButtonState::cbsStart, false,
          true}},
        {"start again",
         {QStringLiteral("Trace Running"), QStringLiteral("Pause Trace"), TCurrentButtonState::cbsPause, true,
          true}},
        // The trace had recorded: its file can still be shown.
        {"closed by another session",
         {QStringLiteral("Trace %1 has stopped: the server no longer lists it (it was closed, or the server "
                         "restarted). What it recorded can still be shown and exported"),
          QStringLiteral("Create Trace"), TCurrentButtonState::cbsCreate, true, true}},
        {"create over the stale one",
         {QStringLiteral("Trace Paused"), QStringLiteral("Start Trace"), TCurrentButtonState::cbsStart, false,
          true}},
        {"remove", {none, QStringLiteral("Create Trace"), TCurrentButtonState::cbsCreate, false, false}},
    };
    QString firstPath;
    int firstId = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.action);
        const QString action = QString::fromLatin1(step.action);
        if (action == u"closed by another session") {
            // The server drops the trace behind the window's back; Show reads the state again.
            firstPath = window.SQLTrace()->TraceFilePath();
            firstId = window.SQLTrace()->TraceIdentifier();
            auto admin = env().odbc();
            ASSERT_TRUE(
                admin
                    ->exec(QStringLiteral("EXEC sp_trace_setstatus %1, 0 EXEC sp_trace_setstatus %1, 2")
                               .arg(firstId))
                    .ok);
            button(window, "btnShowCurrentTrace")->click();
            idle(window);
        } else if (action == u"remove") {
            button(window, "btnRemoveTrace")->click();
            idle(window);
        } else if (action != u"start") {
            button(window, "btnCreateTrace")->click();
            idle(window);
        }
        const TControls got = controlsOf(window);
        EXPECT_EQ(got.info, step.expected.info.contains(QLatin1String("%1")) ? step.expected.info.arg(firstId)
                                                                             : step.expected.info);
        EXPECT_EQ(got.mainCaption, step.expected.mainCaption);
        EXPECT_EQ(got.state, step.expected.state);
        EXPECT_EQ(got.showEnabled, step.expected.showEnabled);
        EXPECT_EQ(got.removeEnabled, step.expected.removeEnabled);
        EXPECT_TRUE(button(window, "btnCreateTrace")->isEnabled());
        if (action == u"create over the stale one") {
            ASSERT_NE(window.SQLTrace(), nullptr);
            EXPECT_NE(window.SQLTrace()->TraceFilePath(), firstPath);
        }
    }
    EXPECT_TRUE(Boxes.empty());
}

TEST_F(TraceWindow, AStaleTraceShowsNoTraceWithRemoveEnabled) {
    TfrmMain window;
    window.btnCreateTraceClick();
    idle(window);
    const int id = window.SQLTrace()->TraceIdentifier();
    auto admin = env().odbc();
    ASSERT_TRUE(admin->exec(QStringLiteral("EXEC sp_trace_setstatus %1, 2").arg(id)).ok);
    window.btnShowCurrentTraceClick(); // reads nothing: the trace is not running
    idle(window);
    const TControls got = controlsOf(window);
    EXPECT_EQ(got.info, QStringLiteral("There is no trace"));
    EXPECT_EQ(got.state, TCurrentButtonState::cbsCreate);
    EXPECT_FALSE(got.showEnabled);
    EXPECT_TRUE(got.removeEnabled);
}

TEST_F(TraceWindow, AFailedCreateSaysWhy) {
    orvo::settings::setOverride(QStringLiteral("TraceWatch/TraceFolder"),
                                QStringLiteral("/proc/no-trace-here"));
    TfrmMain window;
    window.btnCreateTraceClick();
    idle(window);
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].caption, QStringLiteral("Error"));
    EXPECT_TRUE(Boxes[0].text.startsWith(QStringLiteral("Error Creating Trace: ")))
        << Boxes[0].text.toStdString();
    EXPECT_EQ(window.SQLTrace(), nullptr);
    EXPECT_EQ(controlsOf(window).info, QStringLiteral("There is no trace"));
}

TEST_F(TraceWindow, ShowsRecordedBatchesAndExportsThemAsCommentedSql) {
    TfrmMain window;
    window.btnCreateTraceClick();
    idle(window);
    window.btnCreateTraceClick();
    idle(window);
    ASSERT_EQ(window.ButtonState(), TCurrentButtonState::cbsPause);
    QPushButton* exportButton = button(window, "btnExport");

    // Nothing recorded yet (the window's own statements are quick): Export stays disabled.
    window.btnShowCurrentTraceClick();
    idle(window);
    EXPECT_FALSE(exportButton->isEnabled());

    // An application name that tries to end its comment line and smuggle in a statement.
    const QString hostile = QStringLiteral("Caf\u00e9 Till\r\nDROP TABLE [Customer] --");
    const QString batch =
        QStringLiteral("WAITFOR DELAY '00:00:00.030'\r\nSELECT COUNT(*) AS n FROM [Customer]");
    ASSERT_TRUE(session(hostile)->exec(batch).ok);
    window.btnShowCurrentTraceClick();
    idle(window);
    ASSERT_TRUE(exportButton->isEnabled());
    const auto& rows = window.GridModel()->Rows();
    auto found =
        std::find_if(rows.begin(), rows.end(), [&](const TTraceRow& r) { return r.TextData == batch; });
    ASSERT_NE(found, rows.end());
    EXPECT_EQ(found->ApplicationName, hostile);
    EXPECT_EQ(found->DatabaseName, QStringLiteral("kxSQL"));

    orvo::test::TempFolder out;
    struct Case {
        QString chosen;
        QString written;
    };
    const Case cases[] = {
        {out.file(QStringLiteral("plain")), out.file(QStringLiteral("plain.sql"))},
        {out.file(QStringLiteral("notes.txt")), out.file(QStringLiteral("notes.txt.sql"))},
        {out.file(QStringLiteral("UPPER.SQL")), out.file(QStringLiteral("UPPER.SQL"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen.toStdString());
        DialogAnswer = c.chosen;
        exportButton->click();
        ASSERT_TRUE(QFileInfo::exists(c.written));
        EXPECT_EQ(Dialogs.back().kind, TFileDialogKind::SaveFile);
        EXPECT_EQ(Dialogs.back().filter, QStringLiteral("SQL File (*.sql)|*.sql"));
    }
    EXPECT_TRUE(Boxes.empty());

    // Read back line by line: the hostile name stays inside its comment, in the code page's bytes.
    const QByteArray bytes = orvo::test::readFile(out.file(QStringLiteral("plain.sql")));
    EXPECT_TRUE(bytes.endsWith("\r\n \r\n"));
    const QList<QByteArray> lines = bytes.split('\n');
    for (const QByteArray& line : lines)
        EXPECT_TRUE(line.isEmpty() || line.endsWith('\r')) << "bare line feed before: " << line.constData();
    const qsizetype at =
        lines.indexOf(QByteArray("-- Application: [Caf\xe9 Till DROP TABLE [Customer] --] \r"));
    ASSERT_GE(at, 2) << bytes.constData();
    EXPECT_EQ(lines[at - 2], QByteArray("------------------------------------------------\r"));
    EXPECT_TRUE(lines[at - 1].startsWith("-- Date: ["));
    EXPECT_EQ(lines[at + 1], QByteArray("-- Database: [kxSQL] \r"));
    EXPECT_EQ(lines[at + 2], QByteArray("------------------------------------------------\r"));
    EXPECT_EQ(lines[at + 3], QByteArray("WAITFOR DELAY '00:00:00.030'\r"));
    EXPECT_EQ(lines[at + 4], QByteArray("SELECT COUNT(*) AS n FROM [Customer]\r"));
    EXPECT_EQ(lines[at + 5], QByteArray(" \r"));
    for (const QByteArray& line : lines) {
        if (line.contains("DROP TABLE")) {
            EXPECT_TRUE(line.startsWith("-- Application: ")) << line.constData();
        }
    }

    // An existing file is replaced only when the user says so, after the suffix was added.
    orvo::test::writeFile(out.file(QStringLiteral("kept.sql")), "keep me");
    DialogAnswer = out.file(QStringLiteral("kept"));
    BoxAnswer = IDNO;
    exportButton->click();
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_TRUE(Boxes[0].text.contains(QStringLiteral("kept.sql already exists")))
        << Boxes[0].text.toStdString();
    EXPECT_EQ(orvo::test::readFile(out.file(QStringLiteral("kept.sql"))), QByteArray("keep me"));
    BoxAnswer = IDYES;
    exportButton->click();
    EXPECT_TRUE(orvo::test::readFile(out.file(QStringLiteral("kept.sql"))).startsWith("------"));

    // A cancelled dialog writes nothing.
    DialogAnswer.reset();
    const auto before = QDir(out.path()).entryList(QDir::Files).size();
    exportButton->click();
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files).size(), before);
}

TEST_F(TraceWindow, ClosingTheWindowClosesARunningTraceOnTheServer) {
    int id = 0;
    {
        TfrmMain window;
        window.btnCreateTraceClick();
        idle(window);
        window.btnCreateTraceClick();
        idle(window);
        id = window.SQLTrace()->TraceIdentifier();
        ASSERT_EQ(listedStatus(id), 1);
    }
    EXPECT_EQ(listedStatus(id), -1);
}

// The server refuses the stop: Remove keeps the trace object (the trace still runs on the server),
// the window says so and shows the running trace with Pause and Remove offered; once the server
// obeys, Remove takes it away. The window as the user sees it is saved for a look.
TEST_F(TraceWindow, ARefusedStopKeepsTheTraceAndOffersRemoveAgain) {
    TScopedTraces<TRefusingTrace> traces;
    TRefusingTrace*& refusing = traces.Made;
    {
        TfrmMain window;
        window.resize(900, 520);
        window.btnCreateTraceClick();
        idle(window);
        window.btnCreateTraceClick();
        idle(window);
        ASSERT_NE(refusing, nullptr);
        const int id = window.SQLTrace()->TraceIdentifier();
        ASSERT_EQ(listedStatus(id), 1);

        button(window, "btnRemoveTrace")->click();
        idle(window);
        EXPECT_EQ(window.SQLTrace(), refusing);
        EXPECT_EQ(listedStatus(id), 1);
        ASSERT_EQ(Boxes.size(), 1u);
        EXPECT_EQ(
            Boxes[0].text,
            QStringLiteral("Error Removing Trace: The server still lists trace %1 after 3 requests to stop "
                           "and close it; it is kept here so that it can be stopped and removed again")
                .arg(id));
        const TControls got = controlsOf(window);
        EXPECT_EQ(got.info, QStringLiteral("Trace Running"));
        EXPECT_EQ(got.state, TCurrentButtonState::cbsPause);
        EXPECT_TRUE(got.showEnabled);
        EXPECT_TRUE(got.removeEnabled);
        window.show();
        const QString shots = QDir::current().filePath(QStringLiteral("screenshots"));
        QDir().mkpath(shots);
        EXPECT_TRUE(window.grab().save(shots + QStringLiteral("/tracewatch-3-stop-refused.png")));

        refusing->Refuse = false;
        button(window, "btnRemoveTrace")->click();
        idle(window);
        EXPECT_EQ(window.SQLTrace(), nullptr);
        EXPECT_EQ(listedStatus(id), -1);
        EXPECT_EQ(controlsOf(window).info, QStringLiteral("There is no trace"));
        EXPECT_EQ(Boxes.size(), 1u);
    }
}

// The server cannot be asked (it is down): the window neither forgets the trace nor makes a new
// one over it, and says why; with the server back, the trace can be removed.
TEST_F(TraceWindow, AServerThatCannotBeAskedKeepsTheTrace) {
    TfrmMain window;
    window.btnCreateTraceClick();
    idle(window);
    TSQLTrace* trace = window.SQLTrace();
    ASSERT_NE(trace, nullptr);
    const int id = trace->TraceIdentifier();
    const quint16 port = env().server().port();
    env().server().stop();
    window.btnCreateTraceClick(); // "Start Trace": the state cannot be read
    idle(window);
    EXPECT_EQ(controlsOf(window).info,
              QStringLiteral("The server could not be asked about trace %1").arg(id));
    EXPECT_TRUE(controlsOf(window).removeEnabled);
    window.btnCreateTraceClick(); // "Create Trace" over a trace that may still exist
    idle(window);
    EXPECT_EQ(window.SQLTrace(), trace);
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_TRUE(Boxes[0].text.startsWith(
        QStringLiteral(
            "Error Creating Trace: The server could not be asked about trace %1, which may still be "
            "running: ")
            .arg(id)))
        << Boxes[0].text.toStdString();
    button(window, "btnRemoveTrace")->click();
    idle(window);
    EXPECT_EQ(window.SQLTrace(), trace);
    ASSERT_TRUE(env().server().startOnPort(port));
    button(window, "btnRemoveTrace")->click();
    idle(window);
    EXPECT_EQ(window.SQLTrace(), nullptr);
}

// Statements with characters outside the code page: the export says so and offers UTF-8 with a
// byte-order mark; "No" keeps the code page (with "?"), "Cancel" writes nothing. Text that fits is
// written in the code page without a question.
TEST_F(TraceWindow, AnExportOutsideTheCodePageOffersUtf8) {
    TfrmMain window;
    const QDateTime when(QDate(2026, 3, 14), QTime(9, 41, 7));
    orvo::test::TempFolder out;
    const struct {
        QString text;
        int answer;
        bool asked;
        QByteArray written; // the statement's line; empty: no file
        bool bom;
    } cases[] = {
        {QStringLiteral("SELECT * FROM Suburb WHERE SUBURB = N'Łódź'"), IDYES, true,
         "SELECT * FROM Suburb WHERE SUBURB = N'\xC5\x81\xC3\xB3"
         "d\xC5\xBA'\r",
         true},
        {QStringLiteral("SELECT * FROM Suburb WHERE SUBURB = N'Łódź'"), IDNO, true,
         "SELECT * FROM Suburb WHERE SUBURB = N'?\xF3"
         "d?'\r",
         false},
        {QStringLiteral("SELECT * FROM Suburb WHERE SUBURB = N'Łódź'"), IDCANCEL, true, {}, false},
        {QStringLiteral("SELECT * FROM Suburb WHERE SUBURB = N'Café'"), IDYES, false,
         "SELECT * FROM Suburb WHERE SUBURB = N'Caf\xE9'\r", false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(n);
        Boxes.clear();
        window.GridModel()->SetRows({{when, c.text, QStringLiteral("Till"), QStringLiteral("kxSQL")}});
        const QString file = out.file(QStringLiteral("export%1.sql").arg(++n));
        DialogAnswer = file;
        BoxAnswer = c.answer;
        window.btnExportClick();
        ASSERT_EQ(Boxes.size(), c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_TRUE(
                Boxes[0].text.contains(QStringLiteral("Write the file as UTF-8 (with a byte-order mark)")))
                << Boxes[0].text.toStdString();
        }
        if (c.written.isEmpty()) {
            EXPECT_FALSE(QFileInfo::exists(file));
            continue;
        }
        const QByteArray bytes = orvo::test::readFile(file);
        EXPECT_EQ(bytes.startsWith("\xEF\xBB\xBF"), c.bom);
        EXPECT_TRUE(bytes.split('\n').contains(c.written)) << bytes.constData();
    }
}

// Plays a server that takes a second over every status change, and notes the thread that asked.
class TSlowTrace : public TSQLTrace {
public:
    using TSQLTrace::TSQLTrace;
    QThread* AskedOn = nullptr;

protected:
    bool SetTraceStatus(int AStatus) override {
        AskedOn = QThread::currentThread();
        QThread::msleep(1000);
        return TSQLTrace::SetTraceStatus(AStatus);
    }
};

// A click whose statements take long returns at once: the work runs on another thread, the buttons
// are disabled meanwhile and the window's events keep flowing; the answer then shows as before.
TEST_F(TraceWindow, ASlowServerLeavesTheWindowResponsive) {
    TScopedTraces<TSlowTrace> traces;
    TSlowTrace*& slow = traces.Made;
    {
        TfrmMain window;
        window.btnCreateTraceClick();
        idle(window);
        ASSERT_NE(slow, nullptr);
        int ticks = 0;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        timer.start(50);
        QElapsedTimer clock;
        clock.start();
        button(window, "btnCreateTrace")->click(); // "Start Trace"
        EXPECT_LT(clock.elapsed(), 500);
        EXPECT_TRUE(window.Busy());
        for (const char* name : {"btnCreateTrace", "btnShowCurrentTrace", "btnRemoveTrace", "btnExport"})
            EXPECT_FALSE(button(window, name)->isEnabled()) << name;
        idle(window);
        EXPECT_GE(clock.elapsed(), 1000);
        EXPECT_GE(ticks, 10);
        EXPECT_NE(slow->AskedOn, nullptr);
        EXPECT_NE(slow->AskedOn, QThread::currentThread());
        const TControls got = controlsOf(window);
        EXPECT_EQ(got.info, QStringLiteral("Trace Running"));
        EXPECT_TRUE(button(window, "btnCreateTrace")->isEnabled());
        EXPECT_TRUE(got.showEnabled && got.removeEnabled);
    }
}
