// Renders each page of the settings wizard to "wizard-<n>-<page>.png" and the progress window in
// the middle of a run and at its end to "progress-<state>.png", in the folder given as the only
// argument (default: "screenshots" in the current folder), using the offscreen platform unless
// another one is chosen. Nothing is saved, scheduled, backed up or sent.
#include "backupcourier/moUploaderRun.h"
#include "backupcourier/moUploaderSettings.h"
#include "backupcourier/ui/FraNotificationOptions.h"
#include "backupcourier/ui/FraPurgeOptions.h"
#include "backupcourier/ui/FraSummary.h"
#include "backupcourier/ui/FrmProgress.h"
#include "backupcourier/ui/FrmWizard.h"
#include "backupcourier/ui/ValidationFrame.h"
#include "dialogs/moScreenshots.h"
#include "platform/AppFolder.h"
#include "platform/Settings.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <cstdio>

namespace {
// The lines of a run that made a new backup and uploaded it, as the window shows them.
const char* const kRunLines[] = {
    "Backing up database 'kxSQL', this may take some time",
    "===================================",
    "Compressing /var/opt/mssql/temp/BackupUpload.bak",
    "===================================",
    "Initiating Cleanup Process ",
    "-----------------------------------",
    "Cleaning any already attached temporary database",
    "Detaching Database kxSQL_Temp",
    "Could not detach database kxSQL_Temp",
    "===================================",
    "Waiting for Database Backup Process to terminate",
    "Connecting to ftp.orvo.example:21.",
    "Connected.",
    "Transfer in progress.",
};
const char* const kEndLines[] = {
    "Transfer complete.",
    "Disconnecting.",
    "Disconnected.",
    "Waiting for Database Upload Process to Terminate",
    "{\"message\":\"success\"}",
};
constexpr qint64 kArchiveSize = 48'213'504;

// The progress window fed with the lines and byte counts of a run; its own run is never started.
bool saveProgressWindow(const QString& folder) {
    TfrmUploaderProgress window{TfrmUploaderProgress::TNotStarted{}};
    window.show();
    TUploaderRun& run = *window.Run();
    for (const char* line : kRunLines)
        Q_EMIT run.LogMessage(QString::fromLatin1(line));
    Q_EMIT run.BeginWork(kArchiveSize);
    Q_EMIT run.Work(kArchiveSize * 2 / 5);
    bool ok =
        orvo::screenshots::Save(window, QDir(folder).filePath(QStringLiteral("progress-1-uploading.png")));
    Q_EMIT run.Work(kArchiveSize);
    for (const char* line : kEndLines)
        Q_EMIT run.LogMessage(QString::fromLatin1(line));
    ok &= orvo::screenshots::Save(window, QDir(folder).filePath(QStringLiteral("progress-2-finished.png")));
    return ok;
}
} // namespace

namespace {
bool render(const QDir& out) {
    const QString folder = out.path();
    // The progress window's run log goes to a folder of its own, not beside this program.
    const QTemporaryDir runFolder;
    if (!runFolder.isValid()) {
        std::fprintf(stderr, "cannot create a temporary folder\n");
        return false;
    }
    orvo::appfolder::setApplicationFolder(runFolder.path());
    CreateUploaderSettings();
    UploaderSettings->SetEmailAddresses(QStringLiteral("support@orvo.example"));
    bool ok = true;
    {
        TfrmWizard wizard;
        wizard.show();
        const char* names[] = {"backup-options", "purge-options", "notification-options", "summary"};
        for (int step = 1; step <= TfrmWizard::kStepCount; ++step) {
            ok &= orvo::screenshots::Save(
                wizard,
                QDir(folder).filePath(
                    QStringLiteral("wizard-%1-%2.png").arg(step).arg(QLatin1String(names[step - 1]))));
            if (step == 2) {
                // The purge page with its warning: purging now instead of later.
                wizard.PurgeOptions()->chkPurgeBackup->setChecked(true);
                wizard.PurgeOptions()->chkScheduleLater->setChecked(false);
                ok &= orvo::screenshots::Save(
                    wizard, QDir(folder).filePath(QStringLiteral("wizard-2-purge-options-warning.png")));
            }
            if (step == 3) {
                // The recipients' edit when empty shows how to give several addresses.
                const QString addresses = wizard.NotificationOptions()->txtEmailAddress->text();
                wizard.NotificationOptions()->txtEmailAddress->clear();
                ok &= orvo::screenshots::Save(
                    wizard, QDir(folder).filePath(QStringLiteral("wizard-3-notification-options-empty.png")));
                wizard.NotificationOptions()->txtEmailAddress->setText(addresses);
            }
            wizard.btnNext->click();
        }
    }
    {
        // The summary when the archive goes to object storage (values of an example store).
        const auto set = [](const char* key, const char* value) {
            orvo::settings::setOverride(QLatin1String(key), QLatin1String(value));
        };
        set("FTP/Protocol", "s3");
        set("S3/Endpoint", "https://objects.backup-provider.example");
        set("S3/Bucket", "orvo-store-backups");
        set("S3/Prefix", "stores/0042");
        set("S3/AccessKey", "example-access-key");
        set("S3/SecretKey", "example-secret-key");
        TfrmWizard wizard;
        wizard.show();
        for (int step = 1; step < TfrmWizard::kStepCount; ++step)
            wizard.btnNext->click();
        // Scrolled to the section on the destination.
        QPlainTextEdit* memo = wizard.Summary()->mmoSummary;
        memo->moveCursor(QTextCursor::End);
        memo->find(QStringLiteral("UPLOAD"),
                   QTextDocument::FindBackward | QTextDocument::FindCaseSensitively);
        memo->verticalScrollBar()->setValue(memo->verticalScrollBar()->value() + 1);
        QTextCursor start = memo->textCursor();
        start.clearSelection();
        memo->setTextCursor(start);
        ok &=
            orvo::screenshots::Save(wizard, QDir(folder).filePath(QStringLiteral("wizard-4-summary-s3.png")));
        orvo::settings::clearOverrides();
    }
    ok &= saveProgressWindow(folder);
    FreeUploaderSettings();
    return ok;
}
} // namespace

int main(int argc, char** argv) {
    return orvo::screenshots::Run(argc, argv, render);
}
