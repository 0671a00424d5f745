#pragma once
// Registers BackupCourier to start itself once, unattended, at a chosen local time, and removes
// that registration again. The job is the one-shot systemd timer "OrvoDBUploader" (system manager,
// run as root) that starts the executable with "-scheduled". Each tool call is waited for and its
// exit code logged; the tools are settings (Scheduler/SystemdRun, Scheduler/Systemctl) so that
// tests can use a recording stand-in.
#include <QDateTime>
#include <QString>

class QWidget;

// AHandle owns any message to the user (none on Linux: failures are logged only).
void CreateSchedule(QWidget* AHandle, const QDateTime& AStartDateTime);
void DeleteSchedule(QWidget* AHandle);

// The work of CreateSchedule for a given executable; answers the tool's exit code (-1 when it
// could not be run or did not end).
int CreateScheduleFor(const QString& AExecutable, const QDateTime& AStartDateTime);
