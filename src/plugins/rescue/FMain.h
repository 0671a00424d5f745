#pragma once
// The rescue tool's main window: five operation buttons, each starting its worker thread, whose
// messages go to the log screen; the buttons stay disabled until the operation has ended.
#include "moDataRecoveryCommonDelegates.h"

#include <QWidget>
#include <memory>

class QLabel;
class QPushButton;
class TfrmLogScreen;
class TWindowRelay;
class TmoBaseDatabaseThread;

// The one log screen of the plug-in, owned by the main window.
extern TfrmLogScreen* GlobalLogScreen;

class TfrmMain : public QWidget {
    Q_OBJECT
public:
    explicit TfrmMain(QWidget* AParent = nullptr);
    ~TfrmMain() override;

    void LogMessage(TMessageEventType AType, const QString& AMessage);
    void ThreadCompleted();
    void EnableButtons(bool AEnabled);
    // Whether an operation is running (its buttons are disabled).
    bool Running() const { return FRunning; }

    void btnShowLogClick();
    void btnIntegrityCheckClick();
    void btnRestoreDatabaseBackupClick();
    void btnRepairWithoughtDataLossClick();
    void btnRepairWithDataLossClick();
    void btnDataCopyToBlankDBClick();

private:
    QPushButton* AddOperationButton(const QString& AName, const QString& AText, bool AWarning);
    // Binds the thread's events to this window, readies the log screen and starts the thread.
    void StartOperation(TmoBaseDatabaseThread* AThread, TThreadNotifyEvent& ACompleted,
                        const QString& ATitle);
    void StartRepair(bool AAllowDataLoss);

    QLabel* lblTitle;
    QLabel* lblInfo;
    QPushButton* btnShowLog;
    QPushButton* btnIntegrityCheck;
    QPushButton* btnRestoreDatabaseBackup;
    QPushButton* btnRepairWithoughtDataLoss;
    QPushButton* btnRepairWithDataLoss;
    QPushButton* btnDataCopyToBlankDB;
    std::shared_ptr<TWindowRelay> FRelay;
    bool FRunning = false;
};
