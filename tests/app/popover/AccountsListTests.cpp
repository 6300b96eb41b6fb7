#include <gtest/gtest.h>

#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>

#include <chrono>

#include "app/kit/Environment.hpp"
#include "app/model/AppModel.hpp"
#include "app/popover/AccountsList.hpp"
#include "app/popover/CompactRow.hpp"
#include "app/popover/ExpandedCard.hpp"
#include "app/support/EventLoop.hpp"
#include "app/support/FakeMotionClock.hpp"
#include "app/support/ModelFixture.hpp"

namespace zumbrel {
namespace {

using namespace std::chrono_literals;

class AccountsListTest : public testing::ModelFixture {
protected:
    void pin(const std::string& slug) {
        ConfigStore(paths).update([&](ZumbrelConfig& c) { c.settings.pinnedProfile = ProfileID("claude-" + slug); });
    }

    static ProfileID cardOf(const AccountsList& list) { return list.card()->inputs().profile.id; }

    static std::vector<std::string> rowsOf(const AccountsList& list) {
        std::vector<std::string> ids;
        for (const CompactRow* row : list.rows()) ids.push_back(row->row().profile.id.rawValue);
        return ids;
    }

    static void click(QWidget* widget) {
        const QPointF inside(widget->width() / 2.0, widget->height() / 2.0);
        QMouseEvent press(QEvent::MouseButtonPress, inside, widget->mapToGlobal(inside), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, inside, widget->mapToGlobal(inside), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &press);
        QApplication::sendEvent(widget, &release);
        QCoreApplication::processEvents();
    }
};

// The pinned account is the card until a row is clicked; unpinning keeps the card's account; a
// selection that is later hidden gives the first account, not the pinned one.
TEST_F(AccountsListTest, WhichAccountIsTheCard) {
    add("alpha");
    add("beta");
    add("gamma");
    measured("alpha", start - 1min, 0.25);
    measured("beta", start - 1min, 0.5);
    measured("gamma", start - 1min, 0.75);
    pin("gamma");
    auto app = model();
    AccountsList list(*app);
    list.resize(344, list.sizeHint().height());
    list.show();
    EXPECT_EQ(cardOf(list), ProfileID("claude-gamma"));
    EXPECT_EQ(rowsOf(list), (std::vector<std::string>{"claude-alpha", "claude-beta"}));

    // A click on a row makes it the card; the previous card goes back among the rows, in order.
    click(list.rows()[1]);
    EXPECT_EQ(list.selected(), ProfileID("claude-beta"));
    EXPECT_EQ(cardOf(list), ProfileID("claude-beta"));
    EXPECT_EQ(rowsOf(list), (std::vector<std::string>{"claude-alpha", "claude-gamma"}));

    // Hidden in the settings, the selected account gives way to the first in order.
    ConfigStore(paths).update([&](ZumbrelConfig& c) {
        for (Profile& profile : c.profiles)
            if (profile.id == ProfileID("claude-beta")) profile.hidden = true;
    });
    app->reloadConfig();
    list.rebuild();
    EXPECT_EQ(cardOf(list), ProfileID("claude-alpha"));
    EXPECT_EQ(rowsOf(list), (std::vector<std::string>{"claude-gamma"}));

    // Unpinning from the card of the pinned account keeps it there.
    list.setSelected(std::nullopt);
    ASSERT_EQ(cardOf(list), ProfileID("claude-gamma"));
    ASSERT_NE(list.card()->unpinButton(), nullptr);
    list.card()->unpinButton()->click();
    EXPECT_EQ(list.selected(), ProfileID("claude-gamma"));
}

TEST_F(AccountsListTest, RowsRevealOneAfterAnotherAndWarnByTheThreshold) {
    for (const std::string slug : {"a", "b", "c", "d"}) add(slug);
    measured("a", start - 1min, 0.1);
    measured("b", start - 1min, 0.8);   // 20 % left: no warning at a threshold of 0.85
    measured("c", start - 1min, 0.85);  // 15 % left: a warning
    measured("d", start - 1min, 0.9);
    ConfigStore(paths).update([](ZumbrelConfig& c) { c.settings.notifications.nearLimitThreshold = 0.85; });
    auto app = model();
    AccountsList list(*app);
    ASSERT_EQ(list.rows().size(), 3u);
    std::map<std::string, bool> near;
    for (std::size_t index = 0; index < list.rows().size(); ++index) {
        CompactRow* row = list.rows()[index];
        EXPECT_DOUBLE_EQ(environment::revealDelay(row), 0.03 * static_cast<double>(index + 1));
        near[row->row().profile.id.rawValue] = row->row().near();
    }
    EXPECT_EQ(environment::revealDelay(list.card()), 0);
    EXPECT_FALSE(near.at("claude-b"));
    EXPECT_TRUE(near.at("claude-c"));
    EXPECT_TRUE(near.at("claude-d"));
}

// A click moves the row's picture to the card while the new list fades in; under reduced motion
// the change is a cross-fade of a fifth of a second.
TEST_F(AccountsListTest, AChangeOfCardIsAnimatedOnTheMotionClock) {
    add("alpha");
    add("beta");
    auto app = model();
    testing::FakeMotionClock clock;
    for (const bool reduced : {false, true}) {
        AccountsList list(*app);
        environment::setPanelMotion(&list, {.reduced = reduced});
        list.resize(344, list.sizeHint().height());
        list.show();
        list.select(list.rows().front()->row().profile.id);
        EXPECT_TRUE(list.isMorphing());
        clock.run(reduced ? 0.19 : 0.45);
        EXPECT_TRUE(list.isMorphing());
        clock.run(0.06);
        EXPECT_FALSE(list.isMorphing());
    }
}

TEST_F(AccountsListTest, ChangesOfTheModelRebuildTheListOnceATurn) {
    add("alpha");
    auto app = model();
    AccountsList list(*app);
    EXPECT_TRUE(list.rows().empty());
    add("beta");
    app->reloadConfig();
    app->reloadState();
    EXPECT_TRUE(list.rows().empty());  // not before the next turn of the event loop
    QCoreApplication::processEvents();
    EXPECT_EQ(rowsOf(list).size(), 1u);
}

}  // namespace
}  // namespace zumbrel
