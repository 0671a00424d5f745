// Renders the street shifter's window and its connection dialog to PNG files in the folder given
// as the argument (exit status 1 when a picture could not be written).
#include "FConnectionDialog.h"
#include "FMain.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <cstdio>

namespace {
bool save(QWidget& AWidget, const QString& AFolder, const QString& AName) {
    AWidget.show();
    QApplication::processEvents();
    const QString path = QDir(AFolder).filePath(AName);
    const bool ok = AWidget.grab().save(path);
    std::fprintf(ok ? stdout : stderr, "%s %s\n", ok ? "wrote" : "could not write", qPrintable(path));
    return ok;
}
} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: streetshift_screenshots <output folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    bool ok = true;

    TfrmMain window;
    window.resize(760, 520);
    for (const char* line : {"Loaded Gridref     : 20", "Loaded Suburb      : 10", "Loaded StreetNames : 50",
                             "Loaded Streets     : 100", "Added Gridref     : 20", "Added Suburb      : 10",
                             "Added StreetNames : 50", "Added Streets     : 100"})
        window.AddMessage(QString::fromLatin1(line));
    ok = save(window, folder, QStringLiteral("streetshift_main.png")) && ok;

    TConnectionDialog dialog;
    dialog.SetConnectionString(
        QStringLiteral("Provider=SQLOLEDB.1;Password=secret;Persist Security Info=True;"
                       "User ID=sa;Initial Catalog=kxSQL;Data Source=STORE01\\SQLEXPRESS"));
    ok = save(dialog, folder, QStringLiteral("streetshift_connection.png")) && ok;
    return ok ? 0 : 1;
}
