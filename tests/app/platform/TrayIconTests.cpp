#include <gtest/gtest.h>

#include "app/platform/TrayIcon.hpp"
#include "app/support/EventLoop.hpp"

#include <QtGui/QMouseEvent>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>

#include <string>

namespace zumbrel {
namespace {

using namespace std::chrono_literals;
using testing::spinFor;
using testing::spinUntil;

const std::string noTrayLine = "Zumbrel: no system tray is available, so its panel opens as a window.\n";

int occurrences(const std::string& text, const std::string& part) {
    int count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// What the window system does when the user clicks the tray icon while the popup is open: the
// press lands outside the popup, which closes it.
void pressOutside(PopoverWindow& popover) {
    QWindow* window = popover.windowHandle();
    ASSERT_NE(window, nullptr);
    const QPointF outside(-40, -40);
    QMouseEvent press(QEvent::MouseButtonPress, outside, window->mapToGlobal(outside), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &press);
}

class TrayIconTest : public ::testing::Test {
protected:
    TrayIconTest() {
        options.clock = [this] { return now; };
        options.trayAvailable = [] { return true; };
    }

    void click(TrayIcon& tray) { emit tray.icon().activated(QSystemTrayIcon::Trigger); }

    std::chrono::steady_clock::time_point now{};
    TrayIconOptions options;
    PopoverWindow popover;
};

// A click on the icon toggles the popover, including the click that the open popup takes as a
// click outside: it closes the popover and must not open it again.
TEST_F(TrayIconTest, AClickOnTheIconTogglesThePopover) {
    TrayIcon tray(popover, options);
    EXPECT_TRUE(tray.icon().isVisible());
    EXPECT_EQ(tray.icon().toolTip(), QStringLiteral("Zumbrel"));

    click(tray);
    ASSERT_TRUE(popover.isVisible());
    EXPECT_EQ(popover.windowType(), Qt::Popup);

    // The popup closes on the press; the icon's Trigger follows a moment later.
    pressOutside(popover);
    ASSERT_FALSE(popover.isVisible());
    now += 120ms;
    click(tray);
    EXPECT_FALSE(popover.isVisible());

    // The next click is the user's own again.
    now += 50ms;
    click(tray);
    EXPECT_TRUE(popover.isVisible());

    // Closed by the icon itself (a tray that doesn't pass the press to the popup): reopens at once.
    click(tray);
    EXPECT_FALSE(popover.isVisible());
    click(tray);
    EXPECT_TRUE(popover.isVisible());

    // Closed by a click elsewhere, then the icon clicked well after: opens.
    pressOutside(popover);
    ASSERT_FALSE(popover.isVisible());
    now += 2s;
    click(tray);
    EXPECT_TRUE(popover.isVisible());

    // Other activations (a double click's second click, the middle button) don't toggle it.
    emit tray.icon().activated(QSystemTrayIcon::MiddleClick);
    EXPECT_TRUE(popover.isVisible());
}

// The offscreen platform has no tray: after the waiting period the popover opens as a window and
// one line on standard error says why.
TEST_F(TrayIconTest, WithoutATrayThePanelOpensAsAWindow) {
    if (QSystemTrayIcon::isSystemTrayAvailable()) GTEST_SKIP() << "this display has a system tray";
    TrayIconOptions noTray;
    noTray.recheckEvery = 10ms;
    noTray.giveUpAfter = 50ms;

    ::testing::internal::CaptureStderr();
    TrayIcon tray(popover, noTray);
    const bool opened = spinUntil([&] { return popover.isVisible(); });
    // As long again: the icon gives up once.
    spinFor(100ms);
    const std::string written = ::testing::internal::GetCapturedStderr();

    ASSERT_TRUE(opened);
    EXPECT_EQ(popover.windowType(), Qt::Window);
    EXPECT_FALSE(tray.icon().isVisible());
    EXPECT_EQ(occurrences(written, noTrayLine), 1) << written;
}

// A panel that starts within the waiting period gets the icon, and the popover stays closed.
TEST_F(TrayIconTest, ATrayThatAppearsInTimeGetsTheIcon) {
    int checks = 0;
    options.trayAvailable = [&] { return ++checks >= 3; };
    options.recheckEvery = 10ms;
    options.giveUpAfter = 10s;

    ::testing::internal::CaptureStderr();
    TrayIcon tray(popover, options);
    EXPECT_FALSE(tray.icon().isVisible());
    const bool shown = spinUntil([&] { return tray.icon().isVisible(); });
    spinFor(100ms);
    const std::string written = ::testing::internal::GetCapturedStderr();

    ASSERT_TRUE(shown);
    EXPECT_EQ(checks, 3);  // and no more looking
    EXPECT_FALSE(popover.isVisible());
    EXPECT_EQ(occurrences(written, noTrayLine), 0) << written;
}

}  // namespace
}  // namespace zumbrel
