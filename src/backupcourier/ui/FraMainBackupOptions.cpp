/*
 * Builds the first wizard page in a grid. The chosen backup's full path is kept in
 * FFullBackupFileName, while the read-only edit shows only the file name.
 * PopulateFromUploaderSettings loads the choices from UploaderSettings, PopulateSettings stores
 * them back, and Validate refuses a ticked Use Existing Backup that has no existing file. Both
 * path edits are read-only, so the user changes them only through the browse buttons.
 */
#include "backupcourier/ui/FraMainBackupOptions.h"

#include "backupcourier/moUploaderSettings.h"
#include "dialogs/moFileDialogs.h"
#include "platform/Settings.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {
// Descriptions and patterns alternate, separated by '|'.
const char* kBackupFilter = "Backup Files (*.bak)|*.bak|Orvo Backup Files (*.dat)|*.dat|All Files (*.*)|*.*";

QPushButton* browseButton(const char* name, QWidget* parent) {
    auto* button = NewControl<QPushButton>(name, QStringLiteral("..."), parent);
    button->setFixedWidth(28);
    return button;
}
} // namespace

TfraMainBackupOptions::TfraMainBackupOptions(QWidget* AParent)
    : TValidationFrame(QStringLiteral("Backup Options"), AParent) {
    setObjectName(QStringLiteral("fraMainBackupOptions"));
    chkUseExistingBackup =
        NewControl<QCheckBox>("chkUseExistingBackup", QStringLiteral("Use Existing Backup"), grpMain);
    lblBackupFile = NewControl<QLabel>("lblBackupFile", QStringLiteral("Backup File:"), grpMain);
    // The backup-file row starts disabled to match the unticked box, because toggled fires only on
    // a change and so chkUseExistingBackupClick does not run here.
    lblBackupFile->setEnabled(false);
    txtBackupFile = NewControl<QLineEdit>("txtBackupFile", grpMain);
    txtBackupFile->setReadOnly(true);
    txtBackupFile->setEnabled(false);
    btnOpenBackupFile = browseButton("btnOpenBackupFile", grpMain);
    btnOpenBackupFile->setEnabled(false);
    lblWorkingFolder = NewControl<QLabel>("lblWorkingFolder", QStringLiteral("Working Folder:"), grpMain);
    txtWorkingFolder =
        NewControl<QLineEdit>("txtWorkingFolder", TUploaderSettings().WorkingFolder(), grpMain);
    txtWorkingFolder->setReadOnly(true);
    btnBrowseWorkingFolder = browseButton("btnBrowseWorkingFolder", grpMain);
    lblWorkingFolderNote = NewControl<QLabel>(
        "lblWorkingFolderNote",
        QStringLiteral("* Note: If the working folder does not exist, it will be created."), grpMain);
    lblWorkingFolderNote->setWordWrap(true);
    QFont noteFont = lblWorkingFolderNote->font();
    noteFont.setBold(true);
    noteFont.setItalic(true);
    // Nine tenths of the inherited size, for example 9 pt from 10 pt.
    noteFont.setPointSizeF(noteFont.pointSizeF() * 0.9);
    lblWorkingFolderNote->setFont(noteFont);

    auto* grid = new QGridLayout(grpMain);
    grid->addWidget(chkUseExistingBackup, 0, 0, 1, 3);
    grid->addWidget(lblBackupFile, 1, 0);
    grid->addWidget(txtBackupFile, 1, 1);
    grid->addWidget(btnOpenBackupFile, 1, 2);
    // Row 2 is an empty 8-pixel spacer between the backup and folder groups. Row 5 takes the extra
    // height and column 1 the extra width.
    grid->setRowMinimumHeight(2, 8);
    grid->addWidget(lblWorkingFolder, 3, 0);
    grid->addWidget(txtWorkingFolder, 3, 1);
    grid->addWidget(btnBrowseWorkingFolder, 3, 2);
    grid->addWidget(lblWorkingFolderNote, 4, 0, 1, 3);
    grid->setRowStretch(5, 1);
    grid->setColumnStretch(1, 1);

    connect(chkUseExistingBackup, &QCheckBox::toggled, this, [this] { chkUseExistingBackupClick(); });
    connect(btnOpenBackupFile, &QPushButton::clicked, this, [this] { btnOpenBackupFileClick(); });
    connect(btnBrowseWorkingFolder, &QPushButton::clicked, this, [this] { btnBrowseWorkingFolderClick(); });
}

void TfraMainBackupOptions::chkUseExistingBackupClick() {
    const bool on = chkUseExistingBackup->isChecked();
    btnOpenBackupFile->setEnabled(on);
    lblBackupFile->setEnabled(on);
}

void TfraMainBackupOptions::btnOpenBackupFileClick() {
    const QFileInfo current(FFullBackupFileName);
    // The dialog opens in the current file's folder only while that path still names a file.
    // Otherwise it opens in the saved backup-folder setting, with a fixed fallback.
    const QString startFolder = !FFullBackupFileName.isEmpty() && current.isFile()
                                    ? current.absolutePath()
                                    : orvo::settings::value(QLatin1String(kBackupFolderSetting),
                                                            QStringLiteral("/var/opt/mssql/backup"));
    if (const auto chosen =
            PromptForFileName(this, QStringLiteral("Open"), startFolder, QLatin1String(kBackupFilter)))
        SetBackupFile(*chosen);
}

void TfraMainBackupOptions::btnBrowseWorkingFolderClick() {
    if (const auto chosen =
            BrowseForFolder(this, QStringLiteral("Select working Folder"), txtWorkingFolder->text()))
        txtWorkingFolder->setText(*chosen);
}

void TfraMainBackupOptions::SetBackupFile(const QString& AFullName) {
    FFullBackupFileName = AFullName;
    // The full path is kept for the settings and for validation, while the edit shows just the
    // name: /data/shop.bak appears as shop.bak.
    txtBackupFile->setText(QFileInfo(AFullName).fileName());
}

void TfraMainBackupOptions::PopulateFromUploaderSettings() {
    chkUseExistingBackup->setChecked(UploaderSettings->DoUseExistingBackup());
    // Called explicitly because setChecked emits toggled only when the state changes, and an
    // unchanged box would leave the row's enabled state stale.
    chkUseExistingBackupClick();
    SetBackupFile(UploaderSettings->BackupFile());
    txtWorkingFolder->setText(UploaderSettings->WorkingFolder());
}

void TfraMainBackupOptions::PopulateSettings() {
    UploaderSettings->SetDoUseExistingBackup(chkUseExistingBackup->isChecked());
    UploaderSettings->SetBackupFile(FFullBackupFileName);
    UploaderSettings->SetWorkingFolder(txtWorkingFolder->text());
}

bool TfraMainBackupOptions::Validate() {
    // A path that was chosen but has since been removed, or now names a folder, also fails.
    if (chkUseExistingBackup->isChecked() &&
        (FFullBackupFileName.isEmpty() || !QFileInfo(FFullBackupFileName).isFile())) {
        Warn(QStringLiteral("Please select a Backup file"));
        return false;
    }
    return true;
}
