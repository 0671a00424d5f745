#pragma once
// The settings wizard: four pages that collect UploaderSettings, then either a scheduled run or a
// run at once in the progress window. Closing it in any way ends the program.
#include "backupcourier/ui/FormTaskTray.h"

#include <functional>

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QStackedLayout;
class TUploaderSettings;
class TValidationFrame;
class TfraMainBackupOptions;
class TfraNotificationOptions;
class TfraPurgeOptions;
class TfraSummary;

// Runs the backup and upload at once: shows the progress window modally, owned by AOwner, for the
// settings just saved. The program supplies it; it may raise.
using TRunUploadHandler = std::function<void(QWidget* AOwner, TUploaderSettings& ASettings)>;

class TfrmWizard : public TfrmTaskTray {
    Q_OBJECT

public:
    static constexpr int kStepCount = 4;

    explicit TfrmWizard(QWidget* AParent = nullptr);
    ~TfrmWizard() override;

    void SetRunUploadHandler(TRunUploadHandler AHandler) { FRunUpload = std::move(AHandler); }

    int CurrentStep() const { return FCurrentStep; }
    TValidationFrame* CurrentFrame() const { return FCurrentFrame; }

    TfraMainBackupOptions* BackupOptions() const { return FBackupOptions; }
    TfraPurgeOptions* PurgeOptions() const { return FPurgeOptions; }
    TfraNotificationOptions* NotificationOptions() const { return FNotificationOptions; }
    TfraSummary* Summary() const { return FSummary; }

    QLabel* lblMain;
    QFrame* pnlControls;
    QPushButton* btnCancel;
    QPushButton* btnBack;
    QPushButton* btnNext;
    QPushButton* btnFinish;
    QFrame* pnlWizard;
    QMenu* pmMain;
    QAction* mnuShowOrvoUploader;
    QAction* mnuHideOrvoUploader;
    QAction* mnuExit;

    // The tray icon's clicks: a left click toggles the window, a right click pops up pmMain.
    void TrayMessage(QSystemTrayIcon::ActivationReason AReason);

protected:
    void closeEvent(QCloseEvent* AEvent) override;

private:
    void CreateControls();
    void btnNextClick();
    void btnBackClick();
    void btnCancelClick();
    void btnFinishClick();
    void mnuShowOrvoUploaderClick();
    void mnuHideOrvoUploaderClick();
    void mnuExitClick();
    void GoToStep(int AStep);
    void CollectSettings();
    // Saves the settings file; false (after telling the user) when the file could not be written,
    // so that nothing is scheduled or run for settings that were not saved.
    bool SaveSettings();
    // Replaces the scheduled task off the window's thread, then closes.
    void Schedule();
    void RunNow();

    TfraMainBackupOptions* FBackupOptions = nullptr;
    TfraPurgeOptions* FPurgeOptions = nullptr;
    TfraNotificationOptions* FNotificationOptions = nullptr;
    TfraSummary* FSummary = nullptr;
    TValidationFrame* FCurrentFrame = nullptr;
    QStackedLayout* FPages = nullptr;
    int FCurrentStep = 0;
    TRunUploadHandler FRunUpload;
};
