#pragma once
// The progress window: runs one backup-and-upload (TUploaderRun) and shows its lines in a memo
// and the bytes sent in a progress bar, living mostly hidden behind its tray icon. Either the
// program's main window or a modal window under the wizard; it starts the run while it is created.
#include "backupcourier/ui/FormTaskTray.h"

class QAction;
class QCloseEvent;
class QFrame;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class TUploaderRun;
class TfrmWizard;

class TfrmUploaderProgress : public TfrmTaskTray {
    Q_OBJECT

public:
    // AOwner null: the application's main window. Otherwise a window owned by AOwner that
    // ShowModal runs.
    explicit TfrmUploaderProgress(QWidget* AOwner = nullptr);
    // For pictures of the window: its run is created but not started, so that the display can be
    // fed through Run()'s signals without a database or a server.
    struct TNotStarted {};
    TfrmUploaderProgress(TNotStarted, QWidget* AOwner = nullptr);
    ~TfrmUploaderProgress() override;

    // Shows the window modally and returns once it has closed for good.
    void ShowModal();
    // Start-up's showing of the program's main window: the run has begun while the window was
    // created; with a tray it lives there from now on, without one it stays in sight.
    void ShowAtStart();

    // The Cancel button: asks, then sends the result e-mail, removes the settings file and the
    // scheduled task and closes.
    void CancelProcess();
    // The tray icon's clicks: a left click toggles the window, a right click pops up pmMain.
    void TrayMessage(QSystemTrayIcon::ActivationReason AReason);
    void mnuShowOrvoUploaderClick();
    void mnuHideOrvoUploaderClick();
    // Ends the run without a question; the settings file stays for the next start to resume.
    void mnuExitClick();

    TUploaderRun* Run() const { return FRun; }

    QFrame* pnlProgress;
    QProgressBar* pbMain;
    QPushButton* btnCancel;
    QPlainTextEdit* mmoLog;
    QMenu* pmMain;
    QAction* mnuShowOrvoUploader;
    QAction* mnuHideOrvoUploader;
    QAction* mnuN1;
    QAction* mnuExit;

Q_SIGNALS:
    // The window has closed for good (the run is over).
    void Closed();

protected:
    void closeEvent(QCloseEvent* AEvent) override;

private:
    void CreateControls();
    void TerminateThreads();
    void OnRunFinished();

    bool FOverrideHide = false;
    bool FRunFinished = false;
    bool FIsMainWindow;
    int FProgressShift = 0;
    TUploaderRun* FRun = nullptr;
};

// The program's run-now path: the wizard's Finish without scheduling runs the saved settings in a
// progress window shown modally under the hidden wizard, which has removed its own tray icon.
void UseProgressWindowForRunNow(TfrmWizard& AWizard);
