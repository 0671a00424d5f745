#pragma once
// The restore settings: the backup file and where it goes (over the Orvo database, over another
// database of the server, or into a new database in a chosen folder).
#include <QDialog>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TBrowseEdit;
class TOrvoDatabaseRestoreThread;
class TWindowRelay;

class TfrmDatabaseRestoreSettings : public QDialog {
    Q_OBJECT
public:
    explicit TfrmDatabaseRestoreSettings(QWidget* AParent = nullptr);
    ~TfrmDatabaseRestoreSettings() override;

    void SetRestoreSettings(TOrvoDatabaseRestoreThread& ARestoreThread) const;
    bool ValidateSettings();
    // The database the restore will replace (empty for a new database).
    QString TargetDatabase() const;
    bool RestoresOverOrvoDatabase() const;

    // Whether the names thread has delivered its list.
    bool NamesLoaded() const { return FNamesLoaded; }

private:
    void PopulateDatabaseNames();
    void ThreadAddDatabaseName(const QString& AName, const QString& AStatus);
    void ThreadEndPopulateDatabaseNames();
    void chkRestoreOverOrvoDBClick();
    void chkRestoreToNewClick();
    void btnRestoreClick();

    QLabel* lblTitle;
    QLabel* lblInfo;
    QLabel* lblBackupFile;
    TBrowseEdit* edtDatabaseBackup;
    QCheckBox* chkRestoreOverOrvoDB;
    QCheckBox* chkRestoreToNew;
    QLabel* lblDatabaseName;
    QLineEdit* txtNewDatabaseName;
    QLabel* lblDatabaseLocation;
    TBrowseEdit* edtNewDatabaseLocation;
    QLabel* lblRestoreOver;
    QComboBox* cbbDatabases;
    QPushButton* btnRestore;
    QPushButton* btnCancel;
    std::shared_ptr<TWindowRelay> FRelay;
    bool FNamesLoaded = false;
};
