#pragma once
// The connection dialog of the street shifter: server, security, login and database of an OLE DB
// connection string, with the server's database list and a connection test. Both talk to the
// server on a thread of their own, so the dialog stays responsive; each answers within the
// connection's login time-out.
#include "moConnectionSettings.h"

#include <QDialog>
#include <functional>

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class TConnectionDialog : public QDialog {
    Q_OBJECT
public:
    explicit TConnectionDialog(QWidget* AParent = nullptr);

    // Fills the fields from the string; false (fields left empty, reason shown) when it cannot be
    // read.
    bool SetConnectionString(const QString& AConnectionString);
    // The string with the fields' values, everything else kept.
    QString ConnectionString() const;

    // Opens the dialog on the text; the new string, or nothing when it was cancelled.
    static std::optional<QString> Execute(QWidget* AOwner, const QString& AConnectionString);

    // For tests: whether a probe of the server is running.
    bool Busy() const { return FBusy; }
    QString StatusText() const;

public Q_SLOTS:
    void TestConnection();
    void ListDatabases();

private:
    struct TProbeResult {
        bool Ok = false;
        QString Error;
        QStringList Databases;
    };
    void runProbe(const QString& AConnectionString, bool AListDatabases,
                  std::function<void(const TProbeResult&)> ADone);
    void updateSecurity();
    void setBusy(bool ABusy);
    void showStatus(const QString& AText, bool AError);
    TConnectionSettings settingsFromFields() const;

    TConnectionSettings FSettings;
    bool FBusy = false;
    QLineEdit* txtServer;
    QRadioButton* rbSqlLogin;
    QRadioButton* rbIntegrated;
    QLineEdit* txtUserName;
    QLineEdit* txtPassword;
    QComboBox* cmbDatabase;
    QPushButton* btnRefresh;
    QPushButton* btnTest;
    QLabel* lblStatus;
    QDialogButtonBox* btnButtons;
};
