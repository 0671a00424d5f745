// The trace window against the stand-in server: its state table, showing and exporting recorded
// batches, and closing a running trace with the window.
#include "DialogRecorder.h"
#include "FMain.h"
#include "TestSupport.h"
#include "TraceFixture.h"
#include "TraceRows.h"
#include "dialogs/moAPIMessageBox.h"
#include "dialogs/moFileDialogs.h"

#include <QLabel>
#include <QPushButton>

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
        {"closed by another session",
         {none, QStringLiteral("Create Trace"), TCurrentButtonState::cbsCreate, false, true}},
        {"create over the stale one",
         {QStringLiteral("Trace Paused"), QStringLiteral("Start Trace"), TCurrentButtonState::cbsStart, false,
          true}},
        {"remove", {none, QStringLiteral("Create Trace"), TCurrentButtonState::cbsCreate, false, false}},
    };
    QString firstPath;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.action);
        const QString action = QString::fromLatin1(step.action);
        if (action == u"closed by another session") {
            // The server drops the trace behind the window's back; Show reads the state again.
            firstPath = window.SQLTrace()->TraceFilePath();
            const int firstId = window.SQLTrace()->TraceIdentifier();
            auto admin = env().odbc();
            ASSERT_TRUE(
                admin
                    ->exec(QStringLiteral("EXEC sp_trace_setstatus %1, 0 EXEC sp_trace_setstatus %1, 2")
                               .arg(firstId))
                    .ok);
            button(window, "btnShowCurrentTrace")->click();
        } else if (action == u"remove") {
            button(window, "btnRemoveTrace")->click();
        } else if (action != u"start") {
            button(window, "btnCreateTrace")->click();
        }
        const TControls got = controlsOf(window);
        EXPECT_EQ(got.info, step.expected.info);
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
    const int id = window.SQLTrace()->TraceIdentifier();
    auto admin = env().odbc();
    ASSERT_TRUE(admin->exec(QStringLiteral("EXEC sp_trace_setstatus %1, 2").arg(id)).ok);
    window.btnShowCurrentTraceClick(); // reads nothing: the trace is not running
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
    window.btnCreateTraceClick();
    ASSERT_EQ(window.ButtonState(), TCurrentButtonState::cbsPause);
    QPushButton* exportButton = button(window, "btnExport");

    // Nothing recorded yet (the window's own statements are quick): Export stays disabled.
    window.btnShowCurrentTraceClick();
    EXPECT_FALSE(exportButton->isEnabled());

    // An application name that tries to end its comment line and smuggle in a statement.
    const QString hostile = QStringLiteral("Caf\u00e9 Till\r\nDROP TABLE [Customer] --");
    const QString batch =
        QStringLiteral("WAITFOR DELAY '00:00:00.030'\r\nSELECT COUNT(*) AS n FROM [Customer]");
    ASSERT_TRUE(session(hostile)->exec(batch).ok);
    window.btnShowCurrentTraceClick();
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
        window.btnCreateTraceClick();
        id = window.SQLTrace()->TraceIdentifier();
        ASSERT_EQ(listedStatus(id), 1);
    }
    EXPECT_EQ(listedStatus(id), -1);
}
