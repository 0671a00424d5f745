#pragma once
// The modal dialog that asks for the tools authorization code of the day.
#include <QDialog>
#include <cstdint>

class QLabel;
class QLineEdit;
class QPushButton;

namespace orvo::tooldeck {

class TfrmAuthentication : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAuthentication(QWidget* AParent = nullptr);

    // The code that was accepted; 0 until then.
    std::uint16_t AuthenticationCode() const { return FAuthenticationCode; }

    QLineEdit* txtAuthorizationCode() const { return FtxtAuthorizationCode; }
    QPushButton* btnOK() const { return FbtnOK; }
    QPushButton* btnCancel() const { return FbtnCancel; }

private:
    void btnOKClick();
    void btnCancelClick();
    void ValidateCode();
    void CancelDialog();

    std::uint16_t FAuthenticationCode = 0;
    QLabel* FlblDisplayText;
    QLineEdit* FtxtAuthorizationCode;
    QPushButton* FbtnOK;
    QPushButton* FbtnCancel;
};

// "ORVO: Tools", the caption of the program's message boxes.
QString ToolDeckTitle();

} // namespace orvo::tooldeck
