// The windows on a desktop without a system tray (the offscreen platform has none): nothing may
// vanish behind an icon that does not exist.
#include "backupcourier/moLaunch.h"
#include "backupcourier/moUploaderRun.h"
#include "backupcourier/moUploaderSettings.h"
#include "backupcourier/ui/FrmProgress.h"
#include "backupcourier/ui/FrmWizard.h"
#include "platform/AppFolder.h"

#include "TestSupport.h"

#include <QAction>
#include <QFile>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <gtest/gtest.h>
#include <memory>

using namespace orvo;
using namespace std::chrono_literals;

namespace {

class NoTray : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
        appfolder::setApplicationFolder(FApp.path());
        CreateUploaderSettings();
        // The run's end sends nothing: no mail service here.
        UploaderSettings->SetDoEmailNotifications(false);
        UploaderSettings->SaveToFile(UploaderSettingsFileName());
    }
    void TearDown() override {
        FreeUploaderSettings();
        appfolder::setApplicationFolder(QString());
    }
    test::TempFolder FApp;
};

// The close box does what Exit does: the run stops, the window closes once its end is done, and
// the settings file stays so that the next start resumes. Hide only minimises.
TEST_F(NoTray, TheProgressWindowStaysInSightAndItsCloseBoxExits) {
    TfrmUploaderProgress w(TfrmUploaderProgress::TNotStarted{});
    bool closed = false;
    QObject::connect(&w, &TfrmUploaderProgress::Closed, [&] { closed = true; });
    w.ShowAtStart();
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.HasTray());
    w.mnuHideOrvoUploader->trigger();
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(w.isMinimized());
    w.mnuShowOrvoUploader->trigger();
    EXPECT_FALSE(w.isMinimized());

    w.close();
    w.close(); // pressed again while the run is ending: the window waits for that end all the same
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(closed);
    EXPECT_TRUE(w.Run()->IsCanceled());
    EXPECT_FALSE(w.btnCancel->isEnabled());
    EXPECT_TRUE(test::waitUntil([&] { return closed; }, 10s));
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(QFile::exists(UploaderSettingsFileName()));
}

TEST_F(NoTray, TheWizardOnlyMinimises) {
    TfrmWizard w;
    w.show();
    w.mnuHideOrvoUploader->trigger();
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(w.isMinimized());
}

// Where a tray exists the windows live behind it as before: hidden at start and by the close box,
// the run going on.
TEST_F(NoTray, WithATrayTheWindowsHideBehindIt) {
    const TScopedTrayAvailability tray(true);
    TfrmUploaderProgress w(TfrmUploaderProgress::TNotStarted{});
    ASSERT_TRUE(w.HasTray());
    w.ShowAtStart();
    EXPECT_TRUE(w.isHidden());
    w.mnuShowOrvoUploader->trigger();
    EXPECT_TRUE(w.isVisible());
    w.close();
    EXPECT_TRUE(w.isHidden());
    EXPECT_FALSE(w.Run()->IsCanceled());
    EXPECT_TRUE(w.btnCancel->isEnabled());

    TfrmWizard wizard;
    wizard.show();
    wizard.mnuHideOrvoUploader->trigger();
    EXPECT_TRUE(wizard.isHidden());
}

} // namespace
