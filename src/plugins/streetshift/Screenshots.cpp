// Renders the street shifter's window and its connection dialog to PNG files in the folder given
// as the argument (exit status 1 when a picture could not be written).
#include "FConnectionDialog.h"
#include "FMain.h"

#include "dialogs/moScreenshots.h"

#include <QDir>

int main(int argc, char** argv) {
    return orvo::screenshots::Run(argc, argv, [](const QDir& folder) {
        bool ok = true;
        TfrmMain window;
        window.resize(760, 520);
        for (const char* line :
             {"Loaded Gridref     : 20", "Loaded Suburb      : 10", "Loaded StreetNames : 50",
              "Loaded Streets     : 100", "Added Gridref     : 20", "Added Suburb      : 10",
              "Added StreetNames : 50", "Added Streets     : 100"})
            window.AddMessage(QString::fromLatin1(line));
        window.show();
        ok = orvo::screenshots::Save(window, folder, QStringLiteral("streetshift_main.png")) && ok;

        TConnectionDialog dialog;
        dialog.SetConnectionString(
            QStringLiteral("Provider=SQLOLEDB.1;Password=secret;Persist Security Info=True;"
                           "User ID=sa;Initial Catalog=kxSQL;Data Source=STORE01\\SQLEXPRESS"));
        dialog.show();
        ok = orvo::screenshots::Save(dialog, folder, QStringLiteral("streetshift_connection.png")) && ok;
        return ok;
    });
}
