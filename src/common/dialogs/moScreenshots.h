#pragma once
// The frame of the "<name>_screenshots" programs: an offscreen application (unless a platform is
// chosen), the output folder from the first argument, and saving a window as a PNG.
#include <QDir>
#include <functional>

class QWidget;

namespace orvo::screenshots {

// Saves the window's picture as <folder>/<name> (or at the path) and prints what was written;
// false on failure.
bool Save(QWidget& AWindow, const QDir& AFolder, const QString& AName);
bool Save(QWidget& AWindow, const QString& APath);

// Runs ARender with the output folder (argument 1, default "screenshots"); the exit status.
int Run(int argc, char** argv, const std::function<bool(const QDir&)>& ARender);

} // namespace orvo::screenshots
