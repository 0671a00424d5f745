// Renders each page of the settings wizard to "wizard-<n>-<page>.png" in the folder given as the
// only argument (default: "screenshots" in the current folder), using the offscreen platform unless
// another one is chosen. Nothing is saved or scheduled.
#include "backupcourier/moUploaderSettings.h"
#include "backupcourier/ui/FraNotificationOptions.h"
#include "backupcourier/ui/FraPurgeOptions.h"
#include "backupcourier/ui/FrmWizard.h"
#include "backupcourier/ui/ValidationFrame.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <cstdio>

namespace {
bool save(QWidget& window, const QString& path) {
    QApplication::processEvents();
    const bool ok = window.grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}
} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(folder));
        return 1;
    }
    CreateUploaderSettings();
    UploaderSettings->SetEmailAddresses(QStringLiteral("support@orvo.example"));
    bool ok = true;
    {
        TfrmWizard wizard;
        wizard.show();
        const char* names[] = {"backup-options", "purge-options", "notification-options", "summary"};
        for (int step = 1; step <= TfrmWizard::kStepCount; ++step) {
            ok &= save(wizard,
                       QDir(folder).filePath(
                           QStringLiteral("wizard-%1-%2.png").arg(step).arg(QLatin1String(names[step - 1]))));
            if (step == 2) {
                // The purge page with its warning: purging now instead of later.
                wizard.PurgeOptions()->chkPurgeBackup->setChecked(true);
                wizard.PurgeOptions()->chkScheduleLater->setChecked(false);
                ok &=
                    save(wizard, QDir(folder).filePath(QStringLiteral("wizard-2-purge-options-warning.png")));
            }
            if (step == 3) {
                // The recipients' edit when empty shows how to give several addresses.
                const QString addresses = wizard.NotificationOptions()->txtEmailAddress->text();
                wizard.NotificationOptions()->txtEmailAddress->clear();
                ok &= save(wizard,
                           QDir(folder).filePath(QStringLiteral("wizard-3-notification-options-empty.png")));
                wizard.NotificationOptions()->txtEmailAddress->setText(addresses);
            }
            wizard.btnNext->click();
        }
    }
    FreeUploaderSettings();
    return ok ? 0 : 1;
}
