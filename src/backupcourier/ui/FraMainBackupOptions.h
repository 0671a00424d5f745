#pragma once
// Wizard page 1: an existing backup file or a new backup, and the working folder.
#include "backupcourier/ui/ValidationFrame.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TfraMainBackupOptions : public TValidationFrame {
    Q_OBJECT

public:
    explicit TfraMainBackupOptions(QWidget* AParent = nullptr);

    void PopulateFromUploaderSettings();
    void PopulateSettings();
    // With "Use Existing Backup" checked, a backup file must exist.
    bool Validate() override;

    const QString& FullBackupFileName() const { return FFullBackupFileName; }

    QCheckBox* chkUseExistingBackup;
    QLabel* lblBackupFile;
    QLineEdit* txtBackupFile;
    QPushButton* btnOpenBackupFile;
    QLabel* lblWorkingFolder;
    QLineEdit* txtWorkingFolder;
    QPushButton* btnBrowseWorkingFolder;
    QLabel* lblWorkingFolderNote;

private:
    void chkUseExistingBackupClick();
    void btnOpenBackupFileClick();
    void btnBrowseWorkingFolderClick();
    void SetBackupFile(const QString& AFullName);

    QString FFullBackupFileName;
};

// The folder the open-file dialog starts in when no backup file is chosen yet.
inline constexpr const char* kBackupFolderSetting = "BackupCourier/BackupFolder";
