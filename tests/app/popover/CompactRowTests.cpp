#include <gtest/gtest.h>

#include "app/kit/Avatar.hpp"
#include "app/kit/Environment.hpp"
#include "app/kit/PercentText.hpp"
#include "app/kit/PlainButton.hpp"
#include "app/kit/Theme.hpp"
#include "app/kit/UsageBar.hpp"
#include "app/popover/CompactRow.hpp"
#include "app/support/Rendering.hpp"

#include <QtGui/QEnterEvent>
#include <QtGui/QTextDocument>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>

#include <cmath>
#include <memory>

namespace zumbrel {
namespace {

using Kind = LimitWindow::Kind;

LimitWindow window(std::string id, Kind kind, double used) {
    LimitWindow made;
    made.id = std::move(id);
    made.kind = kind;
    made.usedFraction = used;
    made.label = "Window";
    return made;
}

Profile profile(ProfileState state = ProfileState::active) {
    Profile made;
    made.id = ProfileID("claude-work");
    made.provider = Provider::claude;
    made.name = "Work";
    made.state = state;
    return made;
}

UsageSnapshot usage(double shortUsed, double weekUsed) {
    UsageSnapshot made;
    made.profileID = ProfileID("claude-work");
    made.windows = {window("five-hour", Kind::shortWindow, shortUsed), window("week-all", Kind::longWindow, weekUsed)};
    return made;
}

const UsageStatus ok{UsageStatus::Ok{}};

struct Options {
    ProfileState state = ProfileState::active;
    std::optional<UsageSnapshot> snapshot = usage(0.2, 0.4);
    std::optional<UsageStatus> status = ok;
    bool refreshing = false;
    bool previewHover = false;
    std::function<void()> onLogIn = nullptr;
};

// A row laid out at the width of the popover's list, motion still so no sweep crosses the bars.
std::unique_ptr<CompactRow> made(Options options) {
    auto row = std::make_unique<CompactRow>(profile(options.state), std::move(options.snapshot),
                                            std::move(options.status), options.refreshing, std::nullopt, 0.1, Time{},
                                            options.previewHover, std::move(options.onLogIn));
    environment::setPanelMotion(row.get(), {.still = true});
    row->resize(360, row->sizeHint().height());
    row->show();
    return row;
}

// A press and release of the left button at `at`, as the pointer gives them.
void click(QWidget* view, QPoint at) {
    const QPointF global = view->mapToGlobal(QPointF(at));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), global, Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(view, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), global, Qt::LeftButton, Qt::NoButton, {});
    QApplication::sendEvent(view, &release);
}

bool sameColour(QColor a, QColor b, int slack = 3) {
    return std::abs(a.red() - b.red()) <= slack && std::abs(a.green() - b.green()) <= slack &&
           std::abs(a.blue() - b.blue()) <= slack && std::abs(a.alpha() - b.alpha()) <= slack;
}

// The row's ground in its leading padding, beside the avatar: nothing else is drawn there.
QColor ground(CompactRow& row, ColorScheme scheme) {
    return testing::renderedIn(row, scheme, 1).pixelColor(3, row.height() / 2);
}

// A pixel well inside a bar's fill, near its leading end.
QColor barFill(CompactRow& row, UsageBar* bar, ColorScheme scheme) {
    const QPoint inside = bar->mapTo(&row, QPoint(4, bar->height() / 2));
    return testing::renderedIn(row, scheme, 1).pixelColor(inside);
}

TEST(CompactRow, LogInButtonOnlyWhenALoginIsNeededAndItCallsOnLogIn) {
    int calls = 0;
    auto pending = made({.state = ProfileState::pending, .snapshot = std::nullopt, .onLogIn = [&] { ++calls; }});
    ASSERT_NE(pending->logIn(), nullptr);
    EXPECT_EQ(pending->figure(), nullptr);
    click(pending->logIn(), pending->logIn()->rect().center());
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(pending->accessibleName().contains(QStringLiteral("Log in")));

    auto usable = made({.onLogIn = [&] { ++calls; }});
    EXPECT_EQ(usable->logIn(), nullptr);
    ASSERT_NE(usable->figure(), nullptr);
    EXPECT_EQ(usable->figure()->value(), 60);
    // One element for assistive technology, saying what its parts say.
    EXPECT_EQ(usable->accessibleName(),
              QStringLiteral("Claude, claude-work, Claude, 20 percent used, 40 percent used, 60%, WEEK"));
    // A click on the row itself is the list's: the row does nothing with it.
    click(usable.get(), QPoint(3, usable->height() / 2));
    EXPECT_EQ(calls, 1);
}

TEST(CompactRow, SubtitleHelpShowsTheToolsOutputCleanedAndEscaped) {
    const UsageStatus unavailable{
        UsageStatus::Unavailable{"Usage couldn't be read", "\x1b[31merror:\x1b[0m <img src='/tmp/x.png'> & more"}};
    auto row = made({.status = unavailable});
    const QString tip = row->subtitleView()->toolTip();
    // Shown as rich text, so the markup in the tool's output is escaped rather than obeyed.
    ASSERT_TRUE(Qt::mightBeRichText(tip));
    EXPECT_FALSE(tip.contains(QStringLiteral("<img")));
    QTextDocument document;
    document.setHtml(tip);
    EXPECT_EQ(document.toPlainText(), QStringLiteral("?[31merror:?[0m <img src='/tmp/x.png'> & more"));

    EXPECT_TRUE(made({.status = UsageStatus{UsageStatus::Stale{}}})->subtitleView()->toolTip().isEmpty());
}

TEST(CompactRow, HoverTintsTheGroundAndShowsTheChevron) {
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        SCOPED_TRACE(scheme == ColorScheme::dark ? "dark" : "light");
        const QColor hover = scheme == ColorScheme::dark ? Theme::withOpacity(Qt::white, 0.06)
                                                         : Theme::withOpacity(Qt::black, 0.04);
        auto row = made({});
        const auto chevronDrawn = [&] {
            // The chevron is the last thing on the row, in its trailing padding's neighbourhood.
            const QImage image = testing::renderedIn(*row, scheme, 1);
            int opaque = 0;
            for (int x = row->width() - 16; x < row->width() - 8; ++x)
                for (int y = 0; y < row->height(); ++y) opaque += image.pixelColor(x, y).alpha() > 128 ? 1 : 0;
            return opaque > 0;
        };
        EXPECT_EQ(ground(*row, scheme).alpha(), 0);
        EXPECT_FALSE(chevronDrawn());

        QEnterEvent enter(QPointF(3, 3), QPointF(3, 3), QPointF(3, 3));
        QApplication::sendEvent(row.get(), &enter);
        EXPECT_TRUE(row->hovering());
        EXPECT_TRUE(sameColour(ground(*row, scheme), hover, 6));
        EXPECT_TRUE(chevronDrawn());

        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(row.get(), &leave);
        EXPECT_FALSE(row->hovering());
        EXPECT_EQ(ground(*row, scheme).alpha(), 0);

        auto preview = made({.previewHover = true});
        EXPECT_TRUE(sameColour(ground(*preview, scheme), hover, 6));
    }
}

TEST(CompactRow, NearTheLimitTheRowAndItsBarTurnCritical) {
    // The same rows in both schemes: their colours follow the scheme they are placed in.
    auto near = made({.snapshot = usage(0.95, 0.4)});
    auto fine = made({});
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        SCOPED_TRACE(scheme == ColorScheme::dark ? "dark" : "light");
        const QColor tint = Theme::withOpacity(Theme::critical(scheme), scheme == ColorScheme::dark ? 0.12 : 0.07);
        EXPECT_TRUE(sameColour(ground(*near, scheme), tint, 6));
        // Each bar judges its own window: the busy short window is critical, the week keeps the tool's colour.
        EXPECT_TRUE(sameColour(barFill(*near, near->upperBar(), scheme), Theme::critical(scheme), 8));
        EXPECT_TRUE(sameColour(barFill(*near, near->lowerBar(), scheme), Theme::provider(Provider::claude, scheme), 8));
        ASSERT_NE(near->avatar()->badgeView(), nullptr);

        // Hovering doesn't take the tint away.
        QEnterEvent enter(QPointF(3, 3), QPointF(3, 3), QPointF(3, 3));
        QApplication::sendEvent(near.get(), &enter);
        EXPECT_TRUE(sameColour(ground(*near, scheme), tint, 6));

        EXPECT_EQ(fine->avatar()->badgeView(), nullptr);
        EXPECT_TRUE(sameColour(barFill(*fine, fine->upperBar(), scheme), Theme::provider(Provider::claude, scheme), 8));
    }
}

TEST(CompactRow, BarsFadeWhileRefreshing) {
    auto still = made({});
    auto refreshing = made({.refreshing = true});
    const QColor full = barFill(*still, still->lowerBar(), ColorScheme::light);
    const QColor faded = barFill(*refreshing, refreshing->lowerBar(), ColorScheme::light);
    // At 0.55 of the opacity, give or take the faded track showing through the faded fill.
    EXPECT_GT(faded.alphaF(), 0.5 * full.alphaF());
    EXPECT_LT(faded.alphaF(), 0.62 * full.alphaF());
    EXPECT_TRUE(sameColour(QColor(faded.red(), faded.green(), faded.blue()), QColor(full.red(), full.green(), full.blue()), 8));
}

}  // namespace
}  // namespace zumbrel
