/*
 * Implements the tray-backed window base. The constructor adds an icon only when IsTrayAvailable
 * says so, giving the test override precedence over the desktop, and routes the icon's activations
 * to the handler set with SetOnTrayMessage. The show and hide events keep IsShowing and the menu's
 * Show and Hide items in step. HideToTray minimises when there is no icon. The icon is a child of
 * the window and is deleted once, by DeleteFromTray or the destructor.
 */
#include "backupcourier/ui/FormTaskTray.h"

#include "backupcourier/moLaunch.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QStyle>

namespace {
// Shared by every window, and read only when a window is constructed, so a change affects only
// windows created afterwards.
std::optional<bool> trayAvailableOverride;
} // namespace

bool TfrmTaskTray::IsTrayAvailable() {
    return trayAvailableOverride.value_or(QSystemTrayIcon::isSystemTrayAvailable());
}

void TfrmTaskTray::SetTrayAvailableOverride(std::optional<bool> AAvailable) {
    trayAvailableOverride = AAvailable;
}

TfrmTaskTray::TfrmTaskTray(QWidget* AOwner) : QWidget(AOwner) {
    if (!IsTrayAvailable())
        return;
    // Uses a standard style icon when the application sets no window icon, so the tray entry still
    // has an image.
    QIcon icon = QApplication::windowIcon();
    if (icon.isNull())
        icon = style()->standardIcon(QStyle::SP_DriveNetIcon);
    FTrayIcon = new QSystemTrayIcon(icon, this);
    FTrayIcon->setToolTip(QString::fromLatin1(kApplicationTitle));
    // FOnTrayMessage is checked on each activation, so a handler set after construction still
    // receives clicks.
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
    // The flag, not the null pointer, guards this, so a window built without a tray also reports
    // its icon as deleted after the first call.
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

void TfrmTaskTray::ShowFromTray() {
    // Clears only the minimised bit and keeps any maximised or full-screen state, so a window that
    // HideToTray minimised comes back.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void TfrmTaskTray::HideToTray() {
    if (HasTray())
        hide();
    else
        showMinimized();
}

void TfrmTaskTray::CentreOnMainWindow() {
    QRect area;
    if (const QWidget* owner = parentWidget())
        area = owner->window()->geometry();
    else if (const QScreen* screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    if (!area.isValid())
        return;
    // The client areas' middles meet, whatever frame the window system adds.
    QRect placed = rect();
    placed.moveCenter(area.center());
    setGeometry(placed);
}

void TfrmTaskTray::SetShowHideItems(QAction* AShow, QAction* AHide) {
    FShowItem = AShow;
    FHideItem = AHide;
    UpdateShowHideItems();
}

void TfrmTaskTray::UpdateShowHideItems() {
    if (FShowItem)
        FShowItem->setVisible(!IsShowing);
    if (FHideItem)
        FHideItem->setVisible(IsShowing);
}

void TfrmTaskTray::showEvent(QShowEvent* AEvent) {
    IsShowing = true;
    UpdateShowHideItems();
    QWidget::showEvent(AEvent);
}

void TfrmTaskTray::hideEvent(QHideEvent* AEvent) {
    IsShowing = false;
    UpdateShowHideItems();
    QWidget::hideEvent(AEvent);
}
