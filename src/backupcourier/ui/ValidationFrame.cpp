#include "backupcourier/ui/ValidationFrame.h"

#include "backupcourier/moLaunch.h"
#include "dialogs/moAPIMessageBox.h"

#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

TValidationFrame::TValidationFrame(const QString& ATitle, QWidget* AParent) : QFrame(AParent) {
    lblMain = new QLabel(ATitle, this);
    lblMain->setObjectName(QStringLiteral("lblMain"));
    lblMain->setAlignment(Qt::AlignCenter);
    QFont titleFont(QStringLiteral("Trebuchet MS"), 12);
    titleFont.setBold(true);
    lblMain->setFont(titleFont);

    grpMain = new QGroupBox(this);
    grpMain->setObjectName(QStringLiteral("grpMain"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 6);
    layout->addWidget(lblMain);
    layout->addWidget(grpMain, 1);
}

void TValidationFrame::Warn(const QString& AText) {
    ShowMessage(this, QString::fromLatin1(kApplicationTitle), AText, MB_OK | MB_ICONWARNING);
}
