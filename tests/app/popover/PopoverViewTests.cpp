#include <gtest/gtest.h>

#include <QtGui/QFontMetricsF>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <chrono>
#include <map>
#include <set>
#include <type_traits>

#include "app/kit/ElidedText.hpp"
#include "app/kit/Environment.hpp"
#include "app/kit/PlainText.hpp"
#include "app/model/AppModel.hpp"
#include "app/popover/AccountsList.hpp"
#include "app/popover/CompactRow.hpp"
#include "app/popover/EmptyStateView.hpp"
#include "app/popover/ExpandedCard.hpp"
#include "app/popover/PopoverView.hpp"
#include "app/model/PollScheduler.hpp"
#include "app/model/Updater.hpp"
#include "app/support/EventLoop.hpp"
#include "app/support/FakeUpdateFramework.hpp"
#include "app/support/ModelFixture.hpp"
#include "core/store/ConfigStore.hpp"
#include "core/store/StateStore.hpp"

namespace zumbrel {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Tab = PopoverView::Tab;
using PopoverViewTest = testing::ModelFixture;

TEST(PopoverBand, FollowsItsContentWithinBounds) {
    struct Row {
        Tab tab;
        int content;
        int band;
    };
    const Row rows[] = {
        {Tab::accounts, 50, 120}, {Tab::projects, 50, 60},   {Tab::accounts, 300, 300},
        {Tab::projects, 300, 300}, {Tab::accounts, 900, 560}, {Tab::projects, 900, 560},
        {Tab::accounts, 0, 120},  {Tab::projects, 560, 560},
    };
    for (const Row& row : rows) EXPECT_EQ(PopoverView::bandHeight(row.tab, row.content), row.band) << row.content;
}

// The bars of data not seen yet reveal themselves on the first appearance: the motion policy says
// so until the panel has appeared, then the data counts as seen and the next appearance shows
// the bars at once.
TEST_F(PopoverViewTest, AppearingMarksTheNewestDataAsSeen) {
    add("work");
    measured("work", start - 10min);
    auto app = model();
    PopoverView popover(*app, false);
    EXPECT_FALSE(app->seenThrough());
    EXPECT_TRUE(environment::panelMotion(&popover).revealBars);

    popover.show();
    EXPECT_EQ(app->seenThrough(), start - 10min);
    EXPECT_FALSE(environment::panelMotion(&popover).revealBars);
    popover.hide();
    popover.show();
    EXPECT_FALSE(environment::panelMotion(&popover).revealBars);

    // Newer data while it is away reveals itself again.
    measured("work", start - 1min);
    popover.hide();
    app->reloadState();
    EXPECT_TRUE(environment::panelMotion(&popover).revealBars);
    popover.show();
    EXPECT_EQ(app->seenThrough(), start - 1min);

    popover.setReducedMotion(true);
    EXPECT_TRUE(environment::panelMotion(&popover).reduced);
    EXPECT_FALSE(environment::panelMotion(&popover).still);
}

// Each appearance looks at the home folder's permissions again and refreshes data older than a
// minute; hidden before its turn came, it asks for nothing.
TEST_F(PopoverViewTest, AppearingChecksPrivacyAndRefreshesOldData) {
    add("work");
    measured("work", start - 30s);
    auto app = model();
    app->recheckHomePrivacy();
    ASSERT_FALSE(app->homePrivacy());
    PopoverView popover(*app, true);

    fs::permissions(paths.root(), fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                                      fs::perms::others_exec, fs::perm_options::add);
    popover.show();
    popover.hide();
    testing::spinFor(50ms);
    EXPECT_FALSE(app->homePrivacy());

    popover.show();
    ASSERT_TRUE(testing::spinUntil([&] { return app->homePrivacy().has_value(); }));
    testing::spinFor(100ms);
    EXPECT_EQ(tool->polls.load(), 0);  // 30 seconds old: young enough
    // That appearance's refresh has ended before the data ages: a request while one runs joins it.
    ASSERT_TRUE(testing::waitFor(app->scheduler().run(PollService::Policy::ifOlderThan(60))));
    EXPECT_EQ(tool->polls.load(), 0);

    measured("work", start - 2min);
    app->reloadState();
    popover.hide();
    popover.show();
    ASSERT_TRUE(testing::spinUntil([&] { return tool->polls.load() == 1; }));
    app->stop();
}

// Each appearance lets the updater probe (which itself asks the framework at most once an hour);
// hidden before its turn came, it asks for nothing.
TEST_F(PopoverViewTest, AppearingLetsTheUpdaterProbe) {
    updates.framework = [] { return std::make_unique<testing::FakeFramework>(); };
    auto app = model();
    const auto& calls = static_cast<testing::FakeFramework*>(app->updater().controller())->calls;
    PopoverView popover(*app, true);
    popover.show();
    popover.hide();
    testing::spinFor(50ms);
    EXPECT_EQ(calls, std::vector<std::string>{"start"});

    popover.show();
    ASSERT_TRUE(testing::spinUntil([&] { return calls.size() == 2; }));
    EXPECT_EQ(calls.back(), "probe");
    popover.hide();
    popover.show();
    testing::spinFor(50ms);
    EXPECT_EQ(calls.size(), 2u);  // the model's clock stands still: within the hour
    app->stop();
}

TEST_F(PopoverViewTest, TheBandTakesTheChosenTabsHeight) {
    auto app = model();
    PopoverView popover(*app, false);
    popover.show();
    // No account: the empty state, at least 120 high.
    ASSERT_NE(dynamic_cast<EmptyStateView*>(popover.accountsContent()), nullptr);
    const int accounts = popover.band()->height();
    EXPECT_EQ(accounts, popover.accountsContent()->sizeHint().height());
    EXPECT_GT(accounts, 120);
    popover.setTab(Tab::projects);
    // The projects tab's empty state and its tile stand taller than the least band.
    const int projectsBand = popover.band()->height();
    EXPECT_GT(projectsBand, 60);
    EXPECT_EQ(projectsBand, popover.projectsContent()->height());
    EXPECT_EQ(popover.width(), 360);
    const int projectsHeight = popover.height();
    popover.setTab(Tab::accounts);
    EXPECT_EQ(popover.height(), projectsHeight + accounts - projectsBand);
}

// Eight accounts stand taller than the band: its scroll bar shows that the list goes on, and the
// panel opens at the top of the list, with the card in sight, however far it was scrolled when it
// closed. Content that fits shows no scroll bar.
TEST_F(PopoverViewTest, ALongListShowsItScrollsAndOpensAtItsTop) {
    for (int i = 0; i < 8; ++i) {
        const std::string slug = "account" + std::to_string(i);
        add(slug);
        measured(slug, start - 1min, 0.1 * i);
    }
    auto app = model();
    PopoverView popover(*app, false);
    popover.show();
    ASSERT_TRUE(testing::spinUntil([&] { return popover.band()->height() == 560; }));
    QScrollBar* bar = popover.band()->verticalScrollBar();
    EXPECT_TRUE(bar->isVisible());
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), 0);

    const auto cardInSight = [&] {
        const ExpandedCard* card = popover.accountsList()->card();
        if (card == nullptr) return false;
        const QRect shown(card->mapTo(popover.band()->viewport(), QPoint(0, 0)), card->size());
        return popover.band()->viewport()->rect().contains(shown);
    };
    EXPECT_TRUE(cardInSight());
    bar->setValue(bar->maximum());
    EXPECT_FALSE(cardInSight());
    popover.hide();
    testing::spinFor(50ms);
    popover.show();
    ASSERT_TRUE(testing::spinUntil([&] { return popover.accountsList()->card() != nullptr; }));
    EXPECT_EQ(bar->value(), 0);
    EXPECT_TRUE(cardInSight());
    EXPECT_TRUE(bar->isVisible());

    // The projects tab's empty state fits its band.
    popover.setTab(Tab::projects);
    EXPECT_FALSE(popover.band()->verticalScrollBar()->isVisible());
}

// At the panel's width and in the app's fonts, a line too narrow for all its words keeps the one
// that matters whole: a row's reason the account can't be used (the avatar already names the
// tool), a per-model tile's model. Lines that fit stay whole.
TEST_F(PopoverViewTest, NarrowLinesKeepTheirKeyWords) {
    for (const std::string slug : {"work", "spare", "gone", "fine", "moved"}) add(slug);
    ConfigStore(paths).update([&](ZumbrelConfig& config) {
        // Recorded as one account, its folder now signed in as another.
        for (Profile& profile : config.profiles)
            if (profile.id == ProfileID("claude-moved")) profile.account = Account("me@example.com", std::nullopt);
        config.profiles.push_back(Profile::make(Provider::claude, "newcomer", "newcomer",
                                                ProfileHome::makePath((paths.profiles() / "claude" / "newcomer").string()),
                                                ProfileState::pending, false, start));
        config.settings.pinnedProfile = ProfileID("claude-work");
    });
    StateStore(paths).snapshots().update([&](AppModel::Snapshots& all) {
        UsageSnapshot work = testing::reading(ProfileID("claude-work"), start - 1min, 0.4);
        work.windows.push_back(LimitWindow::make("seven_day", std::nullopt, "Weekly", 0.2, start + 50h, 604800,
                                                 LimitWindow::Kind::longWindow));
        work.windows.push_back(LimitWindow::make("seven_day_sonnet", std::nullopt, "Weekly (Sonnet)", 0.1,
                                                 start + 50h, 604800, LimitWindow::Kind::model));
        UsageSnapshot spare = testing::reading(ProfileID("claude-spare"), start - 1min, 0.3);
        spare.outcome = FetchOutcome::unavailable("The usage command timed out.");
        UsageSnapshot gone = testing::reading(ProfileID("claude-gone"), start - 1min, std::nullopt);
        gone.outcome = FetchOutcome::loggedOut();
        UsageSnapshot fine = testing::reading(ProfileID("claude-fine"), start - 1min, 0.3);
        fine.identity = Identity{"fine@example.com", "pro", std::nullopt};
        UsageSnapshot moved = testing::reading(ProfileID("claude-moved"), start - 1min, 0.3);
        moved.identity = Identity{"sam.else@mail.dev", "pro", std::nullopt};
        for (auto* snapshot : {&work, &spare, &gone, &fine, &moved})
            all.insert_or_assign(snapshot->profileID, *snapshot);
    });
    auto app = model();
    PopoverView popover(*app, false);
    popover.show();
    testing::spinFor(50ms);

    const std::map<std::string, QString> keyWords{{"claude-spare", QStringLiteral("Usage unavailable")},
                                                  {"claude-gone", QStringLiteral("Claude · Logged out")},
                                                  {"claude-newcomer", QStringLiteral("Not logged in yet")},
                                                  {"claude-fine", QStringLiteral("Claude · Pro")},
                                                  {"claude-moved", QStringLiteral("sam.else@mail.dev")}};
    // Resting the pointer on a line that shows less than all of it tells the rest; the usage
    // line tells the tool's own words instead.
    const std::map<std::string, QString> tips{
        {"claude-spare", PlainText::toolTipText(QStringLiteral("The usage command timed out."))},
        {"claude-gone", QString()},
        {"claude-newcomer", PlainText::toolTipText(QStringLiteral("Claude · Not logged in yet"))},
        {"claude-fine", QString()},
        {"claude-moved", PlainText::toolTipText(QStringLiteral("Using sam.else@mail.dev"))}};
    // These views carry no meta-object of their own: found by their C++ type.
    const auto all = [](QWidget& root, auto* type) {
        QList<std::remove_pointer_t<decltype(type)>*> found;
        for (QWidget* child : root.findChildren<QWidget*>())
            if (auto* typed = dynamic_cast<decltype(type)>(child)) found << typed;
        return found;
    };
    const QList<CompactRow*> rows = all(popover, static_cast<CompactRow*>(nullptr));
    ASSERT_EQ(rows.size(), 5) << app->loadError().value_or("");
    std::set<std::string> seen;
    for (CompactRow* row : rows) {
        const std::string id = row->row().profile.id.rawValue;
        SCOPED_TRACE(id);
        const auto* subtitle = dynamic_cast<ElidedText*>(row->subtitleView());
        ASSERT_NE(subtitle, nullptr);
        ASSERT_TRUE(keyWords.contains(id));
        EXPECT_EQ(subtitle->shownText(), keyWords.at(id));
        EXPECT_EQ(subtitle->tip(), tips.at(id));
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), keyWords.size());
    // The whole subtitle would not have fitted: the test stands at widths where the rule matters.
    const auto* narrow = rows.front()->subtitleView();
    EXPECT_GT(QFontMetricsF(narrow->font()).horizontalAdvance(QStringLiteral("Claude · Usage unavailable")),
              narrow->width());

    const QList<ExpandedCard*> cards = all(popover, static_cast<ExpandedCard*>(nullptr));
    ASSERT_EQ(cards.size(), 1);
    std::optional<QString> tile;
    for (ElidedText* line : all(*cards.front(), static_cast<ElidedText*>(nullptr)))
        if (line->text() == QStringLiteral("Week · Sonnet")) tile = line->shownText();
    ASSERT_TRUE(tile);
    EXPECT_TRUE(*tile == QStringLiteral("Week · Sonnet") || *tile == QStringLiteral("Sonnet")) << tile->toStdString();
}

// A tool that puts every window in a group: a tile too narrow for the group and the window's name
// keeps the name, which tells the tiles apart (the card's main window names the group).
TEST_F(PopoverViewTest, AGroupedTileKeepsItsWindowsName) {
    const ProfileID id("agy-main");
    ConfigStore(paths).update([&](ZumbrelConfig& config) {
        config.profiles.push_back(Profile::make(Provider::antigravity, "main", "main", ProfileHome::makeDefault(),
                                                ProfileState::active, false, start));
        config.settings.pinnedProfile = id;
    });
    StateStore(paths).snapshots().update([&](AppModel::Snapshots& all) {
        UsageSnapshot main = testing::reading(id, start - 1min, std::nullopt);
        const std::string group = "Gemini Pro models";
        main.windows = {LimitWindow::make("pro-week", group, "Week", 0.3, start + 40h, 604800,
                                          LimitWindow::Kind::longWindow),
                        LimitWindow::make("pro-day", group, "Day", 0.55, start + 6h, 86400,
                                          LimitWindow::Kind::shortWindow),
                        LimitWindow::make("pro-hour", group, "Hour", 0.1, start + 1h, 3600,
                                          LimitWindow::Kind::shortWindow)};
        all.insert_or_assign(id, main);
    });
    auto app = model();
    PopoverView popover(*app, false);
    popover.show();
    testing::spinFor(50ms);

    QStringList shown;
    for (QWidget* child : popover.findChildren<QWidget*>())
        if (auto* line = dynamic_cast<ElidedText*>(child); line && line->text().startsWith(QStringLiteral("Gemini Pro · "))) {
            // Too narrow for all of it: the test stands where the rule matters.
            EXPECT_GT(QFontMetricsF(line->font()).horizontalAdvance(line->text()), line->width());
            shown << line->shownText();
        }
    shown.sort();
    EXPECT_EQ(shown, QStringList({QStringLiteral("Day"), QStringLiteral("Hour")})) << app->loadError().value_or("");
}

}  // namespace
}  // namespace zumbrel
