// The main window and the log screen: newest line on top, "Copy" in arrival order, a new run
// clears the last, a cancelled dialog starts nothing, and a window that is gone hears nothing more.
#include "RescueTestEnv.h"

#include "FLogScreen.h"
#include "FMain.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>

using namespace orvo::test;

namespace {
class Window : public RescueEnv {};
} // namespace

TEST_F(Window, TheLogShowsTheNewestLineFirstAndCopiesThemInArrivalOrder) {
    TfrmMain window;
    TfrmLogScreen& log = *GlobalLogScreen;
    for (const char* line : {"first", "second", "third"})
        log.LogMessage(QString::fromLatin1(line));
    EXPECT_EQ(log.List()->item(0)->text(), QStringLiteral("third"));
    EXPECT_EQ(log.Info()->text(), QStringLiteral("third"));
    log.findChild<QPushButton*>(QStringLiteral("btnCopy"))->click();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("first\nsecond\nthird"));
    log.SetLogDateTime(true);
    log.LogMessage(QStringLiteral("stamped"));
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\]  stamped$"))
            .match(log.List()->item(0)->text())
            .hasMatch())
        << log.List()->item(0)->text().toStdString();
}

TEST_F(Window, ASecondRunClearsTheFirstAndEachRunEndsWithOneCompleteBox) {
    freshOrvoDatabase();
    TfrmMain window;
    const QStringList first = runOperation(window, QStringLiteral("btnIntegrityCheck"));
    const QStringList second = runOperation(window, QStringLiteral("btnIntegrityCheck"));
    EXPECT_EQ(first, second);
    EXPECT_EQ(first.size(), 6);
    int completes = 0;
    for (const MessageBoxRequest& r : boxes())
        completes += r.caption == QLatin1String("Integrity Check") ? 1 : 0;
    EXPECT_EQ(completes, 2);
}

TEST_F(Window, ACancelledSettingsDialogStartsNothing) {
    TfrmMain window;
    GlobalLogScreen->LogMessage(QStringLiteral("kept"));
    for (const char* button : {"btnRestoreDatabaseBackup", "btnDataCopyToBlankDB"}) {
        onModalDialog([](QWidget* d) { d->findChild<QPushButton*>(QStringLiteral("btnCancel"))->click(); });
        window.findChild<QPushButton*>(QLatin1String(button))->click();
        EXPECT_FALSE(window.Running()) << button;
    }
    EXPECT_EQ(GlobalLogScreen->MessagesText(), QStringLiteral("kept"));
}

TEST_F(Window, AWindowClosedDuringARunReceivesNothingMore) {
    freshOrvoDatabase();
    {
        TfrmMain window;
        window.findChild<QPushButton*>(QStringLiteral("btnIntegrityCheck"))->click();
        EXPECT_TRUE(window.Running());
    }
    EXPECT_EQ(GlobalLogScreen, nullptr);
    // The thread runs to its end; nothing it raises reaches the dead window (no crash, no box).
    for (int i = 0; i < 100; ++i) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    EXPECT_TRUE(boxes().isEmpty());
}
