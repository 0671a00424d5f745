#pragma once
// Wizard page 3: whether and to whom the result e-mail goes, and for which outcomes.
#include "backupcourier/ui/ValidationFrame.h"

class QCheckBox;
class QLabel;
class QLineEdit;

class TfraNotificationOptions : public TValidationFrame {
    Q_OBJECT

public:
    explicit TfraNotificationOptions(QWidget* AParent = nullptr);

    void PopulateFromUploaderSettings();
    void PopulateSettings();
    // With notifications on: some address text, and at least one outcome.
    bool Validate() override;

    QCheckBox* chkEmailNotifications;
    QLabel* lblEmailAddresses;
    QLineEdit* txtEmailAddress;
    QCheckBox* chkNotifyOnUploadSuccess;
    QCheckBox* chkNotifyOnUploadFailure;

private:
    void chkEmailNotificationsClick();
};
