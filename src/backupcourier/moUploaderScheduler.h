#pragma once
// Registers BackupCourier to start itself once, unattended, at a chosen local time, and removes
// that registration again. The job is a one-shot systemd timer of the system manager named
// "OrvoDBUploader-" and the time of its registration, that starts the executable with
// "-scheduled" as the user who scheduled it. Each tool call is waited for, never asks for a
// password, and its exit code (a refusal with the tool's reason) is logged; the tools are settings
// (Scheduler/SystemdRun, Scheduler/Systemctl) so that tests can use a recording stand-in. The
// calls block: windows use ReplaceScheduleInBackground.
#include <QDateTime>
#include <QString>
#include <functional>

class QObject;
class QWidget;

// AHandle owns any message to the user (none on Linux: failures are logged only).
void CreateSchedule(QWidget* AHandle, const QDateTime& AStartDateTime);
void DeleteSchedule(QWidget* AHandle);

// DeleteSchedule, then CreateSchedule, one after the other on a thread of their own; ADone then
// runs on AContext's thread (not at all once AContext is gone).
void ReplaceScheduleInBackground(QObject* AContext, const QDateTime& AStartDateTime,
                                 std::function<void()> ADone);

// The work of CreateSchedule for a given executable; answers the tool's exit code (-1 when it
// could not be run or did not end).
int CreateScheduleFor(const QString& AExecutable, const QDateTime& AStartDateTime);
