#include <gtest/gtest.h>

#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QVBoxLayout>

#include "app/editing/ProfileRow.hpp"
#include "app/kit/OnScreen.hpp"
#include "app/support/EventLoop.hpp"
#include "app/support/ModelFixture.hpp"

namespace zumbrel {
namespace {

// A window keeps its wanted place where it fits and is moved in from each edge it crosses; one
// larger than the area starts at the area's edge.
TEST(OnScreen, AWindowIsMovedInsideTheAvailableArea) {
    const QRect area(100, 30, 800, 570);
    struct Case {
        const char* name;
        QPoint wanted;
        QSize size;
        QPoint expected;
    };
    const Case cases[] = {
        {"fits", {200, 100}, {300, 200}, {200, 100}},
        {"past the right edge", {750, 100}, {300, 200}, {600, 100}},
        {"past the bottom", {200, 500}, {300, 200}, {200, 400}},
        {"above and left of the area", {20, 0}, {300, 200}, {100, 30}},
        {"wider and taller than the area", {300, 300}, {1000, 700}, {100, 30}},
        {"exactly the area", {100, 30}, {800, 570}, {100, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(keptInside(c.wanted, c.size, area), c.expected);
    }
}

class OnScreenTest : public testing::ModelFixture {};

// "Why?" on a row that reaches the screen's right edge: its explanation opens under the button
// and stays whole on the screen.
TEST_F(OnScreenTest, TheWhyPopupStaysOnTheScreen) {
    auto app = model();
    const Profile pending = Profile::make(Provider::claude, "work", "work", ProfileHome::makeDefault(),
                                          ProfileState::pending, false, start);
    QWidget window;
    auto* row = new ProfileRow(pending, *app, {});
    new QVBoxLayout(&window);
    window.layout()->setContentsMargins(0, 0, 0, 0);
    window.layout()->addWidget(row);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    window.resize(520, row->sizeHint().height());
    window.move(area.right() + 1 - window.width(), area.top() + 40);
    window.show();
    ASSERT_TRUE(testing::spinUntil([&] { return window.isVisible(); }));
    // The popup centred under the button would cross the right edge.
    const QPoint button = row->whyButton()->mapToGlobal(QPoint(row->whyButton()->width() / 2, 0));
    ASSERT_GT(button.x() + 160, area.right());

    row->whyButton()->click();
    QWidget* popup = row->whyPopup();
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(testing::spinUntil([&] { return popup->isVisible(); }));
    EXPECT_TRUE(area.contains(popup->frameGeometry())) << popup->frameGeometry().x() << "," << popup->frameGeometry().y();
    EXPECT_GT(popup->y(), row->whyButton()->mapToGlobal(QPoint(0, 0)).y());
    popup->close();
}

}  // namespace
}  // namespace zumbrel
