// The expanded account card in each of its states, and its launch menu open.

#include <QtGui/QPainter>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include "app/kit/Environment.hpp"
#include "app/popover/ExpandedCard.hpp"
#include "app/screens/Screens.hpp"

namespace zumbrel {
namespace {

using namespace std::chrono_literals;
using AccountCard::Inputs;
using screens::captioned;
using screens::rows;
using Cells = std::vector<std::unique_ptr<QWidget>>;
using Tier = Scorer::Scored::Tier;

// As wide as the popover gives the card.
constexpr int cardWidth = 332;

// Reads the screens' clock, not the system's, and casts it to microseconds for Time. The ages and
// reset times below are offsets from this one source, so a picture doesn't depend on when it is
// drawn.
Time now() { return std::chrono::time_point_cast<std::chrono::microseconds>(screens::now()); }

// `used` is a fraction of one: 0.42 means 42% used and 58% left. Left at their defaults, `kind`
// and `group` give an ungrouped short window. `resetsAt` has no default, so a caller must write
// nullopt for a window without a reset time.
LimitWindow window(std::string id, std::string label, double used, std::optional<Time> resetsAt,
                   LimitWindow::Kind kind = LimitWindow::Kind::shortWindow,
                   std::optional<std::string> group = std::nullopt) {
    LimitWindow w;
    w.id = std::move(id);
    w.label = std::move(label);
    w.group = std::move(group);
    w.usedFraction = used;
    w.resetsAt = resetsAt;
    w.kind = kind;
    return w;
}

// An active account polled two minutes ago, with a weekly window, a session and an Opus week.
Inputs account(Provider provider, const char* id, std::optional<std::string> plan = "max_5x") {
    // Scenes start from this complete account and then change or reset fields, so whatever a scene
    // doesn't touch keeps the values set here. Changing a value here therefore alters many
    // pictures at once.
    Inputs inputs;
    inputs.profile.id = ProfileID(id);
    inputs.profile.provider = provider;
    inputs.profile.state = ProfileState::active;
    UsageSnapshot snapshot;
    snapshot.profileID = inputs.profile.id;
    snapshot.fetchedAt = now() - 2min;
    snapshot.identity = Identity{"ann@example.com", std::move(plan), std::nullopt};
    // The reset times and the burn rate below are chosen together, because captions quote the
    // outcome. The week is 25% used, resets in 2 hours and burns 5 points an hour: 25 + 5 × 2 =
    // 35% used at the reset, hence "leaves ~65% unused".
    snapshot.windows = {
        window("session", "Session", 0.42, now() + 3h + 12min),
        window("week-all", "Week", 0.25, now() + 2h, LimitWindow::Kind::longWindow),
        window("week-opus", "Week (Opus)", 0.9, now() + 50h, LimitWindow::Kind::model),
    };
    // The key is a window's id. A scene that replaces the windows has to replace or reset this map
    // too, or the rate would refer to a window that is gone.
    snapshot.burnRates = std::map<std::string, double>{{"week-all", 5}};
    inputs.snapshot = snapshot;
    inputs.status = UsageStatus{UsageStatus::Ok{}};
    inputs.now = now();
    return inputs;
}

// Tier, score and reason are taken as given, so a scene can show a ranking without arranging usage
// that would earn it. Only the scoring window is worked out, by the real Scorer.
Scorer::Scored ranked(const Inputs& inputs, Tier tier, std::optional<double> score, std::string reason) {
    Scorer::Scored scored;
    scored.profileID = inputs.profile.id;
    scored.provider = inputs.profile.provider;
    scored.tier = tier;
    scored.score = score;
    // The snapshot must still be there, since the optional is dereferenced without a check: scenes
    // that reset it don't call this. The windows are read at this moment, so a scene replaces them
    // before the call if they should count.
    scored.scoringWindow = Scorer::scoringWindow(inputs.snapshot->windows);
    scored.reason = std::move(reason);
    return scored;
}

// The width is fixed before the card is wrapped, so its text breaks where it would in the popover.
// Ownership moves on into the captioned view.
std::unique_ptr<QWidget> card(const Inputs& inputs, const char* caption) {
    auto view = std::make_unique<ExpandedCard>(inputs, CardActions{});
    view->setFixedWidth(cardWidth);
    return captioned(std::move(view), QString::fromUtf8(caption));
}

// Lays the cards out two to a row, in the order given. The cards are moved out one by one, as
// unique_ptr can't be copied.
std::unique_ptr<QWidget> sheet(std::vector<std::unique_ptr<QWidget>> cards) {
    std::vector<Cells> cells;
    for (std::size_t index = 0; index < cards.size(); index += 2) {
        Cells row;
        row.push_back(std::move(cards[index]));
        // An odd last card gets a row to itself; without the check the index would run past the
        // end. Five cards would give rows of 2, 2 and 1.
        if (index + 1 < cards.size()) row.push_back(std::move(cards[index + 1]));
        cells.push_back(std::move(row));
    }
    return rows(std::move(cells));
}

// Like the other registrations, this is a namespace-scope constant, so its constructor runs during
// static initialisation and nothing here has to call it. The colour scheme goes unnamed because
// the scene picks no colours itself.
const screens::Registration projection("account-card-projection", [](ColorScheme) {
    std::vector<std::unique_ptr<QWidget>> cards;
    Inputs leaves = account(Provider::claude, "claude-work");
    leaves.scored = ranked(leaves, Tier::aboveFloor, 3.24, "");
    // The card's own id makes it the auto pick. The next card names another account's id instead,
    // which is the contrasting case.
    leaves.autoPick = leaves.profile.id;
    cards.push_back(card(leaves, "leaves ~65% unused; the auto pick"));

    Inputs runsOut = account(Provider::codex, "codex-main", "plus");
    // Replaced before ranked() runs, so the scoring window comes from these two and not from the
    // ones account() made.
    runsOut.snapshot->windows = {window("primary", "5h", 0.6, now() + 4h), window("secondary", "Week", 0.4, now() + 3h,
                                                                                  LimitWindow::Kind::longWindow)};
    // Keyed to the new weekly window. With 40% used and 30 points an hour, the remaining 60% lasts
    // 2 hours, an hour short of the reset in 3. The score below follows from the same window: 60%
    // over 3 hours is 20% an hour.
    runsOut.snapshot->burnRates = std::map<std::string, double>{{"secondary", 30}};
    runsOut.scored = ranked(runsOut, Tier::aboveFloor, 20,
                            "codex-main: 60% week left, resets in 3h → 20.0%/h at risk");
    runsOut.autoPick = ProfileID("claude-work");
    cards.push_back(card(runsOut, "runs out before reset; auto picks another"));
    return sheet(std::move(cards));
});

const screens::Registration pinned("account-card-pinned", [](ColorScheme) {
    std::vector<std::unique_ptr<QWidget>> cards;
    Inputs other = account(Provider::claude, "claude-personal");
    other.isPinned = true;
    other.autoPick = ProfileID("claude-work");
    cards.push_back(card(other, "pinned, auto would pick another"));

    Inputs bare = account(Provider::antigravity, "agy-main", std::nullopt);
    // Without both snapshot and status the account looks as if it had never been polled. A failed
    // poll is different: it has a status, as in the failed scene.
    bare.snapshot.reset();
    bare.status.reset();
    bare.isPinned = true;
    bare.autoPick = bare.profile.id;
    cards.push_back(card(bare, "pinned, no usage data yet"));
    return sheet(std::move(cards));
});

const screens::Registration failed("account-card-failed", [](ColorScheme) {
    std::vector<std::unique_ptr<QWidget>> cards;
    // Shared by both cards, so they differ in what is left of the snapshot and not in the failure
    // itself.
    const UsageStatus unavailable{UsageStatus::Unavailable{"the server timed out", std::nullopt}};
    Inputs kept = account(Provider::claude, "claude-work");
    kept.status = unavailable;
    kept.exclusion = "usage unavailable (the server timed out)";
    cards.push_back(card(kept, "last check failed, earlier windows kept"));

    Inputs none = account(Provider::codex, "codex-main", "plus");
    // Only the windows go; the snapshot stays, with its identity and fetch time. That keeps this
    // case apart from an account with no snapshot at all.
    none.snapshot->windows.clear();
    none.status = unavailable;
    cards.push_back(card(none, "usage unavailable, no windows"));
    return sheet(std::move(cards));
});

const screens::Registration withoutNumbers("account-card-without-numbers", [](ColorScheme) {
    std::vector<std::unique_ptr<QWidget>> cards;
    Inputs drifted = account(Provider::claude, "claude-work");
    drifted.drift = Account{"bob@example.com", std::nullopt};
    cards.push_back(card(drifted, "signed in as someone else"));

    Inputs pending = account(Provider::claude, "claude-new");
    // The state alone would leave the sample usage in place, so the snapshot and status are reset
    // along with it.
    pending.profile.state = ProfileState::pending;
    pending.snapshot.reset();
    pending.status.reset();
    cards.push_back(card(pending, "pending"));

    Inputs apiKey = account(Provider::claude, "claude-key");
    apiKey.snapshot->windows.clear();
    apiKey.status = UsageStatus{UsageStatus::ApiKey{"ANTHROPIC_API_KEY"}};
    cards.push_back(card(apiKey, "billing an API key"));

    Inputs loggedOut = account(Provider::codex, "codex-old", "plus");
    loggedOut.snapshot->windows.clear();
    loggedOut.status = UsageStatus{UsageStatus::LoggedOut{}};
    cards.push_back(card(loggedOut, "logged out"));

    Inputs never = account(Provider::codex, "codex-fresh");
    never.snapshot.reset();
    never.status.reset();
    cards.push_back(card(never, "no usage data yet"));

    Inputs noLimits = account(Provider::antigravity, "agy-main", std::nullopt);
    // The status stays Ok and the snapshot stays set: the poll worked but returned no windows. The
    // card before it has neither.
    noLimits.snapshot->windows.clear();
    cards.push_back(card(noLimits, "no limits reported"));
    return sheet(std::move(cards));
});

const screens::Registration refreshing("account-card-refreshing", [](ColorScheme) {
    std::vector<std::unique_ptr<QWidget>> cards;
    Inputs busy = account(Provider::claude, "claude-work");
    busy.isRefreshing = true;
    // The 10% in the reason matches the Opus window, which account() sets to 0.9 used. The text is
    // written by hand, so it has to follow if that number changes.
    busy.scored = ranked(busy, Tier::belowFloor, 1, "claude-work: 10% left, below the 20% floor");
    // Added after ranked(), so it can't become the scoring window. It is fully used and has no
    // reset time, giving the "used up" tile beside the critical Opus one.
    busy.snapshot->windows.push_back(window("week-sonnet", "Week (Sonnet)", 1, std::nullopt, LimitWindow::Kind::model));
    cards.push_back(card(busy, "refreshing; below the floor; tiles critical and used up"));

    Inputs excluded = account(Provider::antigravity, "agy-main", std::nullopt);
    excluded.snapshot->windows = {
        window("pro-week", "Week", 0.3, now() + 40h, LimitWindow::Kind::longWindow, "Gemini Pro models"),
        window("pro-day", "Day", 0.55, now() + 6h, LimitWindow::Kind::shortWindow, "Gemini Pro models"),
        window("flash-day", "Day", 0.1, now() + 6h, LimitWindow::Kind::shortWindow, "Flash"),
    };
    // The rates from account() belong to "week-all", which the new list no longer has.
    excluded.snapshot->burnRates.reset();
    excluded.scored = ranked(excluded, Tier::aboveFloor, std::nullopt, "agy-main: 70% week left, reset time unknown");
    excluded.scored->group = "Gemini Pro models";
    // Overrides the window ranked() chose, so that it belongs to the group named above. Index 0 is
    // "pro-week", 0.3 used, which is the 70% left in the reason; reordering the list would break
    // that match.
    excluded.scored->scoringWindow = excluded.snapshot->windows[0];
    excluded.autoPick = ProfileID("agy-other");
    cards.push_back(card(excluded, "scored on one group; not the pick"));
    return sheet(std::move(cards));
});

// The launch button with its menu open, and a submenu open beside it, as the menus draw
// themselves.
class OpenMenu final : public QWidget {
public:
    // An open menu is a window of its own and wouldn't appear in a picture of this widget. So the
    // menus are never shown: each is sized, grabbed into a pixmap and painted at its place. A null
    // `open` leaves the submenu out.
    OpenMenu(const Inputs& inputs, const char* open) {
        button_ = new LaunchButton(inputs, CardActions{}, this);
        button_->adjustSize();
        button_->move(0, 0);
        QMenu* menu = button_->menu();
        // The menu hasn't been shown, so it is sized by hand before its geometry is read and its
        // picture taken.
        menu->adjustSize();
        QMenu* submenu = nullptr;
        int submenuTop = 0;
        for (QAction* action : menu->actions())
            if (open != nullptr && action->text() == QString::fromUtf8(open)) {
                // Done before the grab, so that the entry is highlighted in the picture. The text
                // must match exactly; if no entry does, the menu is drawn without a submenu.
                menu->setActiveAction(action);
                submenu = action->menu();
                submenuTop = menu->actionGeometry(action).top();
            }
        menuTop_ = button_->height() + 4;
        menuPicture_ = menu->grab();
        if (submenu != nullptr) {
            submenu->adjustSize();
            submenuPicture_ = submenu->grab();
            // The entry's top is relative to the menu, so the menu's own offset is added. With
            // menuTop_ at 32 and the entry at 50, the submenu starts at 78. It overlaps the menu's
            // right edge by 2 pixels.
            submenuAt_ = QPoint(menu->width() - 2, menuTop_ + submenuTop - 4);
        }
        // On a high-density screen a pixmap holds more pixels than it covers in layout units, so
        // its plain size would make the widget too large. A missing submenu has an empty size and
        // adds nothing to the maximums below.
        const QSize menuSize = menuPicture_.deviceIndependentSize().toSize();
        const QSize subSize = submenuPicture_.deviceIndependentSize().toSize();
        setFixedSize(std::max({button_->width(), menuSize.width(), submenuAt_.x() + subSize.width()}),
                     std::max(menuTop_ + menuSize.height(), submenuAt_.y() + subSize.height()));
    }

protected:
    // Paints only the two pictures. The button is a child widget and draws itself.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.drawPixmap(QPoint(0, menuTop_), menuPicture_);
        if (!submenuPicture_.isNull()) painter.drawPixmap(submenuAt_, submenuPicture_);
    }

private:
    LaunchButton* button_;
    int menuTop_ = 0;
    QPixmap menuPicture_;
    QPixmap submenuPicture_;
    QPoint submenuAt_;
};

const screens::Registration launchMenu("launch-menu", [](ColorScheme) {
    std::vector<Cells> cells(1);
    Inputs projects = account(Provider::claude, "claude-work");
    // The second name has an ampersand, which Qt reads as a shortcut marker in action texts unless
    // it is doubled.
    projects.projects = {{"zumbrel", "/home/ann/src/zumbrel"}, {"Tom & Jerry", "/home/ann/src/tj"}};
    projects.disallowedProjects = {"Client A", "Client B"};
    cells[0].push_back(captioned(std::make_unique<OpenMenu>(projects, "Launch in Project"),
                                 QStringLiteral("projects, 2 disallowed (tool tip: Client A, Client B)")));
    Inputs onlyDisallowed = account(Provider::codex, "codex-main");
    onlyDisallowed.disallowedProjects = {"Client A"};
    cells[0].push_back(captioned(std::make_unique<OpenMenu>(onlyDisallowed, "Copy for Project"),
                                 QStringLiteral("only a disallowed project")));
    Inputs none = account(Provider::antigravity, "agy-main");
    cells[0].push_back(captioned(std::make_unique<OpenMenu>(none, nullptr), QStringLiteral("no projects")));
    Inputs pending = account(Provider::claude, "claude-new");
    pending.profile.state = ProfileState::pending;
    // A bare button, with no OpenMenu around it, since this case shows the disabled button and not
    // a menu.
    auto disabled = std::make_unique<LaunchButton>(pending, CardActions{});
    cells[0].push_back(captioned(std::move(disabled), QStringLiteral("disabled (pending)")));
    return rows(std::move(cells));
});

}  // namespace
}  // namespace zumbrel
