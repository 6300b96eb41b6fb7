/*
 * Drives the two-tab control through its real child buttons, found by their titles, and checks the
 * signal, the selection and the painted pill against each other. The buttons' geometry serves as
 * the yardstick for where the pill must lie. Animation is stepped by hand through a fake clock,
 * and colours are read from a rendered image.
 */
#include <gtest/gtest.h>

#include <QtWidgets/QAbstractButton>

#include "app/kit/Environment.hpp"
#include "app/popover/CapsuleTabs.hpp"
#include "app/support/FakeMotionClock.hpp"
#include "app/support/Rendering.hpp"

namespace zumbrel {
namespace {

using Tab = CapsuleTabs::Tab;

// The title must match exactly; null when no button bears it.
QAbstractButton* button(CapsuleTabs& tabs, const QString& title) {
    for (auto* candidate : tabs.findChildren<QAbstractButton*>())
        if (candidate->text() == title) return candidate;
    return nullptr;
}

// A click chooses the other tab and says so; a click on the chosen one changes nothing.
TEST(CapsuleTabs, AClickChoosesATab) {
    CapsuleTabs tabs;
    tabs.show();
    std::vector<Tab> chosen;
    QObject::connect(&tabs, &CapsuleTabs::selected, [&](Tab tab) { chosen.push_back(tab); });
    ASSERT_NE(button(tabs, QStringLiteral("Projects")), nullptr);
    // click() emits at once and the lambda is connected directly, so no event loop has to turn
    // before the checks.
    button(tabs, QStringLiteral("Projects"))->click();
    button(tabs, QStringLiteral("Projects"))->click();
    EXPECT_EQ(chosen, std::vector<Tab>{Tab::projects});
    EXPECT_EQ(tabs.selection(), Tab::projects);
    EXPECT_TRUE(button(tabs, QStringLiteral("Projects"))->isChecked());
    EXPECT_FALSE(button(tabs, QStringLiteral("Accounts"))->isChecked());
    // Chosen by its owner, it says nothing.
    tabs.setSelection(Tab::accounts);
    EXPECT_EQ(chosen.size(), 1u);
}

// The pill lies behind the chosen title and slides to the other one, on the motion clock.
TEST(CapsuleTabs, ThePillSlidesToTheChosenTab) {
    testing::FakeMotionClock clock;
    for (const bool reduced : {false, true}) {
        QWidget panel;
        environment::setPanelMotion(&panel, {.reduced = reduced});
        auto* tabs = new CapsuleTabs(Tab::accounts, &panel);
        panel.show();
        const QRectF accounts = QRectF(button(*tabs, QStringLiteral("Accounts"))->geometry());
        const QRectF projects = QRectF(button(*tabs, QStringLiteral("Projects"))->geometry());
        EXPECT_EQ(tabs->pillRect(), accounts);

        tabs->setSelection(Tab::projects);
        // Both settings must be caught midway at 0.1 s: reduced motion shortens the slide but
        // doesn't skip it.
        clock.run(0.1);
        EXPECT_GT(tabs->pillRect().left(), accounts.left());
        EXPECT_LT(tabs->pillRect().left(), projects.left());
        // The slide must have ended by 0.2 s in all when reduced, by 0.7 s otherwise.
        clock.run(reduced ? 0.1 : 0.6);
        EXPECT_EQ(tabs->pillRect(), projects);
    }
}

TEST(CapsuleTabs, DrawsAWhitePillOnAFaintGroundInLight) {
    CapsuleTabs tabs;
    tabs.resize(tabs.sizeHint());
    tabs.show();
    const QImage light = testing::renderedIn(tabs, ColorScheme::light, 1);
    const QPoint inPill = tabs.pillRect().toRect().topLeft() + QPoint(12, 3);
    EXPECT_EQ(light.pixelColor(inPill), QColor(Qt::white));
    const QPoint onGround = QRectF(button(tabs, QStringLiteral("Projects"))->geometry()).toRect().topLeft() + QPoint(6, 3);
    // Alpha runs to 255, so below 128 is less than half opaque; the ground's hue isn't checked.
    EXPECT_LT(light.pixelColor(onGround).alpha(), 128);
}

}  // namespace
}  // namespace zumbrel
