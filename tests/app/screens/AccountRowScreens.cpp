// The accounts list's compact rows, one for each state an account can be in, and hovered.

#include "app/popover/CompactRow.hpp"
#include "app/screens/Screens.hpp"

#include <chrono>

namespace zumbrel {
namespace {

using screens::captioned;
using screens::rows;
using Kind = LimitWindow::Kind;
using Cells = std::vector<std::unique_ptr<QWidget>>;

// `duration` is in seconds: 18'000 is five hours and 604'800 is seven days. Windows made here
// carry no reset time.
LimitWindow window(std::string id, Kind kind, double used, std::string label = "Window",
                   std::optional<double> duration = std::nullopt) {
    return LimitWindow::make(std::move(id), std::nullopt, std::move(label), used, std::nullopt, duration, kind);
}

// Without a plan the whole identity is left out, not just its plan field, so the email is missing
// too.
UsageSnapshot snapshot(std::vector<LimitWindow> windows, std::optional<std::string> plan = "max_5x") {
    UsageSnapshot made;
    made.windows = std::move(windows);
    if (plan) made.identity = Identity{.email = "ann@example.com", .plan = plan, .organization = std::nullopt};
    return made;
}

// The defaults leave 68% and 42%, both well above the usual near limit of 0.1, so a state that
// passes no numbers looks healthy.
std::vector<LimitWindow> typical(double shortUsed = 0.32, double weekUsed = 0.58) {
    return {window("five-hour", Kind::shortWindow, shortUsed, "5-hour", 18'000),
            window("week-all", Kind::longWindow, weekUsed, "Weekly", 604'800)};
}

// Each default stands for an ordinary active Claude account, so an entry names only what makes it
// special. Designated initialisers must follow the order of these fields; moving a field can stop
// the list below from compiling.
struct State {
    const char* caption;
    Provider provider = Provider::claude;
    ProfileState state = ProfileState::active;
    std::optional<UsageSnapshot> snapshot = std::nullopt;
    // Ok by default even though the snapshot is empty, so states without any poll have to set
    // nullopt themselves.
    std::optional<UsageStatus> status = UsageStatus{UsageStatus::Ok{}};
    bool refreshing = false;
    std::optional<Account> drift = std::nullopt;
    // The fraction left, not used, at which a window counts as near its limit.
    double nearLimit = 0.1;
};

std::unique_ptr<QWidget> row(const State& state, bool hovered) {
    Profile profile;
    profile.provider = state.provider;
    // The tool's name only serves to build a plausible id, such as "codex-work". Any provider
    // other than the first two falls through to "agy".
    const char* tool = state.provider == Provider::claude ? "claude" : state.provider == Provider::codex ? "codex" : "agy";
    profile.id = ProfileID(std::string(tool) + "-work");
    profile.state = state.state;
    // Hovering is passed in as a value, so the hovered look needs no mouse. The click handler does
    // nothing.
    auto view = std::make_unique<CompactRow>(profile, state.snapshot, state.status, state.refreshing, state.drift,
                                             state.nearLimit, std::chrono::time_point_cast<Time::duration>(screens::now()), hovered, [] {});
    view->setFixedWidth(340);
    return captioned(std::move(view), QString::fromUtf8(state.caption));
}

std::vector<State> states() {
    const UsageStatus stale{UsageStatus::Stale{}};
    // The order matters, as the hovered sheet picks entries by index: add new states at the end.
    // The near-line pair brackets the comparison: 0.75 used leaves exactly 0.25, with no rounding
    // in binary, while 0.7 used leaves 0.3. The Codex entry leaves 0.07 of its short window, under
    // the default 0.1.
    return {
        {.caption = "usable, with its plan", .snapshot = snapshot(typical())},
        {.caption = "Codex, near its short limit", .provider = Provider::codex,
         .snapshot = snapshot(typical(0.93, 0.4), "pro")},
        {.caption = "exactly at the near line (a quarter left of 0.25)",
         .snapshot = snapshot(typical(0.4, 0.75)), .nearLimit = 0.25},
        {.caption = "just above the near line (0.3 left of 0.25)", .snapshot = snapshot(typical(0.4, 0.7)),
         .nearLimit = 0.25},
        {.caption = "a model window used up",
         .snapshot = snapshot({window("five-hour", Kind::shortWindow, 0.2, "5-hour", 18'000),
                               window("week-all", Kind::longWindow, 0.45, "Weekly", 604'800),
                               window("week-opus", Kind::model, 1.0, "Weekly (Opus)", 604'800)})},
        {.caption = "stale", .provider = Provider::antigravity, .snapshot = snapshot(typical(0.1, 0.3), std::nullopt),
         .status = stale},
        {.caption = "refreshing", .snapshot = snapshot(typical(0.95, 0.6)), .refreshing = true},
        {.caption = "pending, no snapshot", .state = ProfileState::pending, .status = std::nullopt},
        {.caption = "signed in as someone else", .snapshot = snapshot(typical()),
         .drift = Account("someone.else@example.com", std::nullopt)},
        {.caption = "logged out", .provider = Provider::codex, .snapshot = snapshot(typical()),
         .status = UsageStatus{UsageStatus::LoggedOut{}}},
        {.caption = "billed through an API key", .snapshot = snapshot(typical()),
         .status = UsageStatus{UsageStatus::ApiKey{"ANTHROPIC_API_KEY"}}},
        {.caption = "usage unavailable", .provider = Provider::codex, .snapshot = snapshot(typical()),
         .status = UsageStatus{UsageStatus::Unavailable{"Codex didn't answer", std::nullopt}}},
        {.caption = "no snapshot yet", .status = std::nullopt},
    };
}

// Two columns of rows, as many states as there are.
std::unique_ptr<QWidget> sheet(const std::vector<State>& shown, bool hovered) {
    std::vector<Cells> cells;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        // Even indexes open a new row, the first one included, so back() always has a row to
        // return. Thirteen states make seven rows, the last with a single entry.
        if (i % 2 == 0) cells.emplace_back();
        cells.back().push_back(row(shown[i], hovered));
    }
    return rows(std::move(cells));
}

const screens::Registration accountRows("account-rows", [](ColorScheme) { return sheet(states(), false); });

const screens::Registration accountRowsHovered("account-rows-hovered", [](ColorScheme) {
    // Index 0 is the usable row and 1 the one near its limit; 7 is the pending account and 10 the
    // one billed through an API key.
    const std::vector<State> all = states();
    // A usable row, a row near its limit (the tint stays) and one that needs a login.
    return sheet({all[0], all[1], all[7], all[10]}, true);
});

}  // namespace
}  // namespace zumbrel
