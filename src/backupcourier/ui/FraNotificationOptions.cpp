/*
 * Builds the notification wizard page. The address and outcome controls are enabled only while
 * e-mail notifications are ticked, and the page's four values move between the controls and
 * UploaderSettings. Validate checks only while notifications are on, and it warns about the first
 * problem it finds and returns false.
 */
#include "backupcourier/ui/FraNotificationOptions.h"

#include "backupcourier/moUploaderSettings.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

TfraNotificationOptions::TfraNotificationOptions(QWidget* AParent)
    : TValidationFrame(QStringLiteral("Notification Options"), AParent) {
    setObjectName(QStringLiteral("fraNotificationOptions"));
    chkEmailNotifications =
        NewControl<QCheckBox>("chkEmailNotifications", QStringLiteral("Use Email Notifications"), grpMain);
    lblEmailAddresses = NewControl<QLabel>("lblEmailAddresses", QStringLiteral("Email Address:"), grpMain);
    txtEmailAddress = NewControl<QLineEdit>("txtEmailAddress", grpMain);
    // The placeholder shows the expected format; the text is stored exactly as typed, without
    // splitting.
    txtEmailAddress->setPlaceholderText(
        QStringLiteral("Separate with ;  e.g. a@shop.example;b@shop.example"));
    chkNotifyOnUploadSuccess = NewControl<QCheckBox>("chkNotifyOnUploadSuccess",
                                                     QStringLiteral("Notify on upload complete"), grpMain);
    chkNotifyOnUploadFailure =
        NewControl<QCheckBox>("chkNotifyOnUploadFailure", QStringLiteral("Notify on upload failed"), grpMain);

    auto* grid = new QGridLayout(grpMain);
    grid->addWidget(chkEmailNotifications, 0, 0, 1, 2);
    // The edit takes the whole width so that its placeholder example can be read.
    grid->addWidget(lblEmailAddresses, 1, 0, 1, 2);
    grid->addWidget(txtEmailAddress, 2, 0, 1, 2);
    grid->addWidget(chkNotifyOnUploadSuccess, 3, 0, 1, 2);
    grid->addWidget(chkNotifyOnUploadFailure, 4, 0, 1, 2);
    grid->setRowStretch(5, 1);
    grid->setColumnStretch(1, 1);

    connect(chkEmailNotifications, &QCheckBox::toggled, this, [this] { chkEmailNotificationsClick(); });
    // Runs once here because the box starts unticked and toggled fires only on a change; without
    // this call the dependent controls would start enabled.
    chkEmailNotificationsClick();
}

void TfraNotificationOptions::chkEmailNotificationsClick() {
    const bool on = chkEmailNotifications->isChecked();
    lblEmailAddresses->setEnabled(on);
    txtEmailAddress->setEnabled(on);
    chkNotifyOnUploadSuccess->setEnabled(on);
    chkNotifyOnUploadFailure->setEnabled(on);
}

void TfraNotificationOptions::PopulateFromUploaderSettings() {
    chkEmailNotifications->setChecked(UploaderSettings->DoEmailNotifications());
    txtEmailAddress->setText(UploaderSettings->EmailAddresses());
    chkNotifyOnUploadSuccess->setChecked(UploaderSettings->DoNotifyOnSuccess());
    chkNotifyOnUploadFailure->setChecked(UploaderSettings->DoNotifyOnFailure());
    // Called last, after all four values are set, so the enabled states follow the loaded box even
    // when setChecked did not change it.
    chkEmailNotificationsClick();
}

void TfraNotificationOptions::PopulateSettings() {
    UploaderSettings->SetDoEmailNotifications(chkEmailNotifications->isChecked());
    // Saved even while notifications are off, so the addresses and outcome choices survive turning
    // notifications off and on again.
    UploaderSettings->SetEmailAddresses(txtEmailAddress->text());
    UploaderSettings->SetDoNotifyOnSuccess(chkNotifyOnUploadSuccess->isChecked());
    UploaderSettings->SetDoNotifyOnFailure(chkNotifyOnUploadFailure->isChecked());
}

bool TfraNotificationOptions::Validate() {
    if (!chkEmailNotifications->isChecked())
        return true;
    // The text is trimmed, so a field holding only spaces counts as empty; the addresses
    // themselves are not checked.
    if (txtEmailAddress->text().trimmed().isEmpty()) {
        Warn(QStringLiteral("Please ensure that you have captured at least one address"));
        return false;
    }
    // Example: notifications on with an address, but both outcomes unticked, fails here.
    if (!chkNotifyOnUploadSuccess->isChecked() && !chkNotifyOnUploadFailure->isChecked()) {
        Warn(QStringLiteral("Please make sure that you have at least one notification type selected"));
        return false;
    }
    return true;
}
