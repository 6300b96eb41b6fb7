#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

#include "app/platform/PopoverWindow.hpp"
#include "app/settings/SettingsPlacement.hpp"
#include "app/support/EventLoop.hpp"
#include "app/support/ModelFixture.hpp"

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

// The placement on the test's screen, the tray icon wherever the test puts it, and a root view
// with a text field that would take the focus.
class SettingsPlacementTest : public ::testing::Test {
protected:
    std::optional<QRect> icon = QRect(300, 0, 24, 24);
    QPointer<QLineEdit> field;
    SettingsPlacement placement{[this] { return icon; },
                                [this] {
                                    auto* root = new QWidget;
                                    field = new QLineEdit(root);
                                    (new QVBoxLayout(root))->addWidget(field);
                                    return root;
                                }};

    // Where a window of `size` opens under the icon on this screen.
    QPoint placed(QSize size) const {
        const QScreen* screen = QGuiApplication::primaryScreen();
        const PlacementScreen only{screen->geometry(), screen->availableGeometry()};
        return *settingsWindowPosition(icon, size, {only}, only);
    }
    QWidget& window() const { return *placement.window(); }
};

TEST_F(SettingsPlacementTest, OpeningTwiceMakesOneWindowAndDoesNotMoveIt) {
    placement.open();
    ASSERT_NE(placement.window(), nullptr);
    QWidget* first = placement.window();
    EXPECT_EQ(window().windowTitle(), "Zumbrel Settings");
    EXPECT_EQ(window().minimumSize(), QSize(820, 560));
    EXPECT_EQ(window().size(), QSize(900, 640));
    EXPECT_TRUE(window().isVisible());
    // Placed before its first showing, when the window's frame is not known yet.
    EXPECT_EQ(window().pos(), placed(QSize(900, 640)));

    // The user moves it; opening again only brings it forward.
    window().move(40, 60);
    placement.open();
    EXPECT_EQ(placement.window(), first);
    EXPECT_EQ(window().pos(), QPoint(40, 60));
}

TEST_F(SettingsPlacementTest, AfterAClosingItIsPlacedAgainAtTheUsersSize) {
    bool lastWindowClosed = false;
    QObject::connect(qApp, &QGuiApplication::lastWindowClosed, &placement, [&] { lastWindowClosed = true; });
    placement.open();
    QWidget* first = placement.window();
    window().resize(850, 600);
    window().move(40, 60);
    window().close();
    testing::spinFor(std::chrono::milliseconds(20));
    EXPECT_FALSE(window().isVisible());
    EXPECT_FALSE(lastWindowClosed);

    icon = QRect(500, 0, 24, 24);
    placement.open();
    EXPECT_EQ(placement.window(), first);
    EXPECT_EQ(window().size(), QSize(850, 600));
    EXPECT_EQ(window().frameGeometry().topLeft(), placed(window().frameGeometry().size()));
}

// Without the icon's geometry the window stays where the platform put it, and is not placed by a
// later opening either until it has been closed.
TEST_F(SettingsPlacementTest, WithoutIconGeometryThePlacementWaitsForTheNextClosing) {
    icon = std::nullopt;
    placement.open();
    const QPoint unplaced = window().pos();
    icon = QRect(500, 0, 24, 24);
    placement.open();
    EXPECT_EQ(window().pos(), unplaced);
    window().close();
    placement.open();
    EXPECT_EQ(window().frameGeometry().topLeft(), placed(window().frameGeometry().size()));
}

// Qt gives an activated window's first control the focus; a freshly placed window keeps none.
TEST_F(SettingsPlacementTest, NoControlStartsFocusedAfterAPlacement) {
    placement.open();
    ASSERT_TRUE(testing::spinUntil([&] { return window().isActiveWindow(); }));
    testing::spinFor(std::chrono::milliseconds(20));
    ASSERT_TRUE(field);
    EXPECT_FALSE(field->hasFocus());
    EXPECT_EQ(window().focusWidget(), nullptr);

    // Brought forward without a placement, the focus the user gave stays.
    field->setFocus();
    placement.open();
    testing::spinFor(std::chrono::milliseconds(20));
    EXPECT_TRUE(field->hasFocus());
}

TEST_F(SettingsPlacementTest, OpeningClosesThePopupButNotThePopoverWindowOfATraylessDesktop) {
    PopoverWindow popover;
    placement.setPopover(&popover);
    popover.showAsPopup({QRect(300, 0, 24, 24), QPoint(), QRect(0, 0, 800, 600)});
    ASSERT_TRUE(popover.isVisible());
    placement.open();
    EXPECT_FALSE(popover.isVisible());

    // As the app's only window it is the way back once the settings close.
    popover.showAsWindow();
    placement.open();
    EXPECT_TRUE(popover.isVisible());
    EXPECT_TRUE(window().isVisible());
}

using SettingsActionTest = testing::ModelFixture;

TEST_F(SettingsActionTest, TheModelOpensTheSettingsThroughItsAction) {
    auto model = this->model();
    SettingsPlacement placement({}, {});
    model->requests().openSettingsWindow();  // nothing set: nothing happens

    int calls = 0;
    model->requests().setOpenSettings([&] { ++calls; });
    model->requests().openSettingsWindow();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(placement.window(), nullptr);

    model->requests().setOpenSettings([&] { placement.open(); });
    model->requests().openSettingsWindow();
    ASSERT_NE(placement.window(), nullptr);
    EXPECT_TRUE(placement.window()->isVisible());
}

}  // namespace
}  // namespace zumbrel
