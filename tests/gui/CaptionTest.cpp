// The captions the window system shows: the program runs on a real X server (Xvfb, the xcb
// platform, which formats titles as desktops see them) and the X server's own tool lists the names.
#include "TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

using namespace orvo;

namespace {

// Ends a process of the test however the test ends.
struct Ended {
    QProcess& process;
    ~Ended() {
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
};

// The window tree of the X server: one line per window, with its name in quotes.
QString windowTree(const QProcessEnvironment& AEnv) {
    QProcess tree;
    tree.setProcessEnvironment(AEnv);
    tree.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
    tree.waitForFinished(10000);
    return QString::fromLocal8Bit(tree.readAllStandardOutput());
}

TEST(Captions, TheWindowSystemGetsTheCaptionsExactly) {
    for (const char* tool : {"Xvfb", "xwininfo"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is missing (Debian packages xvfb and x11-utils)";
    // A server on a display number it chooses itself (written to its standard output), which does
    // not reset when the last client leaves, so that the probes below cannot catch it resetting.
    QProcess xvfb;
    const Ended endXvfb{xvfb};
    xvfb.start(QStringLiteral("Xvfb"),
               {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                QStringLiteral("0"), QStringLiteral("1280x800x24"), QStringLiteral("-noreset"),
                QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    QByteArray display;
    while (!display.contains('\n') && xvfb.waitForReadyRead(20000))
        display += xvfb.readAllStandardOutput();
    ASSERT_TRUE(display.contains('\n')) << xvfb.readAllStandardError().toStdString();

    // A folder of its own without a settings file: the program opens the wizard.
    test::TempFolder app;
    const QString exe = app.file(QStringLiteral("backupcourier"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(ORVO_BACKUPCOURIER_PATH), exe));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + QString::fromLatin1(display.trimmed()));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("ORVO_TOOLS_CONFIG"), app.file(QStringLiteral("tools.ini")));
    // The server answers before the program connects.
    ASSERT_TRUE(test::waitUntil([&] { return windowTree(env).contains(QStringLiteral("Root window")); },
                                std::chrono::seconds(20)));
    QProcess program;
    const Ended endProgram{program};
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(exe, QStringList{});

    QString windows;
    test::waitUntil(
        [&] {
            windows = windowTree(env);
            return windows.contains(QStringLiteral("Upload Wizard"));
        },
        std::chrono::seconds(20));
    EXPECT_TRUE(windows.contains(QStringLiteral("\"Upload Wizard\":"))) << windows.toStdString();
    EXPECT_FALSE(windows.contains(QStringLiteral("Upload Wizard \u2014"))) << windows.toStdString();
}

} // namespace
