// The server dies while the trace window records (a batch of another program still running on it):
// the window says that it could not ask the server, then, once the server is back, that the trace
// has ended there; what the trace recorded before stays readable in the window and exportable
// (checked in the exported file), and a new trace records again.
#include "DialogRecorder.h"
#include "FMain.h"
#include "TestSupport.h"
#include "TraceFixture.h"
#include "TraceRows.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <thread>

using tracewatch::TCurrentButtonState;
using tracewatch::TfrmMain;

namespace {

class TraceKill : public TraceFixture {
protected:
    // Clicks the button and waits until the window shows the answer of its statements.
    void click(TfrmMain& AWindow, const char* AButton) {
        QPushButton* b = AWindow.findChild<QPushButton*>(QLatin1String(AButton));
        ASSERT_TRUE(b && b->isEnabled()) << AButton;
        b->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !AWindow.Busy(); }, 60000)) << AButton;
    }
    static std::string info(const TfrmMain& AWindow) {
        return AWindow.findChild<QLabel*>(QStringLiteral("lblInfo"))->text().toStdString();
    }
    static bool shows(const TfrmMain& AWindow, const QString& ABatch) {
        const auto& rows = AWindow.GridModel()->Rows();
        return std::any_of(rows.begin(), rows.end(),
                           [&](const TTraceRow& r) { return r.TextData == ABatch; });
    }
    // A batch of another program that the trace records (it lasts its 10 ms).
    static QString batch(const char* AMarker) {
        return QStringLiteral("WAITFOR DELAY '00:00:00.020'\r\nSELECT '%1' AS marker")
            .arg(QLatin1String(AMarker));
    }

    orvo::test::DialogRecorder FDialogs;
};

} // namespace

TEST_F(TraceKill, AKilledServerEndsTheRecordingClearlyAndKeepsWhatWasRecorded) {
    TfrmMain window;
    click(window, "btnCreateTrace");
    click(window, "btnCreateTrace");
    ASSERT_EQ(window.ButtonState(), TCurrentButtonState::cbsPause);
    const int id = window.SQLTrace()->TraceIdentifier();
    const QString before = batch("before the crash");
    ASSERT_TRUE(session(QStringLiteral("Till 1"))->exec(before).ok);

    // The server dies while another program's batch runs on it.
    auto till = session(QStringLiteral("Till 2"));
    std::thread running([&] { till->exec(QStringLiteral("WAITFOR DELAY '00:00:05'")); });
    QThread::msleep(300);
    const quint16 port = env().server().port();
    env().server().kill();
    running.join();

    // The next click finds the server gone and says so.
    click(window, "btnShowCurrentTrace");
    EXPECT_EQ(info(window),
              QStringLiteral("The server could not be asked about trace %1").arg(id).toStdString());
    ASSERT_EQ(FDialogs.Boxes.size(), 1u);
    const QString reading = FDialogs.Boxes[0].text;
    RecordProperty("box after the kill", reading.toStdString()); // --gtest_output=xml
    EXPECT_TRUE(reading.startsWith(QStringLiteral("Error Reading Trace: "))) << reading.toStdString();
    EXPECT_GT(reading.size(), 30) << reading.toStdString();
    EXPECT_FALSE(reading.contains(QLatin1String("nknown"))) << reading.toStdString();

    // Back on its port, the server no longer runs the trace (a restart ends every trace): the window
    // says that the recording has ended, and what it recorded is still shown from its file.
    QString error;
    ASSERT_TRUE(env().server().startOnPort(port, &error)) << error.toStdString();
    EXPECT_EQ(listedStatus(id), -1);
    click(window, "btnShowCurrentTrace");
    EXPECT_EQ(info(window), QStringLiteral("Trace %1 has stopped: the server no longer lists it (it was "
                                           "closed, or the server restarted). What it recorded can still "
                                           "be shown and exported")
                                .arg(id)
                                .toStdString());
    EXPECT_EQ(FDialogs.Boxes.size(), 1u);
    EXPECT_TRUE(shows(window, before));
    EXPECT_EQ(window.ButtonState(), TCurrentButtonState::cbsCreate);

    // Exported: the batch recorded before the crash is in the file.
    orvo::test::TempFolder out;
    FDialogs.DialogAnswer = out.file(QStringLiteral("crash.sql"));
    click(window, "btnExport");
    EXPECT_TRUE(
        orvo::test::readFile(out.file(QStringLiteral("crash.sql"))).contains("SELECT 'before the crash'"));

    // A new trace records again.
    click(window, "btnCreateTrace");
    click(window, "btnCreateTrace");
    ASSERT_EQ(window.ButtonState(), TCurrentButtonState::cbsPause);
    EXPECT_EQ(info(window), "Trace Running");
    const QString after = batch("after the restart");
    ASSERT_TRUE(session(QStringLiteral("Till 1"))->exec(after).ok);
    click(window, "btnShowCurrentTrace");
    EXPECT_TRUE(shows(window, after));
    EXPECT_FALSE(shows(window, before));
    EXPECT_EQ(FDialogs.Boxes.size(), 1u);
    click(window, "btnRemoveTrace");
}
