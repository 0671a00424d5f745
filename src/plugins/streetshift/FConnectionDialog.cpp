#include "FConnectionDialog.h"

#include "database/moDatabaseManager.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QThread>
#include <QVBoxLayout>
#include <memory>

TConnectionDialog::TConnectionDialog(QWidget* AParent) : QDialog(AParent) {
    setWindowTitle(QStringLiteral("Connection Properties"));
    setObjectName(QStringLiteral("TConnectionDialog"));

    txtServer = new QLineEdit(this);
    txtServer->setObjectName(QStringLiteral("txtServer"));
    txtServer->setPlaceholderText(QStringLiteral("host, host,port or host\\instance"));
    rbSqlLogin = new QRadioButton(QStringLiteral("Use a specific user name and password"), this);
    rbIntegrated = new QRadioButton(QStringLiteral("Use integrated security"), this);
    rbSqlLogin->setChecked(true);
    txtUserName = new QLineEdit(this);
    txtUserName->setObjectName(QStringLiteral("txtUserName"));
    txtPassword = new QLineEdit(this);
    txtPassword->setObjectName(QStringLiteral("txtPassword"));
    txtPassword->setEchoMode(QLineEdit::Password);
    cmbDatabase = new QComboBox(this);
    cmbDatabase->setObjectName(QStringLiteral("cmbDatabase"));
    cmbDatabase->setEditable(true);
    cmbDatabase->setMinimumContentsLength(24);
    btnRefresh = new QPushButton(QStringLiteral("Refresh"), this);
    btnRefresh->setObjectName(QStringLiteral("btnRefresh"));
    btnTest = new QPushButton(QStringLiteral("Test Connection"), this);
    btnTest->setObjectName(QStringLiteral("btnTest"));
    lblStatus = new QLabel(this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setWordWrap(true);
    lblStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
    btnButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);

    auto* server = new QGroupBox(QStringLiteral("1. Server name"), this);
    auto* serverLayout = new QVBoxLayout(server);
    serverLayout->addWidget(txtServer);

    auto* logon = new QGroupBox(QStringLiteral("2. Log on to the server"), this);
    auto* logonLayout = new QVBoxLayout(logon);
    logonLayout->addWidget(rbIntegrated);
    logonLayout->addWidget(rbSqlLogin);
    auto* login = new QFormLayout;
    login->setContentsMargins(20, 0, 0, 0);
    login->addRow(QStringLiteral("User name:"), txtUserName);
    login->addRow(QStringLiteral("Password:"), txtPassword);
    logonLayout->addLayout(login);

    auto* database = new QGroupBox(QStringLiteral("3. Select the database on the server"), this);
    auto* databaseLayout = new QHBoxLayout(database);
    databaseLayout->addWidget(cmbDatabase, 1);
    databaseLayout->addWidget(btnRefresh);

    auto* test = new QHBoxLayout;
    test->addWidget(btnTest);
    test->addWidget(lblStatus, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(server);
    layout->addWidget(logon);
    layout->addWidget(database);
    layout->addLayout(test);
    layout->addStretch(1);
    layout->addWidget(btnButtons);
    setMinimumWidth(440);

    connect(rbIntegrated, &QRadioButton::toggled, this, &TConnectionDialog::updateSecurity);
    connect(btnTest, &QPushButton::clicked, this, &TConnectionDialog::TestConnection);
    connect(btnRefresh, &QPushButton::clicked, this, &TConnectionDialog::ListDatabases);
    connect(btnButtons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(btnButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    SetConnectionString(QString());
}

bool TConnectionDialog::SetConnectionString(const QString& AConnectionString) {
    QString error;
    auto settings = TConnectionSettings::FromString(AConnectionString, &error);
    if (!settings) {
        showStatus(error, true);
        settings = TConnectionSettings::FromString(QString(), nullptr);
    }
    FSettings = *settings;
    txtServer->setText(FSettings.Server());
    rbIntegrated->setChecked(FSettings.IntegratedSecurity());
    rbSqlLogin->setChecked(!FSettings.IntegratedSecurity());
    txtUserName->setText(FSettings.UserName());
    txtPassword->setText(FSettings.Password());
    cmbDatabase->setEditText(FSettings.Database());
    updateSecurity();
    return error.isEmpty();
}

TConnectionSettings TConnectionDialog::settingsFromFields() const {
    TConnectionSettings settings = FSettings;
    settings.SetServer(txtServer->text());
    settings.SetIntegratedSecurity(rbIntegrated->isChecked());
    if (!rbIntegrated->isChecked()) {
        settings.SetUserName(txtUserName->text());
        settings.SetPassword(txtPassword->text());
    }
    settings.SetDatabase(cmbDatabase->currentText());
    return settings;
}

QString TConnectionDialog::ConnectionString() const {
    return settingsFromFields().ToString();
}

std::optional<QString> TConnectionDialog::Execute(QWidget* AOwner, const QString& AConnectionString) {
    TConnectionDialog dialog(AOwner);
    dialog.SetConnectionString(AConnectionString);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.ConnectionString();
}

void TConnectionDialog::updateSecurity() {
    const bool login = !rbIntegrated->isChecked();
    txtUserName->setEnabled(login);
    txtPassword->setEnabled(login);
}

void TConnectionDialog::setBusy(bool ABusy) {
    FBusy = ABusy;
    btnTest->setEnabled(!ABusy);
    btnRefresh->setEnabled(!ABusy);
}

void TConnectionDialog::showStatus(const QString& AText, bool AError) {
    lblStatus->setStyleSheet(AError ? QStringLiteral("color: #b00020;") : QString());
    lblStatus->setText(AText);
}

QString TConnectionDialog::StatusText() const {
    return lblStatus->text();
}

void TConnectionDialog::runProbe(const QString& AConnectionString, bool AListDatabases,
                                 std::function<void(const TProbeResult&)> ADone) {
    setBusy(true);
    auto result = std::make_shared<TProbeResult>();
    // The manager is made and used on the probe's own thread; only the result crosses back.
    QThread* thread = QThread::create([result, AConnectionString, AListDatabases] {
        TmoDBManager manager;
        manager.SetConnectionString(AConnectionString);
        manager.Initialise();
        if (!manager.Connect(false)) {
            result->Error = manager.ConnectionError();
            return;
        }
        result->Ok = true;
        if (!AListDatabases)
            return;
        TmoDBManager::TQueryPtr set;
        if (!manager.OpenQuery(QStringLiteral("SELECT name FROM sys.databases ORDER BY name"), set)) {
            result->Ok = false;
            result->Error = manager.ConnectionError();
            return;
        }
        for (set->First(); !set->Eof(); set->Next())
            result->Databases << set->Fields(0).AsString();
    });
    // Delivered only while the dialog exists; the thread object goes away on its own.
    connect(thread, &QThread::finished, this, [this, result, ADone] {
        setBusy(false);
        ADone(*result);
    });
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

void TConnectionDialog::TestConnection() {
    showStatus(QStringLiteral("Testing the connection..."), false);
    runProbe(ConnectionString(), false, [this](const TProbeResult& AResult) {
        if (AResult.Ok)
            showStatus(QStringLiteral("Test connection succeeded."), false);
        else
            showStatus(QStringLiteral("Test connection failed: %1").arg(AResult.Error), true);
    });
}

void TConnectionDialog::ListDatabases() {
    showStatus(QStringLiteral("Reading the server's databases..."), false);
    const TConnectionSettings settings = settingsFromFields();
    runProbe(settings.WithDatabase(QStringLiteral("master")), true, [this](const TProbeResult& AResult) {
        if (!AResult.Ok) {
            showStatus(QStringLiteral("Could not list the databases: %1").arg(AResult.Error), true);
            return;
        }
        const QString current = cmbDatabase->currentText();
        cmbDatabase->clear();
        cmbDatabase->addItems(AResult.Databases);
        cmbDatabase->setEditText(current);
        showStatus(QStringLiteral("%1 databases on the server.").arg(AResult.Databases.size()), false);
    });
}
