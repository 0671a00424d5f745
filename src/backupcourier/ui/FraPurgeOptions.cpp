/*
 * Builds the purge and scheduling wizard page: a display-only purge date, a red warning for
 * purging at once, and date and time pickers for a later run. UpdateControls ties the warning and
 * the schedule controls to the two check boxes, and it runs again after every toggle and after
 * loading. PopulateFromUploaderSettings and PopulateSettings move the values to and from
 * UploaderSettings.
 */
#include "backupcourier/ui/FraPurgeOptions.h"

#include "backupcourier/moUploaderSettings.h"
#include "platform/Clock.h"
#include "platform/Regional.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QTimeEdit>

namespace {
QDateEdit* datePicker(const char* name, QWidget* parent) {
    // Both pickers start at today's date from orvo::clock, before any settings are loaded, and use
    // the regional long date format.
    auto* picker = NewControl<QDateEdit>(name, orvo::clock::now().date(), parent);
    picker->setDisplayFormat(orvo::regional::locale().dateFormat(QLocale::LongFormat));
    picker->setCalendarPopup(true);
    return picker;
}
} // namespace

TfraPurgeOptions::TfraPurgeOptions(QWidget* AParent)
    : TValidationFrame(QStringLiteral("Purge Options"), AParent) {
    setObjectName(QStringLiteral("fraPurgeOptions"));
    chkPurgeBackup = NewControl<QCheckBox>("chkPurgeBackup", QStringLiteral("Purge Backup"), grpMain);
    lblPurgeDate = NewControl<QLabel>("lblPurgeDate", QStringLiteral("Everything Before:"), grpMain);
    lblPurgeDate->setEnabled(false);
    dtpPurgeDate = datePicker("dtpPurgeDate", grpMain);
    // The purge date is shown for information only; it comes from the settings.
    dtpPurgeDate->setReadOnly(true);
    // Disabled as well as read-only, and UpdateControls does not touch it or its label, so both
    // stay disabled whatever the check boxes hold.
    dtpPurgeDate->setEnabled(false);
    lblPurgeMessage = NewControl<QLabel>(
        "lblPurgeMessage",
        QStringLiteral("Due to the strain on the server of performing a backup and purge, please "
                       "schedule this to run when the store is not trading."),
        grpMain);
    QPalette red = lblPurgeMessage->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    lblPurgeMessage->setPalette(red);
    lblPurgeMessage->setAlignment(Qt::AlignCenter);
    lblPurgeMessage->setWordWrap(true);
    // Hidden until UpdateControls finds purge ticked and schedule unticked.
    lblPurgeMessage->setVisible(false);
    chkScheduleLater =
        NewControl<QCheckBox>("chkScheduleLater", QStringLiteral("Schedule to run later"), grpMain);
    // Ticked by default, so a fresh page schedules the run instead of purging at once, and the
    // warning starts hidden.
    chkScheduleLater->setChecked(true);
    lblScheduleDate = NewControl<QLabel>("lblScheduleDate", QStringLiteral("Schedule Date:"), grpMain);
    dtpScheduleDate = datePicker("dtpScheduleDate", grpMain);
    lblScheduleTime = NewControl<QLabel>("lblScheduleTime", QStringLiteral("Schedule Time:"), grpMain);
    dtpScheduleTime = NewControl<QTimeEdit>("dtpScheduleTime", grpMain);
    dtpScheduleTime->setDisplayFormat(orvo::regional::locale().timeFormat(QLocale::ShortFormat));

    auto* grid = new QGridLayout(grpMain);
    grid->addWidget(chkPurgeBackup, 0, 0, 1, 2);
    grid->addWidget(lblPurgeDate, 1, 0);
    grid->addWidget(dtpPurgeDate, 1, 1);
    grid->addWidget(lblPurgeMessage, 2, 0, 1, 2);
    grid->addWidget(chkScheduleLater, 3, 0, 1, 2);
    grid->addWidget(lblScheduleDate, 4, 0);
    grid->addWidget(dtpScheduleDate, 4, 1);
    grid->addWidget(lblScheduleTime, 5, 0);
    grid->addWidget(dtpScheduleTime, 5, 1);
    grid->setRowStretch(6, 1);
    grid->setColumnStretch(1, 1);

    connect(chkPurgeBackup, &QCheckBox::toggled, this, [this] { UpdateControls(); });
    connect(chkScheduleLater, &QCheckBox::toggled, this, [this] { UpdateControls(); });
    UpdateControls();
}

void TfraPurgeOptions::UpdateControls() {
    // Example: purge ticked with schedule unticked shows the warning; every other combination
    // hides it.
    const bool warn = chkPurgeBackup->isChecked() && !chkScheduleLater->isChecked();
    lblPurgeMessage->setEnabled(warn);
    lblPurgeMessage->setVisible(warn);
    const bool scheduled = chkScheduleLater->isChecked();
    // The casts give the initializer list a single element type, because the four pointers have
    // different static types.
    for (QWidget* w : {static_cast<QWidget*>(lblScheduleDate), static_cast<QWidget*>(dtpScheduleDate),
                       static_cast<QWidget*>(lblScheduleTime), static_cast<QWidget*>(dtpScheduleTime)})
        w->setEnabled(scheduled);
}

void TfraPurgeOptions::PopulateFromUploaderSettings() {
    chkPurgeBackup->setChecked(UploaderSettings->DoPurgeBackup());
    // Only the date part of the stored purge time reaches the picker; PopulateSettings puts the
    // time back when saving.
    dtpPurgeDate->setDate(UploaderSettings->PurgeDate().date());
    chkScheduleLater->setChecked(UploaderSettings->DoSchedulePurge());
    dtpScheduleDate->setDate(UploaderSettings->ScheduleDateTime().date());
    dtpScheduleTime->setTime(UploaderSettings->ScheduleDateTime().time());
    // Runs again because setChecked does not emit toggled when the loaded value equals the current
    // one.
    UpdateControls();
}

void TfraPurgeOptions::PopulateSettings() {
    UploaderSettings->SetDoPurgeBackup(chkPurgeBackup->isChecked());
    // The picker shows whole days only; keep the time of day the settings already hold.
    UploaderSettings->SetPurgeDate(QDateTime(dtpPurgeDate->date(), UploaderSettings->PurgeDate().time()));
    UploaderSettings->SetDoSchedulePurge(chkScheduleLater->isChecked());
    // The separate date and time pickers are joined into one value. The schedule is saved even
    // when Schedule to run later is unticked.
    UploaderSettings->SetScheduleDateTime(QDateTime(dtpScheduleDate->date(), dtpScheduleTime->time()));
}
