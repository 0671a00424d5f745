// The settings wizard on the offscreen platform: navigation and validation, and both ways of
// finishing, with message boxes and file dialogs answered here and the scheduler tools recorded.
#include "backupcourier/moLaunch.h"
#include "backupcourier/moUploaderSettings.h"
#include "backupcourier/ui/FraMainBackupOptions.h"
#include "backupcourier/ui/FraNotificationOptions.h"
#include "backupcourier/ui/FraPurgeOptions.h"
#include "backupcourier/ui/FraSummary.h"
#include "backupcourier/ui/FrmWizard.h"
#include "dialogs/moAPIMessageBox.h"
#include "dialogs/moFileDialogs.h"
#include "platform/AppFolder.h"
#include "platform/Clock.h"
#include "platform/DebugOutput.h"
#include "platform/Exception.h"
#include "platform/Settings.h"

#include "TestSupport.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimeEdit>
#include <gtest/gtest.h>
#include <memory>

using namespace orvo;
using namespace std::chrono_literals;

namespace {

// Appends each call's arguments (one a line) behind a "call" line to record.txt next to itself,
// then, while a file "hold" lies beside it (at most 10 s), waits before it writes "end".
const char* kRecordingTool = R"sh(#!/bin/sh
dir="$(dirname "$0")"
echo call >> "$dir/record.txt"
for a in "$@"; do printf '%s\n' "$a" >> "$dir/record.txt"; done
i=0
while [ -e "$dir/hold" ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i + 1)); done
echo end >> "$dir/record.txt"
exit 0
)sh";

const QString kBackupWarning = QStringLiteral("Please select a Backup file");
const QString kAddressWarning = QStringLiteral("Please ensure that you have captured at least one address");
const QString kTypeWarning =
    QStringLiteral("Please make sure that you have at least one notification type selected");
const QString kConfirm = QStringLiteral("Are you sure you are happy with your settings?");

class Wizard : public ::testing::Test {
protected:
    void SetUp() override {
        appfolder::setApplicationFolder(FApp.path());
        const QString tool = FTools.file(QStringLiteral("tool"));
        test::writeFile(tool, kRecordingTool);
        QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        settings::setOverride(QStringLiteral("Scheduler/SystemdRun"), tool);
        settings::setOverride(QStringLiteral("Scheduler/Systemctl"), tool);
        settings::setOverride(QLatin1String(kBackupFolderSetting), QStringLiteral("/srv/backups"));
        settings::setOverride(QLatin1String(kSupportMailboxSetting), QStringLiteral("support@orvo.example"));
        SetMessageBoxHook([this](const MessageBoxRequest& r) {
            FMessages << r.text;
            return (r.flags & 0x0F) == MB_YESNO ? FConfirmAnswer : IDOK;
        });
        SetFileDialogHook([this](const FileDialogRequest& r) {
            FDialogs.push_back(r);
            return FDialogAnswer;
        });
        CreateUploaderSettings();
    }
    void TearDown() override {
        FWizard.reset();
        FreeUploaderSettings();
        SetMessageBoxHook({});
        SetFileDialogHook({});
        settings::clearOverrides();
        appfolder::setApplicationFolder(QString());
    }

    TfrmWizard& open() {
        FWizard = std::make_unique<TfrmWizard>();
        FWizard->show();
        return *FWizard;
    }
    // Near the left edge: a check box stretched across a layout only takes clicks on its box and text.
    void click(QAbstractButton* button) {
        QTest::mouseClick(button, Qt::LeftButton, {},
                          QPoint(std::min(8, button->width() / 2), button->height() / 2));
    }
    void next() { click(FWizard->btnNext); }
    void back() { click(FWizard->btnBack); }
    void finish() { click(FWizard->btnFinish); }
    QStringList takeMessages() { return std::exchange(FMessages, {}); }
    QStringList schedulerCalls() const {
        return QString::fromUtf8(test::readFile(FTools.file(QStringLiteral("record.txt"))))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    bool settingsFileExists() const { return QFile::exists(UploaderSettingsFileName()); }

    test::TempFolder FApp;
    test::TempFolder FTools;
    std::unique_ptr<TfrmWizard> FWizard;
    QStringList FMessages;
    int FConfirmAnswer = IDYES;
    std::vector<FileDialogRequest> FDialogs;
    std::optional<QString> FDialogAnswer;
};

TEST_F(Wizard, NextAndBackWalkTheFourStepsAndFinishJumpsToTheSummary) {
    TfrmWizard& w = open();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Upload Wizard"));
    EXPECT_GE(w.width(), 420);
    EXPECT_GE(w.height(), 287);
    const TValidationFrame* pages[] = {w.BackupOptions(), w.PurgeOptions(), w.NotificationOptions(),
                                       w.Summary()};
    auto expectStep = [&](int step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(w.CurrentStep(), step);
        EXPECT_EQ(w.CurrentFrame(), pages[step - 1]);
        EXPECT_TRUE(pages[step - 1]->isVisible());
        EXPECT_EQ(w.lblMain->text(), QStringLiteral("Step %1 of 4").arg(step));
        EXPECT_EQ(w.btnBack->isEnabled(), step != 1);
        EXPECT_EQ(w.btnNext->isEnabled(), step != 4);
        EXPECT_EQ(w.btnFinish->text(), step == 4 ? QStringLiteral("Done") : QStringLiteral("Finish"));
    };
    expectStep(1);
    for (int step = 2; step <= 4; ++step) {
        next();
        expectStep(step);
    }
    back();
    expectStep(3);
    back();
    back();
    expectStep(1);

    finish();
    expectStep(4);
    QStringList summary;
    UploaderSettings->SettingSummary(&summary);
    EXPECT_EQ(w.Summary()->mmoSummary->toPlainText(), summary.join(QLatin1Char('\n')));
    EXPECT_TRUE(w.Summary()->mmoSummary->isReadOnly());
    EXPECT_TRUE(takeMessages().isEmpty());

    // The second press asks; anything but Yes leaves everything as it was.
    FConfirmAnswer = IDNO;
    finish();
    EXPECT_EQ(takeMessages(), QStringList{kConfirm});
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(settingsFileExists());
    EXPECT_TRUE(schedulerCalls().isEmpty());
}

TEST_F(Wizard, AnExistingBackupMustBeChosenBeforePageOneIsLeftInAnyDirection) {
    TfrmWizard& w = open();
    TfraMainBackupOptions* page = w.BackupOptions();
    EXPECT_FALSE(page->btnOpenBackupFile->isEnabled());
    EXPECT_FALSE(page->lblBackupFile->isEnabled());
    EXPECT_TRUE(page->txtWorkingFolder->isReadOnly());
    EXPECT_TRUE(page->txtBackupFile->isReadOnly());
    click(page->chkUseExistingBackup);
    EXPECT_TRUE(page->btnOpenBackupFile->isEnabled());
    EXPECT_TRUE(page->lblBackupFile->isEnabled());

    EXPECT_FALSE(w.btnBack->isEnabled()); // leaving backwards is checked on page 3
    for (QPushButton* b : {w.btnNext, w.btnFinish}) {
        click(b);
        EXPECT_EQ(w.CurrentStep(), 1) << b->objectName().toStdString();
        EXPECT_EQ(takeMessages(), QStringList{kBackupWarning}) << b->objectName().toStdString();
    }

    // Cancelling the dialog changes nothing; it started in the backup folder with the backup filter.
    click(page->btnOpenBackupFile);
    ASSERT_EQ(FDialogs.size(), 1u);
    EXPECT_EQ(FDialogs[0].kind, TFileDialogKind::OpenFile);
    EXPECT_EQ(FDialogs[0].initialFolder, QStringLiteral("/srv/backups"));
    EXPECT_EQ(
        FDialogs[0].filter,
        QStringLiteral("Backup Files (*.bak)|*.bak|Orvo Backup Files (*.dat)|*.dat|All Files (*.*)|*.*"));
    EXPECT_TRUE(page->txtBackupFile->text().isEmpty());

    // A chosen file that has gone away is no backup either.
    test::TempFolder data;
    const QString backup = data.file(QStringLiteral("orvo 2026.bak"));
    FDialogAnswer = data.file(QStringLiteral("gone.bak"));
    click(page->btnOpenBackupFile);
    next();
    EXPECT_EQ(takeMessages(), QStringList{kBackupWarning});

    test::writeFile(backup, "backup");
    FDialogAnswer = backup;
    click(page->btnOpenBackupFile);
    EXPECT_EQ(page->txtBackupFile->text(), QStringLiteral("orvo 2026.bak"));
    click(page->btnOpenBackupFile);
    EXPECT_EQ(FDialogs.back().initialFolder, data.path()); // the chosen file's folder from now on
    next();
    EXPECT_EQ(w.CurrentStep(), 2);
    EXPECT_TRUE(takeMessages().isEmpty());
    EXPECT_TRUE(UploaderSettings->DoUseExistingBackup());
    EXPECT_EQ(UploaderSettings->BackupFile(), backup);
}

TEST_F(Wizard, TheWorkingFolderComesFromTheFolderBrowser) {
    TfrmWizard& w = open();
    TfraMainBackupOptions* page = w.BackupOptions();
    const QString start = UploaderSettings->WorkingFolder();
    EXPECT_EQ(page->txtWorkingFolder->text(), start);
    click(page->btnBrowseWorkingFolder); // cancelled
    EXPECT_EQ(page->txtWorkingFolder->text(), start);
    FDialogAnswer = QStringLiteral("/srv/work area");
    click(page->btnBrowseWorkingFolder);
    ASSERT_EQ(FDialogs.size(), 2u);
    EXPECT_EQ(FDialogs[0].kind, TFileDialogKind::BrowseFolder);
    EXPECT_EQ(FDialogs[0].title, QStringLiteral("Select working Folder"));
    EXPECT_EQ(FDialogs[0].initialFolder, start);
    EXPECT_EQ(page->txtWorkingFolder->text(), QStringLiteral("/srv/work area"));
    next();
    EXPECT_EQ(UploaderSettings->WorkingFolder(), QStringLiteral("/srv/work area"));
}

TEST_F(Wizard, NotificationPageNeedsAnAddressAndAnOutcomeWhenNotificationsAreOn) {
    const struct {
        bool notify;
        const char* addresses;
        bool onSuccess;
        bool onFailure;
        QString warning; // empty: the page may be left
    } cases[] = {
        {true, "   ", true, true, kAddressWarning},
        {true, "", false, false, kAddressWarning},
        {true, "a@store.example", false, false, kTypeWarning},
        {true, "not an address", false, true, QString()},
        {true, "a@store.example", true, false, QString()},
        {false, " ", false, false, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.addresses);
        TfrmWizard& w = open();
        next();
        next();
        TfraNotificationOptions* page = w.NotificationOptions();
        page->chkEmailNotifications->setChecked(c.notify);
        page->txtEmailAddress->setText(QLatin1String(c.addresses));
        page->chkNotifyOnUploadSuccess->setChecked(c.onSuccess);
        page->chkNotifyOnUploadFailure->setChecked(c.onFailure);
        EXPECT_EQ(page->txtEmailAddress->isEnabled(), c.notify);
        EXPECT_EQ(page->chkNotifyOnUploadFailure->isEnabled(), c.notify);
        back();
        if (c.warning.isEmpty()) {
            EXPECT_EQ(w.CurrentStep(), 2);
            EXPECT_TRUE(takeMessages().isEmpty());
            // The text is kept as typed.
            EXPECT_EQ(UploaderSettings->EmailAddresses(), QLatin1String(c.addresses));
            EXPECT_EQ(UploaderSettings->DoEmailNotifications(), c.notify);
        } else {
            EXPECT_EQ(w.CurrentStep(), 3);
            EXPECT_EQ(takeMessages(), QStringList{c.warning});
        }
    }
}

TEST_F(Wizard, PurgingNowShowsTheRedWarningAndTheScheduleFollowsItsCheckBox) {
    TfrmWizard& w = open();
    next();
    TfraPurgeOptions* page = w.PurgeOptions();
    // The purge date is the default, for information only.
    EXPECT_EQ(page->dtpPurgeDate->date(), clock::now().date().addDays(-180));
    EXPECT_FALSE(page->dtpPurgeDate->isEnabled());
    EXPECT_TRUE(page->dtpPurgeDate->isReadOnly());
    EXPECT_TRUE(page->chkScheduleLater->isChecked());

    const struct {
        bool purge;
        bool later;
    } cases[] = {{false, true}, {true, false}, {true, true}, {false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.purge << c.later);
        if (page->chkPurgeBackup->isChecked() != c.purge)
            click(page->chkPurgeBackup);
        if (page->chkScheduleLater->isChecked() != c.later)
            click(page->chkScheduleLater);
        const bool warn = c.purge && !c.later;
        EXPECT_EQ(page->lblPurgeMessage->isVisible(), warn);
        EXPECT_EQ(page->lblPurgeMessage->isEnabled(), warn);
        for (QWidget* scheduleControl :
             {static_cast<QWidget*>(page->lblScheduleDate), static_cast<QWidget*>(page->dtpScheduleDate),
              static_cast<QWidget*>(page->lblScheduleTime), static_cast<QWidget*>(page->dtpScheduleTime)})
            EXPECT_EQ(scheduleControl->isEnabled(), c.later) << scheduleControl->objectName().toStdString();
    }
    EXPECT_EQ(page->lblPurgeMessage->palette().color(QPalette::WindowText), QColor(Qt::red));
}

TEST_F(Wizard, PagesShowTheSettingsAndWriteThemBackUnchanged) {
    test::TempFolder data;
    const QString backup = data.file(QStringLiteral("old.dat"));
    test::writeFile(backup, "x");
    UploaderSettings->SetDoUseExistingBackup(true);
    UploaderSettings->SetBackupFile(backup);
    UploaderSettings->SetWorkingFolder(QStringLiteral("/srv/tmp"));
    UploaderSettings->SetDoPurgeBackup(true);
    UploaderSettings->SetPurgeDate(QDateTime(QDate(2025, 3, 4), QTime(0, 0)));
    UploaderSettings->SetScheduleDateTime(QDateTime(QDate(2031, 5, 6), QTime(2, 30)));
    UploaderSettings->SetDoEmailNotifications(false);
    UploaderSettings->SetEmailAddresses(QStringLiteral("x@y.example; z@y.example"));
    UploaderSettings->SetDoNotifyOnSuccess(false);
    TfrmWizard& w = open();
    EXPECT_TRUE(w.BackupOptions()->chkUseExistingBackup->isChecked());
    EXPECT_TRUE(w.BackupOptions()->btnOpenBackupFile->isEnabled());
    EXPECT_EQ(w.BackupOptions()->txtBackupFile->text(), QStringLiteral("old.dat"));
    EXPECT_EQ(w.PurgeOptions()->dtpPurgeDate->date(), QDate(2025, 3, 4));
    EXPECT_EQ(w.PurgeOptions()->dtpScheduleTime->time(), QTime(2, 30));
    EXPECT_FALSE(w.NotificationOptions()->txtEmailAddress->isEnabled());

    // A new schedule: the date of one picker and the time of the other.
    w.PurgeOptions()->dtpScheduleDate->setDate(QDate(2031, 7, 8));
    w.PurgeOptions()->dtpScheduleTime->setTime(QTime(21, 15));
    finish();
    EXPECT_EQ(UploaderSettings->BackupFile(), backup);
    EXPECT_EQ(UploaderSettings->WorkingFolder(), QStringLiteral("/srv/tmp"));
    EXPECT_TRUE(UploaderSettings->DoPurgeBackup());
    EXPECT_EQ(UploaderSettings->PurgeDate(), QDateTime(QDate(2025, 3, 4), QTime(0, 0)));
    EXPECT_EQ(UploaderSettings->ScheduleDateTime(), QDateTime(QDate(2031, 7, 8), QTime(21, 15)));
    EXPECT_FALSE(UploaderSettings->DoEmailNotifications());
    EXPECT_EQ(UploaderSettings->EmailAddresses(), QStringLiteral("x@y.example; z@y.example"));
    EXPECT_FALSE(UploaderSettings->DoNotifyOnSuccess());
    EXPECT_TRUE(UploaderSettings->DoNotifyOnFailure());
}

// The scheduler tools run while the window's thread goes on: Finish returns at once with the
// wizard hidden, and the wizard closes once the old task is gone and the new one registered.
TEST_F(Wizard, FinishWithSchedulingSavesThenReplacesTheTaskAndCloses) {
    TfrmWizard& w = open();
    bool ranNow = false;
    w.SetRunUploadHandler([&](QWidget*, TUploaderSettings&) { ranNow = true; });
    next();
    w.PurgeOptions()->dtpScheduleDate->setDate(QDate(2031, 1, 2));
    w.PurgeOptions()->dtpScheduleTime->setTime(QTime(23, 30));
    finish();
    test::writeFile(FTools.file(QStringLiteral("hold")), "");
    finish();
    EXPECT_EQ(takeMessages(), QStringList{kConfirm});
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(ranNow);
    EXPECT_TRUE(test::waitUntil([&] { return schedulerCalls().contains(QStringLiteral("call")); }, 10s));
    EXPECT_FALSE(schedulerCalls().contains(QStringLiteral("end"))); // the tool is still waiting
    EXPECT_NE(w.CurrentFrame(), nullptr);                           // and the wizard is not closed yet
    QFile::remove(FTools.file(QStringLiteral("hold")));
    EXPECT_TRUE(test::waitUntil([&] { return w.CurrentFrame() == nullptr; }, 10s));

    TUploaderSettings saved;
    saved.LoadFromFile(UploaderSettingsFileName());
    EXPECT_TRUE(saved.DoSchedulePurge());
    EXPECT_EQ(saved.ScheduleDateTime(), QDateTime(QDate(2031, 1, 2), QTime(23, 30)));

    const QStringList calls = schedulerCalls();
    const qsizetype second = calls.lastIndexOf(QStringLiteral("call"));
    ASSERT_GT(second, 0);
    EXPECT_EQ(
        calls.mid(0, second),
        (QStringList{QStringLiteral("call"), QStringLiteral("--no-ask-password"), QStringLiteral("stop"),
                     QStringLiteral("OrvoDBUploader*.timer"), QStringLiteral("end")}));
    const QStringList create = calls.mid(second);
    EXPECT_TRUE(create.contains(QStringLiteral("--on-calendar=2031-01-02 23:30:00")));
    EXPECT_EQ(create.mid(create.size() - 2),
              (QStringList{QStringLiteral("-scheduled"), QStringLiteral("end")}));
}

TEST_F(Wizard, FinishWithoutSchedulingRunsTheUploadWithTheSavedSettingsWhileHidden) {
    TfrmWizard& w = open();
    int calls = 0;
    w.SetRunUploadHandler([&](QWidget* owner, TUploaderSettings& settings) {
        ++calls;
        EXPECT_EQ(owner, &w);
        EXPECT_FALSE(w.isVisible());
        EXPECT_TRUE(w.IsTrayIconDeleted());
        EXPECT_EQ(&settings, UploaderSettings);
        TUploaderSettings saved;
        saved.LoadFromFile(UploaderSettingsFileName());
        EXPECT_FALSE(saved.DoSchedulePurge());
        EXPECT_EQ(saved.EmailAddresses(), QStringLiteral("it@store.example"));
    });
    next();
    click(w.PurgeOptions()->chkScheduleLater);
    next();
    w.NotificationOptions()->txtEmailAddress->setText(QStringLiteral("it@store.example"));
    next();
    finish();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(schedulerCalls().isEmpty());
}

TEST_F(Wizard, AFailingRunOrASettingsFileThatCannotBeWrittenEndsCleanly) {
    // The run raising: the wizard still closes, and the reason is logged.
    {
        debugoutput::Capture capture;
        TfrmWizard& w = open();
        w.SetRunUploadHandler(
            [](QWidget*, TUploaderSettings&) { throw orvo::Exception(QStringLiteral("no window")); });
        next();
        click(w.PurgeOptions()->chkScheduleLater);
        finish();
        finish();
        EXPECT_FALSE(w.isVisible());
        EXPECT_EQ(capture.count(QStringLiteral("[TfrmWizard.RunNow] no window")), 1);
    }
    takeMessages();
    // A settings file that cannot be written: the user is told, nothing is scheduled, the wizard stays.
    QFile::remove(UploaderSettingsFileName());
    // A folder in the file's place: no user, root included, can write the file there.
    const QString blocked = FApp.file(QStringLiteral("blocked"));
    ASSERT_TRUE(QDir().mkpath(blocked + QStringLiteral("/LastDBUploadSettings.xml")));
    appfolder::setApplicationFolder(blocked);
    TfrmWizard& w = open();
    finish();
    finish();
    const QStringList messages = takeMessages();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0], kConfirm);
    EXPECT_TRUE(messages[1].contains(QStringLiteral("LastDBUploadSettings.xml")))
        << messages[1].toStdString();
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(schedulerCalls().isEmpty());
}

// With a tray (the desktop's offer pretended here): the menu and the icon hide and show the wizard.
TEST_F(Wizard, CancelExitAndTheMenuCloseOrHideWithoutSaving) {
    const TScopedTrayAvailability tray(true);
    TfrmWizard& w = open();
    EXPECT_TRUE(w.IsShowing);
    EXPECT_FALSE(w.mnuShowOrvoUploader->isVisible());
    EXPECT_TRUE(w.mnuHideOrvoUploader->isVisible());
    w.mnuHideOrvoUploader->trigger();
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(w.mnuShowOrvoUploader->isVisible());
    EXPECT_FALSE(w.mnuHideOrvoUploader->isVisible());
    w.mnuShowOrvoUploader->trigger();
    EXPECT_TRUE(w.isVisible());
    // The tray icon's clicks toggle the window.
    w.TrayMessage(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(w.isVisible());
    w.TrayMessage(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(w.isVisible());
    w.TrayMessage(QSystemTrayIcon::Context);
    EXPECT_TRUE(w.pmMain->isVisible());
    w.pmMain->close();
    w.mnuExit->trigger();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.CurrentFrame(), nullptr);

    TfrmWizard& again = open();
    next();
    click(again.btnCancel);
    EXPECT_FALSE(again.isVisible());
    EXPECT_FALSE(settingsFileExists());
    EXPECT_TRUE(schedulerCalls().isEmpty());
}

} // namespace
