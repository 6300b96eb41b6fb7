#include <gtest/gtest.h>

#include "app/platform/PopoverWindow.hpp"

#include <QtCore/QCoreApplication>

#include <ostream>

namespace zumbrel {
namespace {

struct Placement {
    const char* situation;
    QRect icon;
    QRect available;
    QPoint cursor;
    QPoint expected;
};

// A 360 × 400 popover on a 1920 × 1080 screen with a 28-pixel panel at the top (available from
// y = 28) or at the bottom (available down to y = 1051), or a panel that reserves no room (the
// whole screen is available), unless the case says otherwise.
TEST(PopoverPosition, SitsAtTheIconInsideTheScreen) {
    const QSize popover(360, 400);
    const QRect topPanel(0, 28, 1920, 1052);
    const QRect bottomPanel(0, 0, 1920, 1052);
    const QRect wholeScreen(0, 0, 1920, 1080);
    const Placement cases[] = {
        {"icon in a top panel: centred below it, pushed under the panel", QRect(1700, 2, 24, 24), topPanel,
         QPoint(), QPoint(1532, 28)},
        {"icon in a bottom panel: above it, on the panel's edge", QRect(1700, 1056, 24, 24), bottomPanel, QPoint(),
         QPoint(1532, 652)},
        {"icon at the bottom, panel reserving no room: right above it", QRect(1700, 1056, 24, 24), wholeScreen,
         QPoint(), QPoint(1532, 656)},
        {"icon at the left edge: kept inside", QRect(4, 2, 24, 24), topPanel, QPoint(), QPoint(0, 28)},
        {"icon at the right edge: kept inside", QRect(1892, 2, 24, 24), topPanel, QPoint(), QPoint(1560, 28)},
        {"icon at the bottom right corner", QRect(1892, 1056, 24, 24), wholeScreen, QPoint(), QPoint(1560, 656)},
        {"no icon geometry: below the cursor, kept inside", QRect(), topPanel, QPoint(1900, 10), QPoint(1560, 28)},
        {"no icon geometry, cursor low on the screen: above it", QRect(), bottomPanel, QPoint(50, 1040),
         QPoint(0, 640)},
        {"a second screen to the right, panel at its bottom", QRect(3100, 1004, 22, 22), QRect(1920, 0, 1280, 1000),
         QPoint(), QPoint(2840, 600)},
        {"a screen too low for the popover: at its top", QRect(400, 0, 24, 24), QRect(0, 0, 800, 300), QPoint(),
         QPoint(232, 0)},
    };
    for (const Placement& c : cases) {
        SCOPED_TRACE(c.situation);
        const QPoint position = popoverPosition(c.icon, popover, c.available, c.cursor);
        EXPECT_EQ(position, c.expected) << position.x() << ", " << position.y();
        // Wherever it fits, the whole popover is on the screen.
        if (popover.height() <= c.available.height()) {
            EXPECT_TRUE(c.available.contains(QRect(position, popover)));
        }
    }
}

// The panel is a frameless popup of the popover's width, until it has to be a window.
TEST(PopoverWindow, IsAPopupUntilItBecomesAWindow) {
    PopoverWindow popover;
    EXPECT_EQ(popover.windowType(), Qt::Popup);
    EXPECT_TRUE(popover.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(popover.width(), 360);

    popover.showAsWindow();
    EXPECT_TRUE(popover.isVisible());
    EXPECT_EQ(popover.windowType(), Qt::Window);
    EXPECT_FALSE(popover.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(popover.windowTitle(), QStringLiteral("Zumbrel"));
    // Asked to open as a popup later, it stays the window.
    popover.hide();
    popover.showAsPopup({QRect(), QPoint(10, 10), QRect(0, 0, 1000, 800)});
    EXPECT_TRUE(popover.isVisible());
    EXPECT_EQ(popover.windowType(), Qt::Window);
}

// Closing tells its owner (the app quits when the window it closes is its only one); merely
// hiding does not.
TEST(PopoverWindow, TellsWhenItIsClosed) {
    PopoverWindow popover;
    int closed = 0;
    QObject::connect(&popover, &PopoverWindow::closed, [&] { ++closed; });
    popover.showAsWindow();
    popover.hide();
    EXPECT_EQ(closed, 0);
    popover.show();
    EXPECT_TRUE(popover.close());
    EXPECT_EQ(closed, 1);
}

// The panel takes its content's height; opened above a tray icon at the bottom of the screen, it
// grows and shrinks upwards, staying against the icon.
TEST(PopoverWindow, TakesItsContentsHeightAndStaysAgainstTheIcon) {
    PopoverWindow popover;
    auto* content = new QWidget;
    content->setFixedSize(360, 300);
    popover.setContent(content);
    const QRect icon(900, 760, 24, 24);
    popover.showAsPopup({icon, QPoint(910, 770), QRect(0, 0, 1000, 784)});
    EXPECT_EQ(popover.height(), 300);
    EXPECT_EQ(popover.geometry().bottom() + 1, icon.top());

    content->setFixedSize(360, 500);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(popover.height(), 500);
    EXPECT_EQ(popover.geometry().bottom() + 1, icon.top());
    EXPECT_EQ(popover.x(), 1000 - 360);
}

}  // namespace
}  // namespace zumbrel
