/*
 * Checks the expanded account card, its launch menu and its usage bar by building them from
 * in-memory inputs, driving them with clicks, menu actions and synthetic events, and reading back
 * text, state and pixels. A test usually starts from account(), changes the few fields it is
 * about, and passes the inputs on with callbacks from a Calls object. What the widget asks for
 * lands in that object's list as strings, so one comparison covers the calls, their arguments and
 * their order. Tests of the pin's animation create a fake clock before the card and advance it by
 * hand, so progress can be checked at chosen moments.
 */
#include <gtest/gtest.h>

#include <QtGui/QEnterEvent>
#include <QtGui/QImage>
#include <QtGui/QTextDocument>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app/kit/Environment.hpp"
#include "app/kit/PercentText.hpp"
#include "app/kit/Shimmer.hpp"
#include "app/kit/Theme.hpp"
#include "app/popover/ExpandedCard.hpp"
#include "app/support/FakeMotionClock.hpp"

namespace zumbrel {
namespace {

using namespace std::chrono_literals;
using AccountCard::Inputs;

// A fixed instant, 20000 whole days after the epoch of Time. Reset and fetch times are offsets
// from it, so the expected texts do not depend on when the tests run.
const Time now = Time{} + std::chrono::hours(24 * 20000);

// Every call the card made, in order, as "what(argument)".
struct Calls {
    std::vector<std::string> made;

    // The callbacks capture this, so a Calls object has to outlive the card or button that holds
    // them; the tests declare it first for that reason. The list is positional: the first two
    // entries have the same signature, so swapping them would still compile and only show up as
    // wrong names in made.
    CardActions actions() {
        // A missing path is recorded as "none", which keeps a launch without a folder distinct
        // from a launch in a given one.
        const auto folder = [](const std::optional<std::string>& path) { return path ? *path : std::string("none"); };
        return {
            [this, folder](const std::optional<std::string>& path) { made.push_back("launch(" + folder(path) + ")"); },
            [this, folder](const std::optional<std::string>& path) { made.push_back("copy(" + folder(path) + ")"); },
            [this] { made.push_back("launchInFolder()"); },
            [this](const std::string& text) { made.push_back("report(" + text + ")"); },
            [this] { made.push_back("pin()"); },
            [this] { made.push_back("unpin()"); },
        };
    }
};

// Builds one usage window. The used share is a fraction, not a percentage, and is stored
// unclamped, so a test can pass 1.2 for a window that is over its limit. The label is the same for
// all ids; tests tell windows apart by id and kind.
LimitWindow window(std::string id, double used, std::optional<Time> resetsAt,
                   LimitWindow::Kind kind = LimitWindow::Kind::shortWindow) {
    LimitWindow w;
    w.id = std::move(id);
    w.label = "Session";
    w.usedFraction = used;
    w.resetsAt = resetsAt;
    w.kind = kind;
    return w;
}

// The baseline account: active, last check fine, five minutes old, neither pinned nor drifted by
// any setting made here. Its session is 30% used and its week 12.5%, and several tests rely on
// those numbers (70 and 87.5 left). Each call returns a fresh value, so a test may change its copy
// freely.
Inputs account() {
    Inputs inputs;
    inputs.profile.id = ProfileID("claude-work");
    inputs.profile.provider = Provider::claude;
    inputs.profile.state = ProfileState::active;
    UsageSnapshot snapshot;
    snapshot.profileID = inputs.profile.id;
    snapshot.fetchedAt = now - 5min;
    snapshot.identity = Identity{"ann@example.com", "max_5x", std::nullopt};
    snapshot.windows = {window("session", 0.3, now + 2h),
                        window("week", 0.125, now + 50h, LimitWindow::Kind::longWindow)};
    inputs.snapshot = snapshot;
    inputs.status = UsageStatus{UsageStatus::Ok{}};
    inputs.now = now;
    return inputs;
}

// The text a tool tip shows: markup rendered when it looks like markup, else the text itself.
QString toolTipShown(const QString& toolTip) {
    // Qt applies the same check when it shows a tool tip in automatic format. A properly escaped
    // name therefore comes back as typed, while an unescaped tag would be rendered and vanish from
    // the plain text, failing the comparison.
    if (!Qt::mightBeRichText(toolTip)) return toolTip;
    QTextDocument document;
    document.setHtml(toolTip);
    return document.toPlainText();
}

// A menu's items as their titles, "---" for a separator, "[off]" after a disabled one.
std::vector<std::string> items(const QMenu* menu) {
    std::vector<std::string> titles;
    for (const QAction* action : menu->actions()) {
        if (action->isSeparator()) titles.emplace_back("---");
        else titles.push_back(action->text().toStdString() + (action->isEnabled() ? "" : " [off]"));
    }
    return titles;
}

// Matches the whole title exactly, including the ellipsis character and any doubled ampersand. A
// miss records a non-fatal failure naming the title and returns null.
QAction* item(const QMenu* menu, const QString& title) {
    for (QAction* action : menu->actions())
        if (action->text() == title) return action;
    ADD_FAILURE() << "no item " << title.toStdString();
    return nullptr;
}

// Null either when the item is missing, which item() has already reported, or when the item exists
// but opens no menu.
QMenu* submenu(const QMenu* menu, const QString& title) {
    QAction* action = item(menu, title);
    return action != nullptr ? action->menu() : nullptr;
}

TEST(LaunchMenu, HoldsTheFolderAndCopyItemsAndProjectSubmenusOnlyWithProjects) {
    Calls calls;
    Inputs inputs = account();
    {
        // Without projects neither project submenu may appear, not even as an empty or disabled
        // entry.
        LaunchButton button(inputs, calls.actions());
        EXPECT_EQ(items(button.menu()),
                  (std::vector<std::string>{"Launch in Folder…", "---", "Copy Launch Command"}));
        EXPECT_EQ(button.menuHalf()->menu(), button.menu());
        EXPECT_EQ(button.menuHalf()->popupMode(), QToolButton::InstantPopup);
    }
    // The ampersand matters: Qt takes a single one in an action's text as a shortcut marker, so
    // the title must double it to show it. The path "/work/t&j" has to reach the callback
    // unchanged.
    inputs.projects = {{"App", "/work/app"}, {"Tom & Jerry", "/work/t&j"}};
    LaunchButton button(inputs, calls.actions());
    EXPECT_EQ(items(button.menu()), (std::vector<std::string>{"Launch in Project", "Launch in Folder…", "---",
                                                              "Copy Launch Command", "Copy for Project"}));
    for (const char* title : {"Launch in Project", "Copy for Project"})
        EXPECT_EQ(items(submenu(button.menu(), QString::fromUtf8(title))),
                  (std::vector<std::string>{"App", "Tom && Jerry"}))
            << title;

    // trigger() and click() run their handlers before returning, so the recorded calls follow the
    // order of these five lines.
    item(submenu(button.menu(), QStringLiteral("Launch in Project")), QStringLiteral("Tom && Jerry"))->trigger();
    item(submenu(button.menu(), QStringLiteral("Copy for Project")), QStringLiteral("App"))->trigger();
    item(button.menu(), QStringLiteral("Launch in Folder…"))->trigger();
    item(button.menu(), QStringLiteral("Copy Launch Command"))->trigger();
    // The main half launches without a folder, hence "launch(none)" as the last call.
    button.launchHalf()->click();
    EXPECT_EQ(calls.made, (std::vector<std::string>{"launch(/work/t&j)", "copy(/work/app)", "launchInFolder()",
                                                    "copy(none)", "launch(none)"}));
}

TEST(LaunchMenu, ClosesEachProjectSubmenuWithTheDisallowedLine) {
    Calls calls;
    Inputs inputs = account();
    // Disallowed names alone, with no allowed project, are enough to bring both submenus into the
    // menu.
    inputs.disallowedProjects = {"A", "B"};
    {
        LaunchButton button(inputs, calls.actions());
        // Two submenus, the folder item, a separator and the copy item make five.
        ASSERT_EQ(button.menu()->actions().size(), 5);
        for (const char* title : {"Launch in Project", "Copy for Project"}) {
            SCOPED_TRACE(title);
            QMenu* projects = submenu(button.menu(), QString::fromUtf8(title));
            ASSERT_NE(projects, nullptr);
            // With no project above it the line stands alone, without a separator; compare the
            // second button below, where "---" precedes it.
            EXPECT_EQ(items(projects), (std::vector<std::string>{"2 projects disallowed [off]"}));
            // A QMenu does not show its actions' tool tips unless told to, so the names would be
            // unreachable without this setting.
            EXPECT_TRUE(projects->toolTipsVisible());
            EXPECT_EQ(toolTipShown(projects->actions().front()->toolTip()), QStringLiteral("A, B"));
            EXPECT_FALSE(projects->actions().front()->icon().isNull());
        }
    }
    // Project names are outside text: the tool tip shows them as they are.
    inputs.projects = {{"App", "/work/app"}};
    // Rendered as markup, this name would turn into an image followed by "Client". Getting the
    // full string back shows that it was escaped.
    inputs.disallowedProjects = {"<img src=x>Client"};
    LaunchButton button(inputs, calls.actions());
    QMenu* projects = submenu(button.menu(), QStringLiteral("Launch in Project"));
    // One name gives the singular "1 project", where two gave "2 projects".
    EXPECT_EQ(items(projects), (std::vector<std::string>{"App", "---", "1 project disallowed [off]"}));
    EXPECT_EQ(toolTipShown(projects->actions().back()->toolTip()), QStringLiteral("<img src=x>Client"));
    EXPECT_TRUE(calls.made.empty());
}

TEST(LaunchButton, IsDisabledForAnAccountThatCannotBeLaunched) {
    struct Row {
        const char* what;
        ProfileState state;
        bool drifted;
        bool enabled;
    };
    // The drifted row keeps the active state, so only the drift can be what disables its button.
    const Row rows[] = {{"active", ProfileState::active, false, true},
                        {"pending", ProfileState::pending, false, false},
                        {"being removed", ProfileState::removing, false, false},
                        {"drifted", ProfileState::active, true, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Calls calls;
        Inputs inputs = account();
        inputs.profile.state = row.state;
        if (row.drifted) inputs.drift = Account{"bob@example.com", std::nullopt};
        ExpandedCard card(inputs, calls.actions());
        EXPECT_EQ(card.launchButton()->launchHalf()->isEnabled(), row.enabled);
        EXPECT_EQ(card.launchButton()->menuHalf()->isEnabled(), row.enabled);
        // click() does nothing on a disabled button, so a row that cannot be launched must leave
        // the list empty.
        card.launchButton()->launchHalf()->click();
        EXPECT_EQ(calls.made.size(), row.enabled ? 1u : 0u);
    }
    Inputs inputs = account();
    Calls calls;
    LaunchButton button(inputs, calls.actions());
    EXPECT_EQ(toolTipShown(button.launchHalf()->toolTip()),
              QStringLiteral("Start Claude on claude-work in your terminal"));
}

TEST(ExpandedCard, ReportLinksOpenTheReportAboutTheAccount) {
    // The reported text names the account and the kind of failure but leaves out the detail "timed
    // out". Both cases below expect this same text.
    const std::string report = "report(Couldn't check claude-work (usage unavailable))";
    const UsageStatus unavailable{UsageStatus::Unavailable{"timed out", std::nullopt}};
    // The last check failed while the windows of an earlier one are shown.
    {
        Calls calls;
        Inputs inputs = account();
        inputs.status = unavailable;
        ExpandedCard card(inputs, calls.actions());
        // An assertion that stops the test, because the next lines index the list.
        ASSERT_EQ(card.reportLinks().size(), 1);
        EXPECT_TRUE(card.reportLinks()[0]->toolTip().isEmpty());
        card.reportLinks()[0]->click();
        EXPECT_EQ(calls.made, std::vector<std::string>{report});
        bool failureShown = false;
        // The detail is looked for in the accessible names of all descendants, so the check does
        // not depend on which widget carries it.
        for (const QWidget* child : card.findChildren<QWidget*>())
            failureShown = failureShown || child->accessibleName() == QStringLiteral("Last check failed: timed out");
        EXPECT_TRUE(failureShown);
    }
    // No numbers at all.
    {
        Calls calls;
        Inputs inputs = account();
        // Clearing the windows keeps the snapshot itself. The card then has no hero bar, and its
        // report link carries a tool tip that the link beside old numbers does not have.
        inputs.snapshot->windows.clear();
        inputs.status = unavailable;
        ExpandedCard card(inputs, calls.actions());
        ASSERT_EQ(card.reportLinks().size(), 1);
        EXPECT_EQ(card.reportLinks()[0]->toolTip(),
                  QStringLiteral("Send this to the Zumbrel team, with diagnostics you can check first"));
        card.reportLinks()[0]->click();
        EXPECT_EQ(calls.made, std::vector<std::string>{report});
        EXPECT_EQ(card.heroBar(), nullptr);
    }
    Calls calls;
    ExpandedCard card(account(), calls.actions());
    EXPECT_TRUE(card.reportLinks().isEmpty());
}

TEST(ExpandedCard, PinToggleAndUnpinLinkFollowThePin) {
    {
        Calls calls;
        ExpandedCard card(account(), calls.actions());
        EXPECT_EQ(card.pinToggle()->toolTip(), QStringLiteral("Pin: open on this account and show it in the menu bar"));
        EXPECT_EQ(card.pinToggle()->accessibleName(), QStringLiteral("Pin claude-work"));
        EXPECT_EQ(card.unpinButton(), nullptr);
        card.pinToggle()->click();
        EXPECT_EQ(calls.made, std::vector<std::string>{"pin()"});
    }
    Calls calls;
    Inputs inputs = account();
    inputs.isPinned = true;
    // The automatic choice is a different account from the pinned one. In this setup the unpin
    // link exists, and it makes the same call as the toggle, hence two equal entries.
    inputs.autoPick = ProfileID("claude-home");
    ExpandedCard card(inputs, calls.actions());
    EXPECT_EQ(card.pinToggle()->toolTip(), QStringLiteral("Unpin"));
    EXPECT_EQ(card.pinToggle()->accessibleName(), QStringLiteral("Unpin claude-work"));
    card.pinToggle()->click();
    ASSERT_NE(card.unpinButton(), nullptr);
    card.unpinButton()->click();
    EXPECT_EQ(calls.made, (std::vector<std::string>{"unpin()", "unpin()"}));
}

TEST(ExpandedCard, PinGrowsUnderThePointerUnlessMotionIsReduced) {
    for (const bool reduced : {false, true}) {
        SCOPED_TRACE(reduced ? "reduced" : "full motion");
        // Declared before the card, so it is in place while the card is built and is destroyed
        // after it.
        testing::FakeMotionClock clock;
        Calls calls;
        ExpandedCard card(account(), calls.actions());
        // Set on the card, not on the pin: the pin has to follow the setting of the panel it sits
        // in.
        environment::setPanelMotion(&card, {.reduced = reduced});
        PinToggle* pin = card.pinToggle();
        // A synthetic event sent straight to the pin, so the test needs no real pointer and no
        // shown window.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(pin, &enter);
        clock.run(1.0);
        EXPECT_TRUE(pin->pinHovered());
        // Under reduced motion the pin still knows it is hovered, but its progress stays at 0; the
        // two values are separate.
        EXPECT_NEAR(pin->hoverProgress(), reduced ? 0 : 1, 0.02);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(pin, &leave);
        clock.run(1.0);
        EXPECT_FALSE(pin->pinHovered());
        EXPECT_NEAR(pin->hoverProgress(), 0, 0.02);
    }
}

// The pointer's spring is lively: it carries the pin past its hovered pose at half a swing and
// back within the run. Pinning in place fills the pin on the calmer spring, violet once settled;
// under reduced motion it fades in without passing its look.
TEST(ExpandedCard, PinRunsItsSpringsOnHoverAndOnPinning) {
    testing::FakeMotionClock clock;
    Calls calls;
    ExpandedCard card(account(), calls.actions());
    // The card is never shown here, so it is given its preferred size before the pin is grabbed as
    // an image.
    card.resize(card.sizeHint());
    PinToggle* pin = card.pinToggle();
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(pin, &enter);
    // Stops at the first peak of the swing. Stopping much later would miss the overshoot of more
    // than 6%.
    clock.run(0.156);
    EXPECT_GT(pin->hoverProgress(), 1.06);
    // Completes 0.45 seconds in total. By then the spring must have come to rest on exactly 1, not
    // merely near it.
    clock.run(0.45 - 0.156);
    EXPECT_DOUBLE_EQ(pin->hoverProgress(), 1);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(pin, &leave);
    clock.run(0.156);
    // The way back mirrors the way in: it overshoots below 0 before settling on 0.
    EXPECT_LT(pin->hoverProgress(), -0.06);
    clock.run(0.3);
    EXPECT_DOUBLE_EQ(pin->hoverProgress(), 0);

    // Grabs the pin anew at each call, so it reads the colour at that moment; it is meaningful
    // only after the fill has settled.
    const auto violet = [&] { return pin->grab().toImage().pixelColor(11, 9); };
    EXPECT_DOUBLE_EQ(pin->pinProgress(), 0);
    // State, tool tip and accessible name change at once, while the progress starts from 0 and
    // needs the clock to run.
    pin->setPinned(true);
    EXPECT_TRUE(pin->isPinned());
    EXPECT_EQ(pin->toolTip(), QStringLiteral("Unpin"));
    EXPECT_EQ(pin->accessibleName(), QStringLiteral("Unpin claude-work"));
    clock.run(0.21);
    // This spring overshoots too, but the bound is 3% where the hover spring had to pass 6%.
    EXPECT_GT(pin->pinProgress(), 1.03);
    clock.run(0.24);
    EXPECT_DOUBLE_EQ(pin->pinProgress(), 1);
    EXPECT_EQ(violet(), Theme::violet(environment::colorScheme(pin)));
    // The list below holds this one call, which also shows that setPinned() itself reports
    // nothing.
    pin->click();
    EXPECT_EQ(calls.made, std::vector<std::string>{"unpin()"});

    environment::setPanelMotion(&card, {.reduced = true});
    pin->setPinned(false);
    EXPECT_EQ(pin->toolTip(), QStringLiteral("Pin: open on this account and show it in the menu bar"));
    // The lowest value is sampled at each of 12 frames, 0.2 seconds in all. A spring could dip
    // below 0 and return, which a look at the final value alone would miss.
    double least = 1;
    for (int frame = 0; frame < 12; ++frame) {
        clock.run(1.0 / 60);
        least = std::min(least, pin->pinProgress());
    }
    EXPECT_DOUBLE_EQ(pin->pinProgress(), 0);
    EXPECT_GE(least, 0);
}

TEST(ExpandedCard, HeroShowsWhatIsLeftAndNamesWhatIsUsed) {
    Calls calls;
    ExpandedCard card(account(), calls.actions());
    ASSERT_NE(card.heroBar(), nullptr);
    // The hero takes the long window although the session is the more used of the two. 12.5 used
    // rounds up to 13 just as 87.5 left rounds up to 88, so the name and the figure add up to 101.
    EXPECT_EQ(card.heroBar()->accessibleName(), QStringLiteral("13 percent used"));
    std::vector<int> figures;
    // The figure has no meta-object of its own: found by its C++ type.
    for (const QWidget* child : card.findChildren<QWidget*>())
        if (const auto* figure = dynamic_cast<const PercentText*>(child)) figures.push_back(figure->value());
    // The week's 87.5 left rounds up; the session is the one tile.
    EXPECT_EQ(figures, (std::vector<int>{88, 70}));
}

TEST(ExpandedCard, TileCaptionsTellTheResetOrWhetherTheWindowIsUsedUp) {
    // At 0.99 the window is not yet used up, and with no reset time there is nothing to tell: the
    // caption is a single space, not an empty string.
    const QString noReset = ExpandedCard::tileCaption(window("w", 0.99, std::nullopt), now);
    EXPECT_EQ(noReset, QStringLiteral(" "));
    // Used up begins at exactly 1 and also covers values above it.
    EXPECT_EQ(ExpandedCard::tileCaption(window("w", 1, std::nullopt), now), QStringLiteral("used up"));
    EXPECT_EQ(ExpandedCard::tileCaption(window("w", 1.2, std::nullopt), now), QStringLiteral("used up"));
    // Only the start is compared; what follows the dot is left open.
    EXPECT_TRUE(ExpandedCard::tileCaption(window("w", 0.5, now + 3h), now).startsWith(QStringLiteral("resets 3h · ")));
    EXPECT_EQ(ExpandedCard::resetText(window("w", 0.5, now + 3h + 12min), now), QStringLiteral("Resets in 3h 12m"));
    const LimitWindow inThreeHours = window("w", 0.5, now + 3h);
    // The rate is rounded to one decimal, 3.24 to 3.2, and is left out altogether when there is
    // none.
    EXPECT_TRUE(ExpandedCard::resetDetail(inThreeHours, 3.24, now).endsWith(QStringLiteral(" · 3.2%/h")));
    EXPECT_FALSE(ExpandedCard::resetDetail(inThreeHours, std::nullopt, now).contains(QStringLiteral("%/h")));
}

// The bar's used part, then the projected stripes, then the bare track.
TEST(HeroBar, DrawsTheProjectionAfterTheUsedPart) {
    HeroBar bar(0.25, 0.1, Provider::claude);
    // Fixes the scheme, so the expected colours do not depend on the desktop's setting.
    environment::setColorScheme(&bar, ColorScheme::light);
    bar.resize(200, HeroBar::barHeight);
    EXPECT_EQ(bar.drawnUsed(), 0.25);
    EXPECT_EQ(bar.drawnProjected(), 0.1);
    // The image starts fully transparent and the render flags leave out the window background, so
    // each alpha value read below comes from the bar's own painting.
    QImage image(bar.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    bar.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    const QColor claude = Theme::provider(Provider::claude, ColorScheme::light);
    const int y = HeroBar::barHeight / 2;
    // The provider colour, nearly opaque, near the start of the used part.
    const QColor used = image.pixelColor(10, y);
    // 235 of 255 is about 92% opaque.
    EXPECT_GE(used.alpha(), 235);
    EXPECT_NEAR(used.red(), claude.red(), 3);
    // The projected part (x 50 to 70) is never more transparent than its ground (0.16) nor as
    // faint as the track (0.14); somewhere the stripes (0.38) show.
    int strongest = 0;
    // Two pixels at either edge are skipped, where neighbouring parts may blend. On the 255 scale
    // the track is about 36, the ground about 41 and the stripes about 97, so a floor of 38
    // separates ground from track and 90 needs a real stripe.
    for (int x = 52; x < 68; ++x) {
        const int alpha = image.pixelColor(x, y).alpha();
        EXPECT_GE(alpha, 38) << x;
        strongest = std::max(strongest, alpha);
    }
    EXPECT_GE(strongest, 90);
    // Past it, the track alone.
    EXPECT_NEAR(image.pixelColor(150, y).alpha(), 36, 3);

    // No projection, no stripes: the track follows the used part at once.
    HeroBar plain(0.25, 0, Provider::claude);
    environment::setColorScheme(&plain, ColorScheme::light);
    plain.resize(200, HeroBar::barHeight);
    QImage bare(plain.size(), QImage::Format_ARGB32_Premultiplied);
    bare.fill(Qt::transparent);
    plain.render(&bare, QPoint(), QRegion(), QWidget::DrawChildren);
    // These positions lay under the projection in the first bar; here they must have the track's
    // alpha of about 36.
    for (const int x : {55, 60, 65}) EXPECT_NEAR(bare.pixelColor(x, y).alpha(), 36, 3) << x;
}

// The stripes drift only while there are stripes, the bar is shown and motion is allowed; the bar
// shimmers only while the account is being polled.
TEST(HeroBar, DriftsAndShimmersOnlyWhenItShould) {
    struct Row {
        const char* what;
        double rate;
        PanelMotion motion;
        bool drifting;
    };
    const Row rows[] = {{"a projection", 5, {}, true},
                        {"no projection", 0, {}, false},
                        {"reduced motion", 5, {.reduced = true}, false},
                        {"still", 5, {.still = true}, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Calls calls;
        Inputs inputs = account();
        // Rates are keyed by window id; "week" is the window the hero bar shows, so this rate is
        // the one that matters to it.
        inputs.snapshot->burnRates = std::map<std::string, double>{{"week", row.rate}};
        ExpandedCard card(inputs, calls.actions());
        // Set before the card is shown, so the bar's first decision to drift already sees it.
        environment::setPanelMotion(&card, row.motion);
        ASSERT_NE(card.heroBar(), nullptr);
        EXPECT_FALSE(card.heroBar()->isDrifting());  // not shown yet
        card.show();
        EXPECT_EQ(card.heroBar()->isDrifting(), row.drifting);
        // Hiding has to stop the drift even in the row where it was running.
        card.hide();
        EXPECT_FALSE(card.heroBar()->isDrifting());
    }
    for (const bool refreshing : {false, true}) {
        Calls calls;
        Inputs inputs = account();
        inputs.isRefreshing = refreshing;
        ExpandedCard card(inputs, calls.actions());
        // The cast gives null for a missing effect or one of another type, so no effect and an
        // inactive one both count as not shimmering.
        const auto* sweep = qobject_cast<const Shimmer*>(card.heroBar()->graphicsEffect());
        EXPECT_EQ(sweep != nullptr && sweep->isActive(), refreshing) << refreshing;
    }
}

TEST(ExpandedCard, PlanBadgeToolTipShowsTheOutsideNameLiterally) {
    Calls calls;
    Inputs inputs = account();
    // The plan name comes from outside, like the project names. The accessible name is plain text
    // and keeps it raw, while the tool tip has to escape it.
    inputs.snapshot->identity->plan = "<b>team</b>";
    ExpandedCard card(inputs, calls.actions());
    // Without this flag the test would pass when no child carries the name, as the check inside
    // the loop would never run.
    bool found = false;
    for (const QWidget* child : card.findChildren<QWidget*>())
        if (child->accessibleName() == QStringLiteral("<b>team</b>")) {
            found = true;
            EXPECT_EQ(toolTipShown(child->toolTip()), QStringLiteral("<b>team</b>"));
        }
    EXPECT_TRUE(found);
}

}  // namespace
}  // namespace zumbrel
