#include <gtest/gtest.h>

#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <chrono>
#include <cmath>
#include <string>

#include "app/ReportsWiring.hpp"
#include "app/kit/Environment.hpp"
#include "app/kit/PercentText.hpp"
#include "app/kit/UsageBar.hpp"
#include "app/model/AppModel.hpp"
#include "app/model/ReportModel.hpp"
#include "app/popover/AccountsList.hpp"
#include "app/popover/CompactRow.hpp"
#include "app/popover/ExpandedCard.hpp"
#include "app/popover/PopoverView.hpp"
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

    // Unpinning from the card of the pinned account keeps it there, on the same card, and the pin
    // leaves config.json.
    list.setSelected(std::nullopt);
    ASSERT_EQ(cardOf(list), ProfileID("claude-gamma"));
    ASSERT_NE(list.card()->unpinButton(), nullptr);
    ExpandedCard* card = list.card();
    list.card()->unpinButton()->click();
    EXPECT_EQ(list.selected(), ProfileID("claude-gamma"));
    ASSERT_TRUE(testing::spinUntil([&] { return !app->config().settings.pinnedProfile; }));
    EXPECT_EQ(ConfigStore(paths).load().settings.pinnedProfile, std::nullopt);
    QCoreApplication::processEvents();
    EXPECT_EQ(list.card(), card);
    EXPECT_EQ(cardOf(list), ProfileID("claude-gamma"));
    EXPECT_FALSE(list.card()->inputs().isPinned);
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

// The card's own controls in a live panel: the pin toggle pins the card's account in config.json
// and clears the pin again, keeping the account on the same card; "Report…" opens the report
// window with the failed check attached.
TEST_F(AccountsListTest, TheCardsPinAndReportReachTheirPlaces) {
    add("alpha");
    add("beta");
    measured("alpha", start - 1min, 0.25);
    // beta's last check failed: its older numbers stay, with the failure line and its Report… link.
    UsageSnapshot failed = testing::reading(ProfileID("claude-beta"), start - 1min, 0.5, start + 3h);
    failed.outcome = FetchOutcome::unavailable("timed out");
    StateStore(paths).snapshots().update([&](AppModel::Snapshots& all) { all.insert_or_assign(failed.profileID, failed); });
    AppModel::Ports ports;
    ReportsWiring reports(std::nullopt);
    reports.fill(ports);
    auto app = model(ports);
    reports.wire(*app);
    PopoverView popover(*app, false, ReportsWiring::usageNotice());
    popover.show();
    AccountsList& list = *popover.accountsList();
    list.setSelected(ProfileID("claude-alpha"));
    ExpandedCard* card = list.card();
    ASSERT_FALSE(card->pinToggle()->isPinned());

    click(card->pinToggle());
    ASSERT_TRUE(testing::spinUntil([&] { return list.card()->inputs().isPinned; }));
    EXPECT_EQ(ConfigStore(paths).load().settings.pinnedProfile, ProfileID("claude-alpha"));
    EXPECT_EQ(list.card(), card);
    EXPECT_TRUE(card->pinToggle()->isPinned());
    ASSERT_NE(card->unpinButton(), nullptr);

    click(card->pinToggle());
    ASSERT_TRUE(testing::spinUntil([&] { return !list.card()->inputs().isPinned; }));
    EXPECT_EQ(ConfigStore(paths).load().settings.pinnedProfile, std::nullopt);
    EXPECT_EQ(list.card(), card);
    EXPECT_EQ(list.selected(), ProfileID("claude-alpha"));

    list.setSelected(ProfileID("claude-beta"));
    ASSERT_EQ(list.card()->reportLinks().size(), 1u);
    click(list.card()->reportLinks().front());
    ASSERT_NE(app->report().window(), nullptr);
    EXPECT_TRUE(app->report().window()->isOnScreen());
    EXPECT_EQ(app->report().model()->attachedError(), "Couldn't check claude-beta (usage unavailable)");
    app->report().window()->dismiss();
}

// New usage reaches the views already shown: the card and the rows stay the same widgets, and
// their bars pass through the fractions between the old and the new value (a spring, or under
// reduced motion a fifth of a second's ease) while the figures roll, or cross-fade.
TEST_F(AccountsListTest, NewUsageAnimatesOnTheViewsAlreadyShown) {
    add("alpha");
    add("beta");
    auto app = model();
    testing::FakeMotionClock clock;
    for (const bool reduced : {false, true}) {
        SCOPED_TRACE(reduced ? "reduced motion" : "full motion");
        measured("alpha", start - 2min, 0.2);
        measured("beta", start - 2min, 0.2);
        app->reloadState();
        PopoverView popover(*app, false);
        popover.setReducedMotion(reduced);
        popover.show();
        clock.run(1);
        AccountsList& list = *popover.accountsList();
        ExpandedCard* card = list.card();
        ASSERT_EQ(list.rows().size(), 1u);
        CompactRow* row = list.rows().front();
        HeroBar* hero = card->heroBar();
        ASSERT_NE(hero, nullptr);
        ASSERT_NE(row->figure(), nullptr);
        EXPECT_DOUBLE_EQ(hero->drawnUsed(), 0.2);
        EXPECT_DOUBLE_EQ(row->lowerBar()->drawnFraction(), 0.2);
        const qreal baseline = row->figure()->glyphs().front().origin.y();

        measured(card->inputs().profile.id, start - 1min, 0.8);
        measured(row->row().profile.id, start - 1min, 0.8);
        app->reloadState();
        QCoreApplication::processEvents();
        ASSERT_EQ(list.card(), card);
        ASSERT_EQ(list.rows().front(), row);
        ASSERT_EQ(card->heroBar(), hero);

        clock.run(0.1);
        EXPECT_GT(hero->drawnUsed(), 0.2);
        EXPECT_LT(hero->drawnUsed(), 0.8);
        EXPECT_GT(row->lowerBar()->drawnFraction(), 0.2);
        EXPECT_LT(row->lowerBar()->drawnFraction(), 0.8);
        EXPECT_TRUE(row->figure()->changing());
        bool moved = false;
        bool fading = false;
        for (const PercentText::Glyph& glyph : row->figure()->glyphs()) {
            moved = moved || std::abs(glyph.origin.y() - baseline) > 0.5;
            fading = fading || (glyph.opacity > 0.05 && glyph.opacity < 0.95);
        }
        EXPECT_EQ(moved, !reduced);
        EXPECT_TRUE(fading);

        clock.run(1);
        EXPECT_DOUBLE_EQ(hero->drawnUsed(), 0.8);
        EXPECT_DOUBLE_EQ(row->lowerBar()->drawnFraction(), 0.8);
        EXPECT_EQ(row->figure()->value(), 20);
        EXPECT_FALSE(row->figure()->changing());
    }
}

// Launching from the card and what the launched session writes into the home leave a list longer
// than the panel where it was: not scrolled, the card's top where it stood.
TEST_F(AccountsListTest, ALaunchLeavesTheListWhereItStood) {
    for (int i = 0; i < 12; ++i) {
        add("a" + std::to_string(i));
        measured("a" + std::to_string(i), start - 2min, 0.3);
    }
    ConfigStore(paths).update([](ZumbrelConfig& c) { c.settings.terminal = TerminalPreference::copy; });
    std::string copied;
    AppModel::Ports ports;
    ports.launching.writePasteboard = [&](const std::string& text) { copied = text; };
    auto app = model(ports);
    PopoverView popover(*app, false);
    popover.show();
    popover.activateWindow();
    QApplication::setActiveWindow(&popover);
    QCoreApplication::processEvents();
    QScrollArea* band = popover.band();
    ASSERT_GT(band->verticalScrollBar()->maximum(), 20);
    ExpandedCard* card = popover.accountsList()->card();
    const int top = card->mapTo(band->viewport(), QPoint(0, 0)).y();

    click(card->launchButton()->launchHalf());
    ASSERT_TRUE(testing::spinUntil([&] { return !copied.empty(); }));
    for (int i = 0; i < 12; ++i) measured("a" + std::to_string(i), start - 1min, 0.4);
    app->reloadState();
    testing::spinFor(100ms);

    EXPECT_EQ(band->verticalScrollBar()->value(), 0);
    ASSERT_EQ(popover.accountsList()->card(), card);
    EXPECT_EQ(card->mapTo(band->viewport(), QPoint(0, 0)).y(), top);
}

}  // namespace
}  // namespace zumbrel
