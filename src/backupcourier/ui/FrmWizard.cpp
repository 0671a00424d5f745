#include "backupcourier/ui/FrmWizard.h"

#include "backupcourier/moLaunch.h"
#include "backupcourier/moUploaderScheduler.h"
#include "backupcourier/moUploaderSettings.h"
#include "backupcourier/ui/FraMainBackupOptions.h"
#include "backupcourier/ui/FraNotificationOptions.h"
#include "backupcourier/ui/FraPurgeOptions.h"
#include "backupcourier/ui/FraSummary.h"
#include "dialogs/moAPIMessageBox.h"
#include "platform/Exception.h"
#include "runtime/moLogging.h"

#include <QAction>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

TfrmWizard::TfrmWizard(QWidget* AParent) : TfrmTaskTray(AParent) {
    // FormCreate
    CreateControls();
    FBackupOptions = new TfraMainBackupOptions(pnlWizard);
    FPurgeOptions = new TfraPurgeOptions(pnlWizard);
    FNotificationOptions = new TfraNotificationOptions(pnlWizard);
    FSummary = new TfraSummary(pnlWizard);
    for (TValidationFrame* page :
         {static_cast<TValidationFrame*>(FBackupOptions), static_cast<TValidationFrame*>(FPurgeOptions),
          static_cast<TValidationFrame*>(FNotificationOptions), static_cast<TValidationFrame*>(FSummary)})
        FPages->addWidget(page);
    FBackupOptions->PopulateFromUploaderSettings();
    FPurgeOptions->PopulateFromUploaderSettings();
    FNotificationOptions->PopulateFromUploaderSettings();
    FCurrentFrame = FBackupOptions;
    GoToStep(1);
    SetOnTrayMessage([this](QSystemTrayIcon::ActivationReason reason) { TrayMessage(reason); });
}

TfrmWizard::~TfrmWizard() = default;

void TfrmWizard::CreateControls() {
    setObjectName(QStringLiteral("frmWizard"));
    setWindowTitle(QStringLiteral("Upload Wizard"));
    setFont(QFont(QStringLiteral("Tahoma"), 8));

    lblMain = NewControl<QLabel>("lblMain", this);
    lblMain->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblMain->setFont(QFont(QStringLiteral("Trebuchet MS"), 8));
    lblMain->setMinimumHeight(17);

    pnlWizard = NewControl<QFrame>("pnlWizard", this);
    pnlWizard->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    FPages = new QStackedLayout(pnlWizard);

    pnlControls = NewControl<QFrame>("pnlControls", this);
    btnCancel = NewControl<QPushButton>("btnCancel", QStringLiteral("Cancel"), pnlControls);
    btnBack = NewControl<QPushButton>("btnBack", QStringLiteral("< Back"), pnlControls);
    btnNext = NewControl<QPushButton>("btnNext", QStringLiteral("Next >"), pnlControls);
    btnFinish = NewControl<QPushButton>("btnFinish", QStringLiteral("Finish"), pnlControls);
    auto* buttons = new QHBoxLayout(pnlControls);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addWidget(btnCancel);
    buttons->addWidget(btnBack);
    buttons->addStretch(1);
    buttons->addWidget(btnNext);
    buttons->addWidget(btnFinish);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 4);
    layout->setSpacing(3);
    layout->addWidget(lblMain);
    layout->addWidget(pnlWizard, 1);
    layout->addWidget(pnlControls);

    pmMain = NewControl<QMenu>("pmMain", this);
    mnuShowOrvoUploader = pmMain->addAction(QStringLiteral("Show Orvo Data Uploader"));
    mnuHideOrvoUploader = pmMain->addAction(QStringLiteral("Hide Orvo Data Uploader"));
    pmMain->addSeparator();
    mnuExit = pmMain->addAction(QStringLiteral("Exit"));
    SetShowHideItems(mnuShowOrvoUploader, mnuHideOrvoUploader);

    connect(btnNext, &QPushButton::clicked, this, [this] { btnNextClick(); });
    connect(btnBack, &QPushButton::clicked, this, [this] { btnBackClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
    connect(btnFinish, &QPushButton::clicked, this, [this] { btnFinishClick(); });
    connect(mnuShowOrvoUploader, &QAction::triggered, this, [this] { mnuShowOrvoUploaderClick(); });
    connect(mnuHideOrvoUploader, &QAction::triggered, this, [this] { mnuHideOrvoUploaderClick(); });
    connect(mnuExit, &QAction::triggered, this, [this] { mnuExitClick(); });

    // The client area of the form, grown where the fonts of this machine need more room.
    resize(QSize(420, 287).expandedTo(minimumSizeHint()));
    CentreOnMainWindow();
}

void TfrmWizard::GoToStep(int AStep) {
    // The page being left checks its input, whichever way the user goes.
    if (FCurrentFrame && !FCurrentFrame->Validate())
        return;
    if (AStep < kStepCount) {
        FCurrentStep = std::max(AStep, 1);
        btnFinish->setText(QStringLiteral("Finish"));
    } else {
        FCurrentStep = kStepCount;
        btnFinish->setText(QStringLiteral("Done"));
    }
    CollectSettings();
    FCurrentFrame = static_cast<TValidationFrame*>(FPages->widget(FCurrentStep - 1));
    if (FCurrentFrame == FSummary)
        FSummary->PopulateFromUploaderSettings();
    FPages->setCurrentWidget(FCurrentFrame);
    btnBack->setEnabled(FCurrentStep != 1);
    btnNext->setEnabled(FCurrentStep != kStepCount);
    lblMain->setText(QStringLiteral("Step %1 of %2").arg(FCurrentStep).arg(kStepCount));
}

void TfrmWizard::CollectSettings() {
    FBackupOptions->PopulateSettings();
    FPurgeOptions->PopulateSettings();
    FNotificationOptions->PopulateSettings();
}

void TfrmWizard::btnNextClick() {
    GoToStep(FCurrentStep + 1);
}

void TfrmWizard::btnBackClick() {
    GoToStep(FCurrentStep - 1);
}

void TfrmWizard::btnCancelClick() {
    close();
}

void TfrmWizard::btnFinishClick() {
    if (FCurrentStep != kStepCount) {
        GoToStep(kStepCount);
        return;
    }
    if (ShowMessage(this, QString::fromLatin1(kApplicationTitle),
                    QStringLiteral("Are you sure you are happy with your settings?"),
                    MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    if (!SaveSettings())
        return;
    if (UploaderSettings->DoSchedulePurge()) {
        Schedule();
        return;
    }
    RunNow();
    close();
}

bool TfrmWizard::SaveSettings() {
    try {
        UploaderSettings->SaveToFile(UploaderSettingsFileName());
    } catch (const std::exception& e) {
        ShowMessage(this, QString::fromLatin1(kApplicationTitle), orvo::exceptionMessage(e),
                    MB_OK | MB_ICONERROR);
        return false;
    }
    return true;
}

void TfrmWizard::Schedule() {
    // The wizard is gone from the screen at once; the tools may take their time off this thread,
    // and the wizard closes (ending the program) when they are done. A task left from an earlier
    // set-up would run as well, so it goes first.
    setEnabled(false);
    hide();
    DeleteFromTray();
    ReplaceScheduleInBackground(this, UploaderSettings->ScheduleDateTime(), [this] { close(); });
}

void TfrmWizard::RunNow() {
    hide();
    // The progress window brings its own icon.
    DeleteFromTray();
    if (!FRunUpload) {
        GlobalDebugOutput(QStringLiteral("[TfrmWizard.RunNow] no progress window to run the upload in"));
        return;
    }
    try {
        FRunUpload(this, *UploaderSettings);
    } catch (const std::exception& e) {
        GlobalDebugOutput(QStringLiteral("[TfrmWizard.RunNow] %s"), orvo::exceptionMessage(e));
    }
}

void TfrmWizard::mnuShowOrvoUploaderClick() {
    ShowFromTray();
}

void TfrmWizard::mnuHideOrvoUploaderClick() {
    HideToTray();
}

void TfrmWizard::mnuExitClick() {
    close();
}

void TfrmWizard::TrayMessage(QSystemTrayIcon::ActivationReason AReason) {
    HandleTrayClick(AReason, pmMain);
}

void TfrmWizard::closeEvent(QCloseEvent* AEvent) {
    FCurrentFrame = nullptr;
    AEvent->accept();
}
