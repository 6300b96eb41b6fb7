#pragma once

#include "app/platform/PopoverWindow.hpp"

#include <QtCore/QObject>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QIcon>
#include <QtWidgets/QSystemTrayIcon>

#include <chrono>
#include <functional>
#include <optional>

namespace zumbrel {

struct TrayIconOptions {
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // A Trigger this soon after a click outside closed the popover is that same click, which the
    // popup saw first (see `TrayIcon`).
    std::chrono::milliseconds reopenGuard{300};
    // With no tray at start: how often to look again, and for how long before the popover opens
    // as a window instead (a panel may start after the app).
    std::chrono::milliseconds recheckEvery{1000};
    std::chrono::milliseconds giveUpAfter{10000};
    std::function<bool()> trayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    Clock clock = [] { return std::chrono::steady_clock::now(); };
    // The keys held at a click, asked of the window system at that moment.
    std::function<Qt::KeyboardModifiers()> modifiers = [] { return QGuiApplication::queryKeyboardModifiers(); };
};

// The app's icon in the system tray. A click (Trigger) opens the popover under the icon, or
// closes it when it is open. A click with Control held opens the icon's context menu at the
// pointer instead, as a right click does.
//
// A click on the icon while the popover is open reaches the popup first, as a click outside it,
// and closes it; the icon's Trigger follows. Reopening then would make the popover impossible to
// close by its icon, so a Trigger that arrives within `reopenGuard` of such a closing is dropped.
//
// Without a tray it looks again every `recheckEvery` for `giveUpAfter`; if none appears, the
// popover opens as an ordinary window and one line on standard error says why.
class TrayIcon : public QObject {
    Q_OBJECT

public:
    // `popover` must outlive this icon.
    explicit TrayIcon(PopoverWindow& popover, TrayIconOptions options = {}, QObject* parent = nullptr);

    // Opens the popover under the icon (as the window, where there is no tray).
    void showPopover();

    // Takes the icon away for good (the app has been uninstalled): no icon, no popover, no
    // panel window when the tray comes late.
    void putAway();

    // The tray icon itself, for its context menu and label.
    QSystemTrayIcon& icon() { return icon_; }

    // The app mark as the tray shows it, in a grey that reads on light and dark panels.
    static QIcon markIcon();

private:
    void triggered();
    void checkForTray();

    PopoverWindow& popover_;
    TrayIconOptions options_;
    QSystemTrayIcon icon_;
    QTimer recheck_;
    int checksLeft_ = 0;
    bool hidingItself_ = false;
    bool putAway_ = false;
    std::optional<std::chrono::steady_clock::time_point> dismissedAt_;
};

}  // namespace zumbrel
