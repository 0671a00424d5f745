#include "backupcourier/ui/ValidationFrame.h"

#include "backupcourier/moLaunch.h"
#include "dialogs/moAPIMessageBox.h"

#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

TValidationFrame::TValidationFrame(const QString& ATitle, QWidget* AParent) : QFrame(AParent) {
    lblMain = NewControl<QLabel>("lblMain", ATitle, this);
    lblMain->setAlignment(Qt::AlignCenter);
    QFont titleFont(QStringLiteral("Trebuchet MS"), 12);
    titleFont.setBold(true);
    lblMain->setFont(titleFont);

    grpMain = NewControl<QGroupBox>("grpMain", this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 6);
    layout->addWidget(lblMain);
    layout->addWidget(grpMain, 1);
}

void TValidationFrame::Warn(const QString& AText) {
    ShowMessage(this, QString::fromLatin1(kApplicationTitle), AText, MB_OK | MB_ICONWARNING);
}
