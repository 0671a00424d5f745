#pragma once
// The copy settings: where the blank database comes from (downloaded, an archive on disk, or
// attached already), its name and folder, and the source database.
#include <QDialog>
#include <memory>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QFormLayout;
class TBrowseEdit;
class TOrvoDatabaseCopyThread;
class TWindowRelay;

class TfrmDatabaseCopySettings : public QDialog {
    Q_OBJECT
public:
    explicit TfrmDatabaseCopySettings(QWidget* AParent = nullptr);
    ~TfrmDatabaseCopySettings() override;

    void SetCopySettings(TOrvoDatabaseCopyThread& ADatabaseCopyThread) const;
    bool ValidateSettings();
    // The chosen option: 0 download, 1 archive on disk, 2 attached blank database.
    int Option() const;
    bool NamesLoaded() const { return FNamesLoaded; }

protected:
    void showEvent(QShowEvent* AEvent) override;

private:
    void PopulateDatabaseNames();
    void ThreadAddDatabaseName(const QString& AName, const QString& AStatus);
    void rgDownloadOptionClick();
    void btnFinishClick();
    bool Fail(const QString& ACaption, const QString& AText);
    std::optional<QString> SourceState(const QString& AName);

    QLabel* lblTitle;
    QLabel* lblInfo;
    QGroupBox* rgDownloadOption;
    QRadioButton* FOptions[3];
    QGroupBox* grpSourceDatabase;
    QComboBox* cbbSourceDatabase;
    QGroupBox* grpDownload;
    QFormLayout* FDownloadForm;
    TBrowseEdit* edtNewDatabaseLocationDownloadFolder;
    QLineEdit* txtDatabaseName;
    TBrowseEdit* edtDatabaseLocation;
    QGroupBox* grpAttachment;
    QFormLayout* FAttachmentForm;
    TBrowseEdit* edtDatabaseBackupBlankDatabase;
    QGroupBox* grpBlankSelect;
    QComboBox* cbbBlankDatabase;
    QPushButton* btnFinish;
    QPushButton* btnCancel;
    std::shared_ptr<TWindowRelay> FRelay;
    bool FNamesLoaded = false;
};
