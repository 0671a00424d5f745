#include "tooldeck/FAuthorization.h"

#include "dialogs/moAPIMessageBox.h"
#include "plugin/moToolDeckAuthentication.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>

namespace orvo::tooldeck {

QString ToolDeckTitle() {
    return QStringLiteral("ORVO: Tools");
}

namespace {
// A signed whole number as the user typed it (no blanks, no other characters).
std::optional<std::int32_t> parseWholeNumber(const QString& AText) {
    static const QRegularExpression pattern(QStringLiteral("^[+-]?[0-9]+$"));
    if (!pattern.match(AText).hasMatch())
        return std::nullopt;
    bool ok = false;
    const int value = AText.toInt(&ok);
    return ok ? std::optional<std::int32_t>(value) : std::nullopt;
}
} // namespace

TfrmAuthentication::TfrmAuthentication(QWidget* AParent)
    : QDialog(AParent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("frmAuthentication"));
    setWindowTitle(QStringLiteral("ToolDeck Authorization"));
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    setFixedSize(321, 96);

    FlblDisplayText = new QLabel(QStringLiteral("Please enter your ToolDeck Authorization Code:"), this);
    FlblDisplayText->setObjectName(QStringLiteral("lblDisplayText"));
    FlblDisplayText->setAlignment(Qt::AlignCenter);
    FlblDisplayText->setGeometry(0, 8, 321, 16);

    FtxtAuthorizationCode = new QLineEdit(this);
    FtxtAuthorizationCode->setObjectName(QStringLiteral("txtAuthorizationCode"));
    FtxtAuthorizationCode->setEchoMode(QLineEdit::Password);
    FtxtAuthorizationCode->setStyleSheet(QStringLiteral("lineedit-password-character: 42;")); // '*'
    FtxtAuthorizationCode->setGeometry(8, 30, 305, 21);

    FbtnOK = new QPushButton(QStringLiteral("OK"), this);
    FbtnOK->setObjectName(QStringLiteral("btnOK"));
    FbtnOK->setDefault(true);
    FbtnOK->setGeometry(158, 62, 75, 25);
    FbtnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    FbtnCancel->setObjectName(QStringLiteral("btnCancel"));
    FbtnCancel->setGeometry(238, 62, 75, 25);

    connect(FbtnOK, &QPushButton::clicked, this, &TfrmAuthentication::btnOKClick);
    connect(FbtnCancel, &QPushButton::clicked, this, &TfrmAuthentication::btnCancelClick);

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TfrmAuthentication::btnOKClick() {
    ValidateCode();
}

void TfrmAuthentication::btnCancelClick() {
    CancelDialog();
}

void TfrmAuthentication::ValidateCode() {
    if (const auto number = parseWholeNumber(FtxtAuthorizationCode->text())) {
        const auto code = static_cast<std::uint16_t>(*number & 0xFFFF);
        QString error;
        if (!GetCode(&error)) {
            // Without the key no code can be right; say what is missing instead of "Invalid".
            ShowMessage(this, ToolDeckTitle(), error, MB_OK | MB_ICONERROR);
            return;
        }
        if (Authenticate(code)) {
            FAuthenticationCode = code;
            accept();
            return;
        }
    }
    ShowMessage(this, ToolDeckTitle(), QStringLiteral("Invalid Authorization"), MB_OK);
}

void TfrmAuthentication::CancelDialog() {
    reject();
}

} // namespace orvo::tooldeck
