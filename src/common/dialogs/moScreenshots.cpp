#include "dialogs/moScreenshots.h"

#include <QApplication>
#include <QPixmap>
#include <QWidget>
#include <cstdio>

namespace orvo::screenshots {

bool Save(QWidget& AWindow, const QString& APath) {
    QApplication::processEvents();
    const bool ok = AWindow.grab().save(APath);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(APath));
    return ok;
}

bool Save(QWidget& AWindow, const QDir& AFolder, const QString& AName) {
    return Save(AWindow, AFolder.filePath(AName));
}

int Run(int argc, char** argv, const std::function<bool(const QDir&)>& ARender) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(folder));
        return 1;
    }
    return ARender(QDir(folder)) ? 0 : 1;
}

} // namespace orvo::screenshots
