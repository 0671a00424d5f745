#pragma once
// A scheduled run on a machine without a display: the same chain as the progress window, driven
// without any window system, its progress lines written to AOut as well as to the run log.
#include <QStringList>

class QTextStream;

// Needs a running QCoreApplication's thread (it runs the event loop) and UploaderSettings.
// Answers the exit status: 0 after a successful upload, 1 after a run that did not upload, 2
// when the run could not start (no or unreadable settings file), with the reason on AOut.
int RunUnattended(const QStringList& AArguments, QTextStream& AOut);

// True when a window system is reachable (X11 or Wayland, or a platform named in QT_QPA_PLATFORM).
bool HasDisplay();
