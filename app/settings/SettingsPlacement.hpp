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

}  // namespace zumbrel
