/*
 * Implements the window that shows a TUploaderRun: the run's signals feed the log, the progress
 * bar and the final close. Closing follows one path. The close box hides the window to the tray,
 * or triggers Exit when there is no tray. Cancel and Exit set FOverrideHide and ask the run to
 * stop. The run's Finished signal then sets FRunFinished and closes again, and only then is the
 * close accepted, the notification sent and Closed emitted. ShowModal waits on that Closed signal.
 */
#include "backupcourier/ui/FrmProgress.h"

#include "backupcourier/moLaunch.h"
#include "backupcourier/moUploaderRun.h"
#include "backupcourier/ui/FrmWizard.h"
#include "backupcourier/ui/ValidationFrame.h"
#include "dialogs/moAPIMessageBox.h"
#include "platform/Exception.h"
#include "runtime/moLogging.h"

#include <QAction>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFrame>
#include <QHBoxLayout>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

TfrmUploaderProgress::TfrmUploaderProgress(QWidget* AOwner) : TfrmUploaderProgress(TNotStarted{}, AOwner) {
    // Start is called only after the delegated constructor has connected the run's signals, so
    // whatever the run emits from then on reaches the window.
    FRun->Start();
}

TfrmUploaderProgress::TfrmUploaderProgress(TNotStarted, QWidget* AOwner)
    : TfrmTaskTray(AOwner), FIsMainWindow(AOwner == nullptr) {
    if (AOwner)
        setWindowFlag(Qt::Window);
    // FormCreate
    CreateControls();
    CentreOnMainWindow();
    SetOnTrayMessage([this](QSystemTrayIcon::ActivationReason reason) { TrayMessage(reason); });
    mmoLog->clear();
    FRun = new TUploaderRun(this);
    connect(FRun, &TUploaderRun::LogMessage, mmoLog, &QPlainTextEdit::appendPlainText);
    connect(FRun, &TUploaderRun::BeginWork, this, [this](qint64 AMaximum) {
        // The shift chosen here is applied to the maximum and to every later Work count, so the
        // bar's value and maximum stay in the same scale: with a shift of 10, 5,242,880 bytes
        // become a maximum of 5,120.
        FProgressShift = ProgressShift(AMaximum);
        pbMain->setValue(0);
        pbMain->setMaximum(static_cast<int>(AMaximum >> FProgressShift));
    });
    connect(FRun, &TUploaderRun::Work, this,
            [this](qint64 ACount) { pbMain->setValue(static_cast<int>(ACount >> FProgressShift)); });
    connect(FRun, &TUploaderRun::Finished, this, &TfrmUploaderProgress::OnRunFinished);
}

// FormDestroy: the run's destructor frees the threads in their order.
TfrmUploaderProgress::~TfrmUploaderProgress() = default;

void TfrmUploaderProgress::CreateControls() {
    setObjectName(QStringLiteral("frmUploaderProgress"));
    setWindowTitle(QStringLiteral("Uploader Progress"));
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    setFixedSize(405, 317);

    pnlProgress = NewControl<QFrame>("pnlProgress", this);
    pnlProgress->setFixedHeight(25);
    pbMain = NewControl<QProgressBar>("pbMain", pnlProgress);
    pbMain->setTextVisible(false);
    btnCancel = NewControl<QPushButton>("btnCancel", QStringLiteral("Cancel"), pnlProgress);
    btnCancel->setFixedWidth(75);
    auto* row = new QHBoxLayout(pnlProgress);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(pbMain, 1);
    row->addWidget(btnCancel);

    mmoLog = NewControl<QPlainTextEdit>("mmoLog", this);
    mmoLog->setReadOnly(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(pnlProgress);
    layout->addWidget(mmoLog, 1);

    pmMain = NewControl<QMenu>("pmMain", this);
    mnuShowOrvoUploader = pmMain->addAction(QStringLiteral("Show Orvo Data Uploader"));
    mnuShowOrvoUploader->setObjectName(QStringLiteral("mnuShowOrvoUploader"));
    mnuHideOrvoUploader = pmMain->addAction(QStringLiteral("Hide Orvo Data Uploader"));
    mnuHideOrvoUploader->setObjectName(QStringLiteral("mnuHideOrvoUploader"));
    mnuN1 = pmMain->addSeparator();
    mnuN1->setObjectName(QStringLiteral("mnuN1"));
    mnuExit = pmMain->addAction(QStringLiteral("Exit"));
    mnuExit->setObjectName(QStringLiteral("mnuExit"));
    SetShowHideItems(mnuShowOrvoUploader, mnuHideOrvoUploader);

    connect(btnCancel, &QPushButton::clicked, this, &TfrmUploaderProgress::CancelProcess);
    connect(mnuShowOrvoUploader, &QAction::triggered, this, &TfrmUploaderProgress::mnuShowOrvoUploaderClick);
    connect(mnuHideOrvoUploader, &QAction::triggered, this, &TfrmUploaderProgress::mnuHideOrvoUploaderClick);
    connect(mnuExit, &QAction::triggered, this, &TfrmUploaderProgress::mnuExitClick);
}

void TfrmUploaderProgress::ShowModal() {
    QEventLoop loop;
    connect(this, &TfrmUploaderProgress::Closed, &loop, &QEventLoop::quit);
    // Application-modal while the nested loop runs; the loop quits on Closed, which closeEvent
    // emits only once the close is accepted.
    setWindowModality(Qt::ApplicationModal);
    show();
    loop.exec();
}

void TfrmUploaderProgress::ShowAtStart() {
    show();
    // With a tray, the window is shown and then hidden at once, so it starts in the tray. Without
    // one it stays visible, because nothing could bring it back.
    if (HasTray())
        hide();
}

void TfrmUploaderProgress::CancelProcess() {
    if (ShowMessage(this, QString::fromLatin1(kApplicationTitle),
                    QStringLiteral("Are you sure you want to cancel?"), MB_YESNO | MB_ICONWARNING) != IDYES)
        return;
    // The e-mail and the clean-up run off this thread; the window closes when they are done.
    btnCancel->setEnabled(false);
    // FOverrideHide lets the close that follows the run's end go through instead of hiding the
    // window.
    FOverrideHide = true;
    FRun->Cancel();
}

void TfrmUploaderProgress::mnuExitClick() {
    btnCancel->setEnabled(false);
    FOverrideHide = true;
    FRun->Exit();
}

void TfrmUploaderProgress::OnRunFinished() {
    if (FRunFinished)
        return; // an Exit or Cancel that crossed the run's own end
    FRunFinished = true;
    FOverrideHide = true;
    // Re-enters closeEvent, which now finds both flags set and accepts the close.
    close();
}

void TfrmUploaderProgress::TerminateThreads() {
    FRun->SendNotificationQuietly("TfrmUploaderProgress.TerminateThreads");
}

void TfrmUploaderProgress::closeEvent(QCloseEvent* AEvent) {
    if (!FOverrideHide) {
        AEvent->ignore();
        if (HasTray())
            hide(); // the close box only hides: the run goes on in the tray
        else
            mnuExitClick(); // nothing could bring a hidden window back: the run stops and resumes later
        return;
    }
    if (!FRunFinished) {
        // Exit or Cancel is ending the run off this thread; the window closes itself when it is done.
        AEvent->ignore();
        return;
    }
    if (FIsMainWindow)
        btnCancel->setEnabled(false);
    // Reached only on the accepted path, after the run has finished.
    TerminateThreads();
    AEvent->accept();
    Q_EMIT Closed();
}

void TfrmUploaderProgress::TrayMessage(QSystemTrayIcon::ActivationReason AReason) {
    HandleTrayClick(AReason, pmMain);
}

void TfrmUploaderProgress::mnuShowOrvoUploaderClick() {
    ShowFromTray();
}

void TfrmUploaderProgress::mnuHideOrvoUploaderClick() {
    HideToTray();
}

void UseProgressWindowForRunNow(TfrmWizard& AWizard) {
    // Replaces the wizard's run handler so that running now shows this progress window modally
    // over the wizard.
    AWizard.SetRunUploadHandler([](QWidget* AOwner, TUploaderSettings&) {
        // Freed however the modal run ends; an error goes on to the wizard, which then closes.
        TfrmUploaderProgress progress(AOwner);
        // Returns only after Closed, and the window is then destroyed together with its run as it
        // leaves scope.
        progress.ShowModal();
    });
}
