#pragma once
// Wizard page 2: purging old rows before the upload, and running now or at a scheduled time.
#include "backupcourier/ui/ValidationFrame.h"

class QCheckBox;
class QDateEdit;
class QLabel;
class QTimeEdit;

class TfraPurgeOptions : public TValidationFrame {
    Q_OBJECT

public:
    explicit TfraPurgeOptions(QWidget* AParent = nullptr);

    void PopulateFromUploaderSettings();
    void PopulateSettings();

    QCheckBox* chkPurgeBackup;
    QLabel* lblPurgeDate;
    QDateEdit* dtpPurgeDate;
    QLabel* lblPurgeMessage;
    QCheckBox* chkScheduleLater;
    QLabel* lblScheduleDate;
    QDateEdit* dtpScheduleDate;
    QLabel* lblScheduleTime;
    QTimeEdit* dtpScheduleTime;

private:
    // The red warning shows exactly when purging runs now; the schedule controls follow the
    // schedule check box.
    void UpdateControls();
};
