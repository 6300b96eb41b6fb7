/*
 * Checks what an account row shows for a given profile state, usage snapshot, status, drift and
 * near-limit line. The builders at the top turn a few named inputs into an AccountRow, and the
 * tests compare what its const methods derive from them with tables of expected values. The rows
 * are plain values without a store or an event loop behind them, so the tests share nothing but
 * constants and builders. The large table pins whole rows, where several rules meet; the tests
 * after it pin one rule each, such as rounding, ties or tags.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/model/AccountRow.hpp"

namespace zumbrel {
namespace {

using Kind = LimitWindow::Kind;
using Color = AccountRow::Color;
using Bar = AccountRow::Bar;

// The default label suits tests that don't look at model names. The five-hour and weekly windows
// get their tags, `5H` and `WEEK`, whatever the label says, whereas a model window is named from
// its label and so needs one of its own.
LimitWindow window(std::string id, Kind kind, double used, std::string label = "Window",
                   std::optional<double> duration = std::nullopt) {
    LimitWindow made;
    made.id = std::move(id);
    made.kind = kind;
    made.usedFraction = used;  // as stored: not clamped
    made.label = std::move(label);
    made.duration = duration;
    return made;
}

// An identity is set only along with a plan, so a call without one also covers a snapshot that has
// no identity. The profile ID stays `claude-work` even when the row is a Codex one: the row is
// expected to show the snapshot it is given without comparing IDs.
UsageSnapshot snapshot(std::vector<LimitWindow> windows, std::optional<std::string> plan = std::nullopt) {
    UsageSnapshot made;
    made.profileID = ProfileID("claude-work");
    made.windows = std::move(windows);
    if (plan) made.identity = Identity{.email = "me@example.com", .plan = plan, .organization = std::nullopt};
    return made;
}

// The defaults describe an active Claude account about which nothing is known yet. The tests fill
// this with designated initialisers, which C++ accepts in declaration order only, so moving a
// field breaks the calls that name it together with a neighbour.
struct Inputs {
    ProfileState state = ProfileState::active;
    std::optional<UsageSnapshot> snapshot = std::nullopt;
    std::optional<UsageStatus> status = std::nullopt;
    bool refreshing = false;
    std::optional<Account> drift = std::nullopt;
    double nearLimit = 0.1;
    Provider provider = Provider::claude;
};

// Takes its inputs by value, so the optionals can be moved into the row while a table's const
// entry keeps its own copy. The profile's ID follows the provider: `codex-work` for Codex,
// `claude-work` for anything else.
AccountRow row(Inputs in) {
    Profile profile;
    profile.provider = in.provider;
    profile.id = ProfileID(in.provider == Provider::codex ? "codex-work" : "claude-work");
    profile.name = "Work";
    profile.state = in.state;
    return {.profile = profile,
            .snapshot = std::move(in.snapshot),
            .status = std::move(in.status),
            .isRefreshing = in.refreshing,
            .drift = std::move(in.drift),
            .nearLimit = in.nearLimit};
}

// With the first two the row still shows its bars and figure. With the other three it hides both,
// and logged out also dims the title and asks for a login in place of the dash.
const UsageStatus ok{UsageStatus::Ok{}};
const UsageStatus stale{UsageStatus::Stale{}};
const UsageStatus loggedOut{UsageStatus::LoggedOut{}};
const UsageStatus unavailable{UsageStatus::Unavailable{"Couldn't read usage", std::nullopt}};
const UsageStatus apiKey{UsageStatus::ApiKey{"ANTHROPIC_API_KEY"}};

// A fine account: a short window, a weekly one and a per-model one, none near the limit.
std::vector<LimitWindow> fine() {
    // These shares are exact in binary, so the bars can be compared with ==. The weekly window has
    // the least left, 0.5 against 0.75 and 0.875, which is why rows built on it expect the figure
    // 50 with the tag WEEK.
    return {window("five-hour", Kind::shortWindow, 0.25), window("week-all", Kind::longWindow, 0.5),
            window("week-opus", Kind::model, 0.125, "Weekly (Opus)")};
}

// A drawn bar leaves the last member empty, while a bar that is off sets it to the fill colour.
// That keeps "nothing used", drawn(0, 3), apart from "nothing known", off(3): a snapshot without
// windows gives the first, a missing snapshot the second.
Bar drawn(double used, double height, Color color = Color::provider) { return {used, color, height, std::nullopt}; }
Bar off(double height) { return {0, Color::provider, height, Color::fill}; }

// The percentage is what is left, not what is used: 0.95 used is expected as figure(5, "5H",
// true). Near the limit all three colours turn critical together; otherwise the number is primary
// and the other two are tertiary.
AccountRow::Figure figure(int percent, std::string tag, bool nearLimit = false) {
    const Color quiet = nearLimit ? Color::criticalText : Color::tertiary;
    return {percent, std::move(tag), nearLimit ? Color::criticalText : Color::primary, quiet, quiet};
}

// Filled by position, so the order of the members must match the table. The upper bar is expected
// 3 high and the lower one 6, whether they are drawn or off.
struct Case {
    const char* name;
    AccountRow row;
    std::string subtitle;
    Color subtitleColor;
    Color titleColor;  // tertiary goes with a dimmed avatar
    AccountRow::Value value;
    std::optional<AccountRow::Badge> badge;
    Bar upper;
    Bar lower;
    AccountRow::Fill fill;  // not hovered
};

TEST(AccountRow, EachStateOfTheRow) {
    using AccountRow::Fill::clear;
    // The row's value is a variant: LogIn where the account has to be signed in, which includes
    // pending and drifted ones, Dash where there is no figure to show, and a Figure where the data
    // count.
    const AccountRow::LogIn logIn;
    const AccountRow::Dash dash;
    // The subtitle's text and its colour are judged apart. A pending account that bills a key
    // still says "Not logged in yet" but in the warning colour, and an unavailable one with a full
    // model window says "Usage unavailable" in critical text. Logged out is different: there a
    // full model window changes neither text nor colour. A busy account window leaves the
    // subtitle's colour alone and shows in figure, badge, bar and fill instead.
    const Case cases[] = {
        {"pending without a snapshot", row({.state = ProfileState::pending}), "Claude · Not logged in yet",
         Color::secondary, Color::tertiary, logIn, std::nullopt, off(3), off(6), clear},
        // The first rule decides: a pending account that bills a key or drifted still waits for its login.
        {"pending that bills a key", row({.state = ProfileState::pending, .snapshot = snapshot(fine()), .status = apiKey}),
         "Claude · Not logged in yet", Color::warning, Color::tertiary, logIn, std::nullopt, off(3), off(6), clear},
        {"signed in as someone else",
         row({.snapshot = snapshot(fine()), .status = ok, .drift = Account("other@example.com", std::nullopt)}),
         "Using other@example.com", Color::warning, Color::tertiary, logIn, std::nullopt, off(3), off(6), clear},
        {"billed through a key", row({.snapshot = snapshot(fine()), .status = apiKey}), "Billing an API key",
         Color::warning, Color::primary, dash, std::nullopt, off(3), off(6), clear},
        {"logged out", row({.snapshot = snapshot(fine(), "max"), .status = loggedOut}), "Claude · Logged out",
         Color::secondary, Color::tertiary, logIn, std::nullopt, off(3), off(6), clear},
        {"usage unavailable", row({.snapshot = snapshot(fine(), "max"), .status = unavailable}),
         "Claude · Usage unavailable", Color::secondary, Color::primary, dash, std::nullopt, off(3), off(6), clear},
        // Stale data still counts: bars and figure show.
        {"stale", row({.snapshot = snapshot(fine(), "max"), .status = stale, .provider = Provider::codex}),
         "Codex · Stale", Color::warning, Color::primary, figure(50, "WEEK"), std::nullopt, drawn(0.25, 3),
         drawn(0.5, 6), clear},
        {"with a plan", row({.snapshot = snapshot(fine(), "self_serve_max_5x"), .status = ok}), "Claude · Max 5x",
         Color::secondary, Color::primary, figure(50, "WEEK"), std::nullopt, drawn(0.25, 3), drawn(0.5, 6), clear},
        {"without status or plan", row({.snapshot = snapshot(fine())}), "Claude", Color::secondary, Color::primary,
         figure(50, "WEEK"), std::nullopt, drawn(0.25, 3), drawn(0.5, 6), clear},
        {"no snapshot yet", row({}), "Claude", Color::secondary, Color::primary, dash, std::nullopt, off(3), off(6), clear},
        {"a snapshot without windows", row({.snapshot = snapshot({}), .status = ok}), "Claude", Color::secondary,
         Color::primary, dash, std::nullopt, drawn(0, 3), drawn(0, 6), clear},
        // The used-up model window is the tightest: the row turns red, though the bars look at other windows.
        {"a model window used up",
         row({.snapshot = snapshot({window("five-hour", Kind::shortWindow, 0.25), window("week-all", Kind::longWindow, 0.5),
                                    window("week-opus", Kind::model, 1.0, "Weekly (Opus)")},
                                   "max"),
              .status = ok}),
         "Claude · Opus full", Color::criticalText, Color::primary, figure(0, "OPUS", true), AccountRow::Badge::nearLimit,
         drawn(0.25, 3), drawn(0.5, 6), AccountRow::Fill::nearLimit},
        {"a model window used up, logged out",
         row({.snapshot = snapshot({window("week-opus", Kind::model, 1.0, "Weekly (Opus)")}), .status = loggedOut}),
         "Claude · Logged out", Color::secondary, Color::tertiary, logIn, std::nullopt, off(3), off(6), clear},
        {"a model window used up, usage unavailable",
         row({.snapshot = snapshot({window("week-opus", Kind::model, 1.0, "Weekly (Opus)")}), .status = unavailable}),
         "Claude · Usage unavailable", Color::criticalText, Color::primary, dash, std::nullopt, off(3), off(6), clear},
        // Each bar judges its own window.
        {"a busy short window", row({.snapshot = snapshot({window("five-hour", Kind::shortWindow, 0.95),
                                                           window("week-all", Kind::longWindow, 0.5)}),
                                     .status = ok}),
         "Claude", Color::secondary, Color::primary, figure(5, "5H", true), AccountRow::Badge::nearLimit,
         drawn(0.95, 3, Color::critical), drawn(0.5, 6), AccountRow::Fill::nearLimit},
        {"refreshing near the limit", row({.snapshot = snapshot({window("five-hour", Kind::shortWindow, 0.95)}),
                                           .status = ok,
                                           .refreshing = true}),
         "Claude", Color::secondary, Color::primary, figure(5, "5H", true), AccountRow::Badge::refreshing,
         drawn(0.95, 3, Color::critical), drawn(0.95, 6, Color::critical), AccountRow::Fill::nearLimit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.row.subtitle(), c.subtitle);
        // Too narrow for all of it, the row keeps what follows the tool's name, and a drifted row
        // the e-mail it is signed in as; one without either stays.
        const std::string tool = std::string(provider::displayName(c.row.profile.provider)) + " · ";
        const std::string using_ = "Using ";
        EXPECT_EQ(c.row.shortSubtitle(), c.subtitle.starts_with(tool)     ? c.subtitle.substr(tool.size())
                                         : c.subtitle.starts_with(using_) ? c.subtitle.substr(using_.size())
                                                                          : c.subtitle);
        EXPECT_EQ(c.row.subtitleColor(), c.subtitleColor);
        EXPECT_EQ(c.row.titleColor(), c.titleColor);
        // Logged out is meant broadly here: it holds for pending and drifted accounts too, and
        // goes hand in hand with the dimmed title. An account billed through a key or without
        // readable usage is not logged out.
        EXPECT_EQ(c.row.isLoggedOut(), c.titleColor == Color::tertiary);
        EXPECT_EQ(c.row.value(), c.value);
        EXPECT_EQ(c.row.badge(), c.badge);
        const AccountRow::Bars bars = c.row.bars();
        EXPECT_EQ(bars.upper, c.upper);
        EXPECT_EQ(bars.lower, c.lower);
        // Refreshing fades the bars and takes the badge's place even near the limit, while the
        // critical colours and the row's fill stay as they are.
        EXPECT_EQ(bars.opacity, c.row.isRefreshing ? 0.55 : 1.0);
        EXPECT_EQ(c.row.rowFill(false), c.fill);
        // Hovering changes a clear row only. The near-limit fill wins over it, so the warning
        // doesn't vanish under the pointer.
        EXPECT_EQ(c.row.rowFill(true), c.fill == clear ? AccountRow::Fill::hover : c.fill);
    }
}

TEST(AccountRow, UsableOnlyWithASnapshotAndAReadableStatus) {
    struct Row {
        const char* name;
        Inputs inputs;
        bool usable;
    };
    // A missing status counts as readable, and so do stale data and data that need a refresh. A
    // pending or drifted account is unusable even with a snapshot and an Ok status, because the
    // figures may not belong to the account the row names.
    const Row rows[] = {
        {"ok", {.snapshot = snapshot(fine()), .status = ok}, true},
        {"no status yet", {.snapshot = snapshot(fine())}, true},
        {"stale", {.snapshot = snapshot(fine()), .status = stale}, true},
        {"needs a refresh", {.snapshot = snapshot(fine()), .status = UsageStatus{UsageStatus::NeedsRefresh{}}}, true},
        {"no snapshot", {.status = ok}, false},
        {"pending", {.state = ProfileState::pending, .snapshot = snapshot(fine()), .status = ok}, false},
        {"drifted", {.snapshot = snapshot(fine()), .status = ok, .drift = Account("x@example.com", std::nullopt)}, false},
        {"logged out", {.snapshot = snapshot(fine()), .status = loggedOut}, false},
        {"unavailable", {.snapshot = snapshot(fine()), .status = unavailable}, false},
        {"api key", {.snapshot = snapshot(fine()), .status = apiKey}, false},
    };
    for (const Row& r : rows) EXPECT_EQ(row(r.inputs).isUsable(), r.usable) << r.name;
}

TEST(AccountRow, NearLimitCountsEquality) {
    // With a quarter as the line, exactly a quarter left is near; 0.3 left is not.
    struct Row {
        double used;
        double nearLimit;
        bool near;
        int percent;
    };
    // 1 - 0.75 is exactly 0.25, so the first row really tests equality. Of the two halves, 12.5
    // tells the rounding apart: rounding to even would give 12, whereas 37.5 gives 38 either way
    // and rules out truncation. The share has to be clamped before it becomes an integer, since
    // converting a value like 1e300 to int is undefined in C++.
    const Row rows[] = {
        {0.75, 0.25, true, 25}, {0.7, 0.25, false, 30}, {0.9, 0.1, true, 10}, {0.89, 0.1, false, 11},
        // Halves round away from zero (12.5 and 37.5 are exact in binary).
        {0.875, 0.1, false, 13}, {0.625, 0.1, false, 38},
        // A stored share far outside 0…1 is taken within it.
        {1e300, 0.1, true, 0}, {-1e300, 0.1, false, 100}, {1.5, 0.1, true, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.used << " used, near at " << r.nearLimit);
        // With a single weekly window the tightest window and the lower bar's window are the same,
        // so near(), the figure, the badge and the bar all have to agree about one share.
        const AccountRow account = row({.snapshot = snapshot({window("week-all", Kind::longWindow, r.used)}),
                                        .status = ok,
                                        .nearLimit = r.nearLimit});
        EXPECT_EQ(account.near(), r.near);
        EXPECT_EQ(account.value(), AccountRow::Value(figure(r.percent, "WEEK", r.near)));
        EXPECT_EQ(account.badge(), r.near ? std::optional(AccountRow::Badge::nearLimit) : std::nullopt);
        EXPECT_EQ(account.bars().lower.color, r.near ? Color::critical : Color::provider);
    }
}

TEST(AccountRow, TiesKeepTheEarlierWindow) {
    // Two short windows equally busy: the upper bar shows the first.
    const AccountRow shorts = row({.snapshot = snapshot({window("a", Kind::shortWindow, 0.4), window("b", Kind::shortWindow, 0.6),
                                                         window("c", Kind::shortWindow, 0.6)}),
                                   .status = ok});
    // The comparison has to be strict: `a` at 0.4 loses to `b` at 0.6, and `c`, also at 0.6, must
    // not replace `b`. Otherwise the row could jump between equal windows when a refresh lists
    // them in another order.
    EXPECT_EQ(shorts.shortWindow()->id, "b");
    EXPECT_EQ(shorts.rowTightest()->id, "b");

    // Two windows with the same share left: the tightest is the earlier, whatever its kind.
    const AccountRow tied = row({.snapshot = snapshot({window("week-all", Kind::longWindow, 0.6),
                                                       window("five-hour", Kind::shortWindow, 0.6)}),
                                 .status = ok});
    EXPECT_EQ(tied.rowTightest()->id, "week-all");
    // std::get throws if the value is a dash or a login, so the test fails in that case too.
    EXPECT_EQ(std::get<AccountRow::Figure>(tied.value()).tag, "WEEK");

    // Per-model windows count too, unlike the core's tightest.
    const AccountRow model = row({.snapshot = snapshot({window("week-all", Kind::longWindow, 0.5),
                                                        window("week-opus", Kind::model, 0.8, "Weekly (Opus)")}),
                                  .status = ok});
    EXPECT_EQ(model.rowTightest()->id, "week-opus");
    // A weekly window doesn't stand in for a missing short one, and a row without a snapshot has
    // no tightest window at all.
    EXPECT_FALSE(row({.snapshot = snapshot({window("week-all", Kind::longWindow, 0.5)})}).shortWindow());
    EXPECT_FALSE(row({}).rowTightest());
}

TEST(AccountRow, WindowTags) {
    struct Row {
        LimitWindow window;
        const char* tag;
    };
    // Short and weekly windows have fixed tags even when the label carries a model in parentheses.
    // A model window takes the text of the first pair, in capitals: "(Opus) and (Haiku)" gives
    // OPUS. Without parentheses, or with an empty pair, the whole label is used, so "Opus ()"
    // becomes "OPUS ()".
    const Row rows[] = {
        {window("five-hour", Kind::shortWindow, 0, "Current session (Opus)"), "5H"},
        {window("week-all", Kind::longWindow, 0, "Weekly (Opus)"), "WEEK"},
        {window("m", Kind::model, 0, "Weekly (Sonnet 4.5)"), "SONNET 4.5"},
        {window("m", Kind::model, 0, "(Opus) and (Haiku)"), "OPUS"},
        {window("m", Kind::model, 0, "GPT-5 Codex"), "GPT-5 CODEX"},
        {window("m", Kind::model, 0, "Opus ()"), "OPUS ()"},
        {window("m", Kind::model, 0, "Weekly (gemini pro)"), "GEMINI PRO"},
    };
    for (const Row& r : rows) EXPECT_EQ(windowTag(r.window), r.tag) << r.window.label;
}

TEST(AccountRow, ExhaustedModelNamesTheFirstFullModelWindowInCapitalisedWords) {
    struct Row {
        const char* name;
        std::vector<LimitWindow> windows;
        std::optional<std::string> exhausted;
    };
    // Full means a share of 1 or more: 1.2 counts and 0.99 doesn't. Each word gets a capital and
    // the rest is lower-cased, so "GPT-5 codex" turns into "Gpt-5 Codex", unlike the tag, which is
    // all capitals. When two models are full, the order in the snapshot decides.
    const Row rows[] = {
        {"named in parentheses", {window("m", Kind::model, 1, "Weekly (Opus)")}, "Opus full"},
        {"the first of two", {window("m", Kind::model, 1, "Weekly (sonnet 4.5)"), window("n", Kind::model, 1, "Weekly (Opus)")},
         "Sonnet 4.5 full"},
        {"the whole label", {window("m", Kind::model, 1.2, "GPT-5 codex")}, "Gpt-5 Codex full"},
        {"not quite full", {window("m", Kind::model, 0.99, "Weekly (Opus)")}, std::nullopt},
        {"account windows don't count",
         {window("five-hour", Kind::shortWindow, 1), window("week-all", Kind::longWindow, 1)},
         std::nullopt},
    };
    for (const Row& r : rows) EXPECT_EQ(row({.snapshot = snapshot(r.windows)}).exhaustedModel(), r.exhausted) << r.name;
    EXPECT_FALSE(row({}).exhaustedModel());
}

TEST(AccountRow, LowerBarShowsTheScoringWindow) {
    // No long window: the longest one, a missing duration counting as none.
    const AccountRow account = row({.snapshot = snapshot({window("five-hour", Kind::shortWindow, 0.3, "5h", 18'000),
                                                          window("opus", Kind::model, 0.7, "Weekly (Opus)", 604'800),
                                                          window("odd", Kind::model, 0.9, "Odd")}),
                                    .status = ok});
    // Length decides here, not use: the Opus window lasts 604'800 against 18'000 and is drawn at
    // 0.7. The odd one is busiest at 0.9 but has no duration, so it loses.
    EXPECT_EQ(account.bars().lower, drawn(0.7, 6));
    EXPECT_EQ(account.bars().upper, drawn(0.3, 3));
}

TEST(AccountRow, HelpShowsTheToolsOutputCleaned) {
    // The raw output is preferred to the message, which is shown when there is none. Each control
    // character, be it an escape, a newline or a carriage return, becomes one `?`; the rest, tags
    // such as <b> included, stays as literal text.
    const UsageStatus withRaw{UsageStatus::Unavailable{"Codex didn't answer", "\x1b[33mwarning:\x1b[0m <b>quota</b>\nend"}};
    EXPECT_EQ(row({.snapshot = snapshot(fine()), .status = withRaw}).subtitleHelp(), "?[33mwarning:?[0m <b>quota</b>?end");
    const UsageStatus withoutRaw{UsageStatus::Unavailable{"Codex didn't\ranswer", std::nullopt}};
    EXPECT_EQ(row({.snapshot = snapshot(fine()), .status = withoutRaw}).subtitleHelp(), "Codex didn't?answer");
    EXPECT_EQ(row({.snapshot = snapshot(fine()), .status = stale}).subtitleHelp(), "");
    // The key's name is carried by the status but doesn't appear as help: this text is for
    // unavailable usage.
    EXPECT_EQ(row({.snapshot = snapshot(fine()), .status = apiKey}).subtitleHelp(), "");
}

}  // namespace
}  // namespace zumbrel
