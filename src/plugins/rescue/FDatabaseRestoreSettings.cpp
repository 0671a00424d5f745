#include "FDatabaseRestoreSettings.h"

#include "BrowseEdit.h"
#include "RescueBands.h"
#include "RescueSettings.h"
#include "dialogs/moAPIMessageBox.h"
#include "moOrvoDatabaseNamesThread.h"
#include "moOrvoDatabaseRestoreThread.h"
#include "moWindowRelay.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
const QString kOrvoDatabase = QStringLiteral("kxSQL");
}

TfrmDatabaseRestoreSettings::TfrmDatabaseRestoreSettings(QWidget* AParent)
    : QDialog(AParent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint |
                           Qt::WindowTitleHint),
      FRelay(TWindowRelay::Create(this)) {
    setObjectName(QStringLiteral("frmDatabaseRestoreSettings"));
    setWindowTitle(QStringLiteral("Database Restore Settings"));
    QVBoxLayout* layout =
        MakeBandedLayout(this, QStringLiteral("Database Restore"),
                         QStringLiteral("Restore an existing database backup"), lblTitle, lblInfo);

    auto* grid = new QGridLayout;
    grid->setContentsMargins(12, 10, 12, 6);
    grid->setHorizontalSpacing(8);
    grid->setColumnStretch(1, 1);
    lblBackupFile = new QLabel(QStringLiteral("Database Backup:"), this);
    edtDatabaseBackup = new TBrowseEdit(TBrowseEdit::TKind::File,
                                        QStringLiteral("All files (*.dat;*.bak)|*.dat;*.bak"), this);
    edtDatabaseBackup->setObjectName(QStringLiteral("edtDatabaseBackup"));
    grid->addWidget(lblBackupFile, 0, 0);
    grid->addWidget(edtDatabaseBackup, 0, 1);
    chkRestoreOverOrvoDB = new QCheckBox(QStringLiteral("Restore over kxSQL"), this);
    chkRestoreOverOrvoDB->setObjectName(QStringLiteral("chkRestoreOverOrvoDB"));
    chkRestoreToNew = new QCheckBox(QStringLiteral("Restore to a New Database"), this);
    chkRestoreToNew->setObjectName(QStringLiteral("chkRestoreToNew"));
    chkRestoreToNew->setChecked(true);
    grid->addWidget(chkRestoreOverOrvoDB, 1, 1);
    grid->addWidget(chkRestoreToNew, 2, 1);
    lblDatabaseName = new QLabel(QStringLiteral("Database Name:"), this);
    txtNewDatabaseName = new QLineEdit(this);
    txtNewDatabaseName->setObjectName(QStringLiteral("txtNewDatabaseName"));
    // "Restore Over:" and its list share the place of the name label and edit.
    lblRestoreOver = new QLabel(QStringLiteral("Restore Over:"), this);
    cbbDatabases = new QComboBox(this);
    cbbDatabases->setObjectName(QStringLiteral("cbbDatabases"));
    lblRestoreOver->hide();
    cbbDatabases->hide();
    grid->addWidget(lblDatabaseName, 3, 0);
    grid->addWidget(txtNewDatabaseName, 3, 1);
    grid->addWidget(lblRestoreOver, 3, 0);
    grid->addWidget(cbbDatabases, 3, 1);
    lblDatabaseLocation = new QLabel(QStringLiteral("Database Location:"), this);
    edtNewDatabaseLocation = new TBrowseEdit(TBrowseEdit::TKind::Folder, QString(), this);
    edtNewDatabaseLocation->setObjectName(QStringLiteral("edtNewDatabaseLocation"));
    edtNewDatabaseLocation->SetPath(rescue::RestoreFolder());
    grid->addWidget(lblDatabaseLocation, 4, 0);
    grid->addWidget(edtNewDatabaseLocation, 4, 1);
    layout->addLayout(grid);
    layout->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(12, 0, 12, 10);
    buttons->addStretch(1);
    btnRestore = new QPushButton(QStringLiteral("Restore"), this);
    btnRestore->setObjectName(QStringLiteral("btnRestore"));
    btnRestore->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Close"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addWidget(btnRestore);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    resize(493, 231);

    connect(chkRestoreOverOrvoDB, &QCheckBox::clicked, this,
            &TfrmDatabaseRestoreSettings::chkRestoreOverOrvoDBClick);
    connect(chkRestoreToNew, &QCheckBox::clicked, this, &TfrmDatabaseRestoreSettings::chkRestoreToNewClick);
    connect(btnRestore, &QPushButton::clicked, this, &TfrmDatabaseRestoreSettings::btnRestoreClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    PopulateDatabaseNames();
}

TfrmDatabaseRestoreSettings::~TfrmDatabaseRestoreSettings() {
    FRelay->Detach();
}

void TfrmDatabaseRestoreSettings::PopulateDatabaseNames() {
    cbbDatabases->clear();
    FNamesLoaded = false;
    StartDatabaseNamesThread(
        FRelay,
        [this](const QString& AName, const QString& AStatus) { ThreadAddDatabaseName(AName, AStatus); },
        [this] { ThreadEndPopulateDatabaseNames(); });
}

void TfrmDatabaseRestoreSettings::ThreadAddDatabaseName(const QString& AName, const QString& AStatus) {
    AddDatabaseEntry(cbbDatabases, AName, AStatus);
}

void TfrmDatabaseRestoreSettings::ThreadEndPopulateDatabaseNames() {
    if (cbbDatabases->count() > 0)
        cbbDatabases->setCurrentIndex(0);
    FNamesLoaded = true;
}

void TfrmDatabaseRestoreSettings::chkRestoreOverOrvoDBClick() {
    const bool enabled = !chkRestoreOverOrvoDB->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{lblDatabaseName, txtNewDatabaseName,
                                                      lblDatabaseLocation, edtNewDatabaseLocation,
                                                      lblRestoreOver, cbbDatabases, chkRestoreToNew})
        w->setEnabled(enabled);
}

void TfrmDatabaseRestoreSettings::chkRestoreToNewClick() {
    const bool toNew = chkRestoreToNew->isChecked();
    lblDatabaseName->setVisible(toNew);
    txtNewDatabaseName->setVisible(toNew);
    lblDatabaseLocation->setVisible(toNew);
    edtNewDatabaseLocation->setVisible(toNew);
    lblRestoreOver->setVisible(!toNew);
    cbbDatabases->setVisible(!toNew);
}

bool TfrmDatabaseRestoreSettings::ValidateSettings() {
    const QString caption = QStringLiteral("Validation");
    if (!QFileInfo(edtDatabaseBackup->Path()).isFile()) {
        ShowMessage(
            this, caption,
            QStringLiteral("Please make sure that you have specified a database backup to restore from"),
            MB_OK | MB_ICONWARNING);
        return false;
    }
    if (chkRestoreOverOrvoDB->isChecked())
        return true;
    if (chkRestoreToNew->isChecked()) {
        const QString folder = edtNewDatabaseLocation->Path();
        if (txtNewDatabaseName->text().trimmed().isEmpty() || folder.isEmpty() ||
            !QFileInfo(folder).isDir()) {
            ShowMessage(
                this, caption,
                QStringLiteral("Please make sure that you have a database name selected and a folder to "
                               "create that database in."),
                MB_OK | MB_ICONWARNING);
            return false;
        }
        return true;
    }
    if (!ChosenDatabase(cbbDatabases)) {
        ShowMessage(this, caption, QStringLiteral("Please select the database to restore over"),
                    MB_OK | MB_ICONWARNING);
        return false;
    }
    return true;
}

void TfrmDatabaseRestoreSettings::btnRestoreClick() {
    if (ValidateSettings())
        accept();
}

bool TfrmDatabaseRestoreSettings::RestoresOverOrvoDatabase() const {
    return TargetDatabase().compare(kOrvoDatabase, Qt::CaseInsensitive) == 0;
}

QString TfrmDatabaseRestoreSettings::TargetDatabase() const {
    if (chkRestoreOverOrvoDB->isChecked())
        return kOrvoDatabase;
    if (chkRestoreToNew->isChecked())
        return {};
    const auto chosen = ChosenDatabase(cbbDatabases);
    return chosen ? chosen->Name : QString();
}

void TfrmDatabaseRestoreSettings::SetRestoreSettings(TOrvoDatabaseRestoreThread& ARestoreThread) const {
    ARestoreThread.SetRunType(TDatabaseRunType::drtRestoreDatabase);
    ARestoreThread.SetBackupFile(edtDatabaseBackup->Path());
    if (chkRestoreOverOrvoDB->isChecked()) {
        ARestoreThread.SetDatabaseName(kOrvoDatabase);
        ARestoreThread.SetOverNewDatabase(false);
    } else if (chkRestoreToNew->isChecked()) {
        ARestoreThread.SetOverNewDatabase(true);
        // Blanks around a typed name would become part of the database's and its files' names.
        ARestoreThread.SetDatabaseName(txtNewDatabaseName->text().trimmed());
        ARestoreThread.SetDatabasePath(edtNewDatabaseLocation->Path());
    } else {
        ARestoreThread.SetDatabaseName(TargetDatabase());
        ARestoreThread.SetOverNewDatabase(false);
    }
}
