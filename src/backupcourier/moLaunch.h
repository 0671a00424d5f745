#pragma once
// The start-up decision of BackupCourier: the settings wizard or the progress window. The program
// calls PrepareLaunch and then creates the window it answers.
#include <QString>
#include <QStringList>
#include <optional>

enum class TLaunchMode {
    Wizard,  // set-up: the wizard starts from the defaults
    Progress // continue or scheduled: UploaderSettings holds the settings file's values
};

// The application title, also the tip of the tray icon and the e-mail sender name.
inline constexpr const char* kApplicationTitle = "Orvo Backup Courier";

// True when an argument is "scheduled" behind "-" or "/", in any letter case. AArguments are
// the command-line arguments without the program itself.
bool IsScheduledRun(const QStringList& AArguments);

// The settings file: the application folder + "LastDBUploadSettings.xml".
QString UploaderSettingsFileName();

// Logs the switch, the settings file and whether it exists, then chooses: no settings file gives
// the wizard; a settings file and the switch give the progress window; a settings file without the
// switch asks the user whether to continue with it (Yes: progress window, No: wizard).
TLaunchMode ChooseLaunchMode(const QStringList& AArguments);

// ChooseLaunchMode, and for the progress window loads the settings file into UploaderSettings
// (CreateUploaderSettings must have run). A settings file that cannot be read raises.
TLaunchMode PrepareLaunch(const QStringList& AArguments);

// PrepareLaunch for the program with windows. A settings file that cannot be read stops the start
// with the error's message, shown in a message box and written to standard error; nullopt then.
std::optional<TLaunchMode> PrepareWindowedLaunch(const QStringList& AArguments);
