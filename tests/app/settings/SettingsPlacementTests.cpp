#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/settings/SettingsPlacement.hpp"

namespace zumbrel {
namespace {

// A 1920 × 1080 screen with a 28 px panel at the top, and one with the panel at the bottom.
const PlacementScreen topPanel{QRect(0, 0, 1920, 1080), QRect(0, 28, 1920, 1052)};
const PlacementScreen bottomPanel{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040)};
// A second screen to the right of the first, its panel at the top.
const PlacementScreen second{QRect(1920, 0, 1280, 1024), QRect(1920, 24, 1280, 1000)};
const PlacementScreen small{QRect(0, 0, 800, 600), QRect(0, 0, 800, 600)};

struct PlacementCase {
    std::string name;
    std::optional<QRect> statusItem;
    QSize window;
    std::vector<PlacementScreen> screens;
    std::optional<PlacementScreen> primary;
    std::optional<QPoint> expected;
};

TEST(SettingsWindowPositionTest, CentresUnderTheIconInsideTheScreen) {
    const QSize standard(900, 640);
    const std::vector<PlacementCase> cases = {
        {"centred under the icon, 50 px below the panel", QRect(1000, 0, 24, 28), standard, {topPanel}, topPanel,
         QPoint(1012 - 450, 28 + 50)},
        {"near the right edge: 8 px inside", QRect(1890, 0, 24, 28), standard, {topPanel}, topPanel,
         QPoint(1920 - 8 - 900, 78)},
        {"near the left edge: 8 px inside", QRect(10, 0, 24, 28), standard, {topPanel}, topPanel, QPoint(8, 78)},
        {"wider than the screen: the right-hand bound wins", QRect(388, 0, 24, 24), standard, {small}, small,
         QPoint(800 - 8 - 900, 50)},
        {"the user's size is kept", QRect(1000, 0, 24, 28), QSize(500, 300), {topPanel}, topPanel,
         QPoint(1012 - 250, 78)},
        {"on the second screen, not the primary one", QRect(2500, 0, 24, 24), standard, {topPanel, second},
         topPanel, QPoint(2512 - 450, 24 + 50)},
        {"clamped on the second screen's own edges", QRect(3180, 0, 20, 24), standard, {topPanel, second},
         topPanel, QPoint(3200 - 8 - 900, 74)},
        {"the first listed screen the icon touches", QRect(1910, 0, 20, 24), standard, {second, topPanel},
         topPanel, QPoint(1928, 74)},
        {"bottom panel: 50 px above it", QRect(1000, 1045, 24, 30), standard, {bottomPanel}, bottomPanel,
         QPoint(562, 1040 - 50 - 640)},
        {"bottom panel, taller than the room above it: the title bar stays on screen", QRect(1000, 1045, 24, 30),
         QSize(900, 1020), {bottomPanel}, bottomPanel, QPoint(562, 0)},
        {"an icon on no screen: the primary screen", QRect(-500, 0, 24, 24), standard, {topPanel}, topPanel,
         QPoint(8, 78)},
        {"no icon geometry: the window manager places it", std::nullopt, standard, {topPanel}, topPanel,
         std::nullopt},
        {"no screen at all", QRect(1000, 0, 24, 28), standard, {}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(settingsWindowPosition(c.statusItem, c.window, c.screens, c.primary), c.expected);
    }
}

}  // namespace
}  // namespace zumbrel
