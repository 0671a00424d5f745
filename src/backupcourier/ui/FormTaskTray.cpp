#include "backupcourier/ui/FormTaskTray.h"

#include "backupcourier/moLaunch.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QStyle>

TfrmTaskTray::TfrmTaskTray(QWidget* AOwner) : QWidget(AOwner) {
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    QIcon icon = QApplication::windowIcon();
    if (icon.isNull())
        icon = style()->standardIcon(QStyle::SP_DriveNetIcon);
    FTrayIcon = new QSystemTrayIcon(icon, this);
    FTrayIcon->setToolTip(QString::fromLatin1(kApplicationTitle));
    connect(FTrayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (FOnTrayMessage)
            FOnTrayMessage(reason);
    });
    FTrayIcon->show();
}

TfrmTaskTray::~TfrmTaskTray() {
    DeleteFromTray();
}

void TfrmTaskTray::DeleteFromTray() {
    if (FIsTrayIconDeleted)
        return;
    FIsTrayIconDeleted = true;
    delete FTrayIcon;
    FTrayIcon = nullptr;
}

void TfrmTaskTray::HandleTrayClick(QSystemTrayIcon::ActivationReason AReason, QMenu* AMenu) {
    if (AReason == QSystemTrayIcon::Trigger) {
        if (IsShowing)
            hide();
        else
            show();
    } else if (AReason == QSystemTrayIcon::Context && AMenu) {
        AMenu->popup(QCursor::pos());
    }
}
