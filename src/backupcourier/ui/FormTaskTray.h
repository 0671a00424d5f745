#pragma once
// The base of BackupCourier's windows: an icon in the notification area ("tray") whose mouse
// clicks go to the window, so that a window can live hidden behind it. Without a tray (a desktop
// without one, offscreen) there is no icon, and a window is never hidden where nothing could bring
// it back: it is minimised at most.
#include <QSystemTrayIcon>
#include <QWidget>
#include <functional>
#include <optional>

class QAction;
class QMenu;

using TrayMessageEvent = std::function<void(QSystemTrayIcon::ActivationReason)>;

class TfrmTaskTray : public QWidget {
    Q_OBJECT

public:
    explicit TfrmTaskTray(QWidget* AOwner = nullptr);
    ~TfrmTaskTray() override;

    // Whether the desktop offers a tray; decided when a window is created.
    static bool IsTrayAvailable();
    // For tests on a platform without a tray: pretend there is one (or is not); nullopt asks the desktop.
    static void SetTrayAvailableOverride(std::optional<bool> AAvailable);
    bool HasTray() const { return FTrayIcon != nullptr; }

    // Removes the icon; later calls do nothing.
    void DeleteFromTray();
    bool IsTrayIconDeleted() const { return FIsTrayIconDeleted; }

    void SetOnTrayMessage(TrayMessageEvent AHandler) { FOnTrayMessage = std::move(AHandler); }
    // What the icon's clicks do in both windows: a left click hides a shown window and shows a
    // hidden one; a right click pops the tray menu up at the mouse.
    void HandleTrayClick(QSystemTrayIcon::ActivationReason AReason, QMenu* AMenu);

    // The tray menu's Show item: the window comes to the front.
    void ShowFromTray();
    // The tray menu's Hide item: behind the icon, or minimised where there is no tray.
    void HideToTray();

    // Kept from the show and hide events.
    bool IsShowing = false;

protected:
    // Places the window over the centre of its owner's window, or of the screen when it has no owner.
    void CentreOnMainWindow();
    // The tray menu's Show and Hide items: only the one that applies is visible.
    void SetShowHideItems(QAction* AShow, QAction* AHide);
    void showEvent(QShowEvent* AEvent) override;
    void hideEvent(QHideEvent* AEvent) override;

private:
    void UpdateShowHideItems();

    QAction* FShowItem = nullptr;
    QAction* FHideItem = nullptr;
    QSystemTrayIcon* FTrayIcon = nullptr;
    TrayMessageEvent FOnTrayMessage;
    bool FIsTrayIconDeleted = false;
};

// Pretends a tray (or its absence) for the lifetime of the object: for tests on a platform
// without one.
struct TScopedTrayAvailability {
    explicit TScopedTrayAvailability(bool AAvailable) { TfrmTaskTray::SetTrayAvailableOverride(AAvailable); }
    ~TScopedTrayAvailability() { TfrmTaskTray::SetTrayAvailableOverride(std::nullopt); }
    TScopedTrayAvailability(const TScopedTrayAvailability&) = delete;
    TScopedTrayAvailability& operator=(const TScopedTrayAvailability&) = delete;
};
