#pragma once

#include <QtCore/QObject>
#include <QtCore/QPoint>
#include <QtCore/QPointer>
#include <QtCore/QRect>
#include <QtCore/QSize>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace zumbrel {

class PopoverWindow;

// A screen as the placement sees it: its whole area and the part windows may use (without the
// panels).
struct PlacementScreen {
    QRect frame;
    QRect available;
};

// Where the settings window's top-left corner goes (frame included, y downward) so that it opens
// under the tray icon: horizontally centred on the icon, at least 8 px inside the screen's
// available area on both sides (the right-hand side wins for a window wider than the room), its
// top edge 50 px below the available area's top; with the icon in the lower half of its screen
// (a bottom panel), its bottom edge 50 px above the available area's bottom instead, its top edge
// never above the area. The screen is the first of `screens` the icon touches, else `primary`.
// None when there is no icon geometry or no screen: the window manager places the window then.
std::optional<QPoint> settingsWindowPosition(std::optional<QRect> statusItem, QSize window,
                                             const std::vector<PlacementScreen>& screens,
                                             std::optional<PlacementScreen> primary);

// The one settings window of the process and where it opens. The first time it is shown, and
// the first time after each time it was closed, it is placed under the tray icon (see
// `settingsWindowPosition`) at the size it has, so a size the user chose survives; while it stays
// open, showing it again only brings it forward. Closing only hides it: the same window, with
// its views' state, comes back next time, and closing it never quits the app.
class SettingsPlacement : public QObject {
    Q_OBJECT

public:
    // The tray icon's frame on the screen; none when the tray doesn't say where it is.
    using StatusItemFrame = std::function<std::optional<QRect>()>;
    // The window's root view, made when the window is first opened.
    using MakeRoot = std::function<QWidget*()>;

    static constexpr QSize minimumSize{820, 560};
    static constexpr QSize initialSize{900, 640};

    SettingsPlacement(StatusItemFrame statusItemFrame, MakeRoot makeRoot, QObject* parent = nullptr);
    ~SettingsPlacement() override;

    // Opens the settings window, or brings it forward; makes it the first time.
    void open();
    // Places the window when it needs it and shows it, closing the popover; nothing without a
    // window.
    void show();

    // The settings window, once opened.
    QWidget* window() const { return window_.get(); }
    // The popover's window, which opening the settings window closes; the popover sets it.
    PopoverWindow* popover() const { return popover_; }
    void setPopover(PopoverWindow* popover) { popover_ = popover; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Clears the focus of the freshly placed window once it is active.
    void clearFocus();

    StatusItemFrame statusItemFrame_;
    MakeRoot makeRoot_;
    bool needsPlacement_ = true;
    bool focusToClear_ = false;
    std::unique_ptr<QWidget> window_;
    QPointer<PopoverWindow> popover_;
};

}  // namespace zumbrel
