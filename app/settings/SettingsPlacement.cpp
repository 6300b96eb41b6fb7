#include "app/settings/SettingsPlacement.hpp"

#include <algorithm>
#include <cmath>

namespace zumbrel {
namespace {

// Space kept between the window and the edges of the available area.
constexpr int sideMargin = 8;
// Distance of the window from the panel the icon sits in.
constexpr int panelGap = 50;

double middle(int start, int length) { return start + length / 2.0; }

}  // namespace

std::optional<QPoint> settingsWindowPosition(std::optional<QRect> statusItem, QSize window,
                                             const std::vector<PlacementScreen>& screens,
                                             std::optional<PlacementScreen> primary) {
    if (!statusItem) return std::nullopt;
    const auto touched = std::find_if(screens.begin(), screens.end(),
                                      [&](const PlacementScreen& screen) { return screen.frame.intersects(*statusItem); });
    const std::optional<PlacementScreen> screen = touched != screens.end() ? std::optional(*touched) : primary;
    if (!screen) return std::nullopt;
    const QRect area = screen->available;
    const int areaRight = area.x() + area.width();
    const int areaBottom = area.y() + area.height();

    int x = static_cast<int>(std::lround(middle(statusItem->x(), statusItem->width()) - window.width() / 2.0));
    x = std::max(x, area.x() + sideMargin);
    x = std::min(x, areaRight - sideMargin - window.width());

    const bool bottomPanel = middle(statusItem->y(), statusItem->height()) >
                             middle(screen->frame.y(), screen->frame.height());
    // Under a bottom panel a tall window would push its title bar off the top, out of reach.
    const int y = bottomPanel ? std::max(areaBottom - panelGap - window.height(), area.y()) : area.y() + panelGap;
    return QPoint(x, y);
}

}  // namespace zumbrel
