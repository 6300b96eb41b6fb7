/*
 * Checks what a menu bar item shows for a set of accounts: its tint, its body as a plain mark, a
 * text or a meter, its spark and its accessibility text. Tests describe accounts as plain data,
 * which Home turns into a configuration and a map of usage snapshots. Its shown method then looks
 * up the pin, ranks the accounts and passes both to the view model with a fixed time, so results
 * don't depend on the clock. The tint, percentages and compact times are also checked on their
 * own.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "app/model/DerivedValues.hpp"
#include "app/model/MenuBarViewModel.hpp"

namespace zumbrel {
namespace {

using namespace std::chrono_literals;
using Mode = Settings::MenuBarMode;
using Tint = MenuBarContent::Tint;
using Kind = LimitWindow::Kind;

// Reset, fetch and profile times are offsets from this moment, which is also passed in as the
// current time, so a window built with 3h is exactly three hours from its reset.
const Time now = std::chrono::sys_days{std::chrono::year{2026} / 3 / 14} + 9h + 30min;
constexpr Mode allModes[] = {Mode::iconOnly, Mode::useItOrLoseIt, Mode::meter};

// A window as the snapshots document holds it: the used share as stored, unclamped.
LimitWindow window(double used, Kind kind = Kind::longWindow, std::optional<Duration> resetsIn = 3h) {
    LimitWindow w;
    // The id follows from the kind alone, so two windows of one kind in the same account would
    // share an id.
    w.id = kind == Kind::model ? "week-opus" : kind == Kind::longWindow ? "week-all" : "five-hour";
    w.label = w.id;
    w.usedFraction = used;
    // Passing nullopt leaves resetsAt unset, which is how a case gets a text without a time part.
    if (resetsIn) w.resetsAt = now + *resetsIn;
    w.kind = kind;
    return w;
}

// An account, with the windows of its last poll when it was polled.
struct Account {
    Provider provider;
    std::string slug;
    std::optional<std::vector<LimitWindow>> windows;
    ProfileState state = ProfileState::active;
    bool hidden = false;
};

struct Home {
    ZumbrelConfig config;
    MenuBarViewModel::Snapshots snapshots;

    explicit Home(const std::vector<Account>& accounts) {
        for (const Account& account : accounts) {
            const Profile profile = Profile::make(account.provider, account.slug, account.slug,
                                                  ProfileHome::makeDefault(), account.state, account.hidden, now - 48h);
            config.profiles.push_back(profile);
            // The profile is already in the configuration by now, so an account that was never
            // polled exists but has no entry in snapshots.
            if (!account.windows) continue;
            UsageSnapshot snapshot;
            snapshot.profileID = profile.id;
            snapshot.fetchedAt = now - 1min;
            snapshot.windows = *account.windows;
            snapshot.outcome = FetchOutcome::ok();
            snapshots[profile.id] = snapshot;
        }
    }

    Home& pin(const std::string& id) {
        // The id isn't checked against the profiles, so a test can pin an account that doesn't
        // exist.
        config.settings.pinnedProfile = ProfileID(id);
        return *this;
    }

    // As the app model asks: the pinned account when the configuration gives one, and the ranking
    // of the visible accounts.
    MenuBarContent shown(Mode mode) const {
        // Goes through config.pinned() rather than the raw setting, so whatever that lookup
        // rejects arrives as nullopt.
        const auto pinned = config.pinned();
        return MenuBarViewModel::content(mode, pinned ? std::optional(pinned->id) : std::nullopt, config, snapshots,
                                         derived::ranking(config, snapshots, now), now);
    }
};

MenuBarContent content(MenuBarContent::Body body, Tint tint, bool spark, std::string accessibility) {
    return MenuBarContent{std::move(body), tint, spark, std::move(accessibility)};
}

const MenuBarContent plain = content(MenuBarContent::Mark{}, Tint::normal, false, "Zumbrel");

// The least used account speaks for its tool, then the worst tool sets the tint: Claude accounts
// at 0.97 and 0.5 count as 0.5, which is normal, but a lone Codex account at 0.96 gives critical.
// The thresholds are strict, so 0.95 is still a warning and 0.8 still normal. An account counts by
// its tightest window, with per-model windows left out.
TEST(MenuBarTint, TheLeastUsedActiveVisibleAccountOfEachToolDecides) {
    struct Case {
        const char* what;
        std::vector<Account> accounts;
        Tint tint;
    };
    // Half used, so its tool stays normal and the other accounts in a case are left to decide.
    const Account cleared{Provider::claude, "work", {{window(0.5)}}};
    const Case cases[] = {
        {"one Claude account low, the other not", {{Provider::claude, "work", {{window(0.97)}}}, {Provider::claude, "play", {{window(0.5)}}}}, Tint::normal},
        {"a Codex account nearly out",
         {{Provider::claude, "work", {{window(0.97)}}}, {Provider::claude, "play", {{window(0.5)}}}, {Provider::codex, "team", {{window(0.96)}}}},
         Tint::critical},
        {"exactly 0.95 is only a warning", {{Provider::claude, "work", {{window(0.95)}}}}, Tint::warning},
        {"exactly 0.8 is normal", {{Provider::claude, "work", {{window(0.8)}}}}, Tint::normal},
        {"a warning from one tool and not the other", {cleared, {Provider::antigravity, "main", {{window(0.85)}}}}, Tint::warning},
        {"a critical tool wins over a warning one", {{Provider::claude, "work", {{window(0.85)}}}, {Provider::codex, "team", {{window(0.99)}}}}, Tint::critical},
        {"hidden accounts don't count", {cleared, {Provider::claude, "old", {{window(0.99)}}, ProfileState::active, true}, {Provider::codex, "team", {{window(0.99)}}, ProfileState::active, true}}, Tint::normal},
        {"pending and removing accounts don't count",
         {{Provider::codex, "new", {{window(0.99)}}, ProfileState::pending}, {Provider::codex, "gone", {{window(0.99)}}, ProfileState::removing}},
         Tint::normal},
        {"an account without data doesn't count as unused", {{Provider::claude, "work", {{window(0.9)}}}, {Provider::claude, "play", std::nullopt}}, Tint::warning},
        {"per-model windows alone give no tightest window", {{Provider::claude, "work", {{window(0.99, Kind::model)}}}}, Tint::normal},
        {"a per-model window beside an account window", {{Provider::claude, "work", {{window(0.99, Kind::model), window(0.5)}}}}, Tint::normal},
        {"the tightest of an account's windows", {{Provider::claude, "work", {{window(0.3), window(0.97, Kind::shortWindow)}}}}, Tint::critical},
        {"a stored share far above 1", {{Provider::claude, "work", {{window(1e300)}}}}, Tint::critical},
    };
    for (const Case& c : cases) {
        const Home home(c.accounts);
        EXPECT_EQ(MenuBarViewModel::tint(home.config, home.snapshots), c.tint) << c.what;
    }
}

TEST(MenuBarContent, WithNothingToShowEveryModeGivesThePlainMark) {
    const Home empty({});
    const Home neverPolled({{Provider::claude, "work", std::nullopt}, {Provider::codex, "team", std::nullopt}});
    Home pinnedNeverPolled = neverPolled;
    pinnedNeverPolled.pin("claude-work");
    for (const Mode mode : allModes) {
        SCOPED_TRACE(::testing::Message() << "mode " << static_cast<int>(mode));
        EXPECT_EQ(empty.shown(mode), plain);
        EXPECT_EQ(neverPolled.shown(mode), plain);
        EXPECT_EQ(pinnedNeverPolled.shown(mode), plain);
    }
}

TEST(MenuBarContent, UseItOrLoseItNamesTheAccountToUseNext) {
    struct Case {
        const char* what;
        std::vector<Account> accounts;
        double expiringWithinHours;
        MenuBarContent shown;
    };
    // With 0.42 used, 58% is left. A reset in 3h lies outside a limit of 2 hours, so the account
    // is named without a spark; a limit of 12 covers it and brings the spark and the changed
    // wording. At 0.9 used, the 10% left is too little to recommend, so the mark stays and the
    // tint alone tells of the load.
    const Case cases[] = {
        {"the best account, resetting in three hours", {{Provider::claude, "work", {{window(0.42)}}}}, 2,
         content(MenuBarContent::Text{"Claude\u00B7W 58% \u00B7 3h"}, Tint::normal, false, "Use claude-work next: 58% left")},
        {"no reset time", {{Provider::codex, "team", {{window(0.42, Kind::longWindow, std::nullopt)}}}}, 2,
         content(MenuBarContent::Text{"Codex\u00B7T 58%"}, Tint::normal, false, "Use codex-team next: 58% left")},
        {"its capacity about to go unused", {{Provider::claude, "work", {{window(0.42)}}}}, 12,
         content(MenuBarContent::Text{"Claude\u00B7W 58% \u00B7 3h"}, Tint::normal, true, "Use claude-work before it resets: 58% left")},
        {"below the floor and nothing expiring", {{Provider::claude, "work", {{window(0.9)}}}}, 12,
         content(MenuBarContent::Mark{}, Tint::warning, false, "Zumbrel")},
        {"a stored share far above 1 is used up", {{Provider::claude, "work", {{window(1e300)}}}}, 12,
         content(MenuBarContent::Mark{}, Tint::critical, false, "Zumbrel")},
    };
    for (const Case& c : cases) {
        Home home(c.accounts);
        home.config.settings.notifications.expiringWithinHours = c.expiringWithinHours;
        EXPECT_EQ(home.shown(Mode::useItOrLoseIt), c.shown) << c.what;
    }

    // The first character of the display name, upper-cased as a whole character.
    Home named({{Provider::claude, "work", {{window(0.42)}}}});
    named.config.settings.notifications.expiringWithinHours = 2;
    // The two bytes form one character whose upper case is two letters, so an initial taken byte
    // by byte, or assumed to be one letter long, would not give SS.
    named.config.profiles[0].name = "\xC3\x9F" "ig";  // ß
    EXPECT_EQ(named.shown(Mode::useItOrLoseIt).body, MenuBarContent::Body(MenuBarContent::Text{"Claude\u00B7SS 58% \u00B7 3h"}));
}

// claude-work's capacity is about to go unused (half left, resetting in 11 hours), while
// claude-play ranks first (40% left, resetting in 2 hours). A Codex account near its limit turns
// the tint to warning.
TEST(MenuBarContent, ExpiringCapacitySparksOnlyUnderANormalTint) {
    // The expiringWithinHours setting is left at its default here, so the expectations below
    // depend on that default reaching 11 hours.
    const std::vector<Account> accounts = {{Provider::claude, "work", {{window(0.5, Kind::longWindow, 11h)}}},
                                           {Provider::claude, "play", {{window(0.6, Kind::longWindow, 2h)}}}};
    const Home calm(accounts);
    std::vector<Account> withLow = accounts;
    // At 0.9 used, this sole account of its tool moves the tint to warning, while its 10% left
    // doesn't displace claude-play as the best.
    withLow.push_back({Provider::codex, "team", {{window(0.9)}}});
    const Home low(withLow);
    const std::string note = ": claude-work has capacity about to go unused";

    EXPECT_EQ(calm.shown(Mode::iconOnly), content(MenuBarContent::Mark{}, Tint::normal, true, "Zumbrel" + note));
    // Under a normal tint the expiring account wins over the first-ranked one, so the text names
    // claude-work although claude-play ranks higher.
    EXPECT_EQ(calm.shown(Mode::useItOrLoseIt), content(MenuBarContent::Text{"Claude\u00B7W 50% \u00B7 11h"}, Tint::normal, true,
                                                       "Use claude-work before it resets: 50% left"));
    // The meter stays with claude-play, 0.6 used and 40% left, while the spark and the note are
    // about claude-work.
    EXPECT_EQ(calm.shown(Mode::meter),
              content(MenuBarContent::Meter{0.6, 40, Provider::claude}, Tint::normal, true, "claude-play: 40% left" + note));

    EXPECT_EQ(low.shown(Mode::iconOnly), content(MenuBarContent::Mark{}, Tint::warning, false, "Zumbrel"));
    // Without the spark the text goes back to the ranking, so it names claude-play.
    EXPECT_EQ(low.shown(Mode::useItOrLoseIt), content(MenuBarContent::Text{"Claude\u00B7P 40% \u00B7 2h"}, Tint::warning, false,
                                                      "Use claude-play next: 40% left"));
    // The gauge still says what is about to go unused.
    EXPECT_EQ(low.shown(Mode::meter),
              content(MenuBarContent::Meter{0.6, 40, Provider::claude}, Tint::warning, false, "claude-play: 40% left" + note));
}

TEST(MenuBarContent, TheMeterShowsThePinnedAccountElseTheBest) {
    struct Case {
        const char* what;
        std::vector<Account> accounts;
        std::optional<std::string> pin;
        MenuBarContent shown;
    };
    // The reset 100 hours away keeps the spare 75% from counting as about to go unused, which
    // would set the spark and add a note to the accessibility text.
    const Account best{Provider::claude, "work", {{window(0.25, Kind::longWindow, 100h)}}};
    // The meter holds the used share as stored, next to a percentage left that is bounded and
    // rounded: 0.625 used leaves 37.5, shown as 38, and 1e300 leaves 0 while the share stays
    // 1e300. A pin on a pending account is honoured, one on a hidden or unknown account gives way
    // to the best, and one without usable data gives the plain mark rather than another account's
    // numbers.
    const Case cases[] = {
        {"the best account", {best, {Provider::codex, "team", {{window(0.5, Kind::longWindow, 100h)}}}}, std::nullopt,
         content(MenuBarContent::Meter{0.25, 75, Provider::claude}, Tint::normal, false, "claude-work: 75% left")},
        {"a pinned account of another tool", {best, {Provider::codex, "team", {{window(0.625, Kind::longWindow, 100h)}}}}, "codex-team",
         content(MenuBarContent::Meter{0.625, 38, Provider::codex}, Tint::normal, false, "codex-team: 38% left")},
        {"a pinned account still pending, with data", {best, {Provider::claude, "new", {{window(0.875, Kind::longWindow, 100h)}}, ProfileState::pending}}, "claude-new",
         content(MenuBarContent::Meter{0.875, 13, Provider::claude}, Tint::normal, false, "claude-new: 13% left")},
        {"a hidden pinned account gives way to the best", {best, {Provider::claude, "old", {{window(0.5)}}, ProfileState::active, true}}, "claude-old",
         content(MenuBarContent::Meter{0.25, 75, Provider::claude}, Tint::normal, false, "claude-work: 75% left")},
        {"a pinned account without data is never replaced", {best, {Provider::claude, "play", std::nullopt}}, "claude-play", plain},
        {"a pinned account with per-model windows only", {best, {Provider::claude, "play", {{window(0.5, Kind::model)}}}}, "claude-play", plain},
        {"a pin naming no account", {best}, "claude-gone",
         content(MenuBarContent::Meter{0.25, 75, Provider::claude}, Tint::normal, false, "claude-work: 75% left")},
        {"the tightest window, not the scored one", {{Provider::claude, "work", {{window(0.25, Kind::longWindow, 100h), window(0.75, Kind::shortWindow, 1h)}}}}, std::nullopt,
         content(MenuBarContent::Meter{0.75, 25, Provider::claude}, Tint::normal, false, "claude-work: 25% left")},
        {"a stored share far above 1 leaves nothing", {{Provider::claude, "work", {{window(1e300)}}}}, "claude-work",
         content(MenuBarContent::Meter{1e300, 0, Provider::claude}, Tint::critical, false, "claude-work: 0% left")},
        {"a stored share far below 0 leaves everything", {{Provider::claude, "work", {{window(-1e300, Kind::longWindow, 100h)}}}}, "claude-work",
         content(MenuBarContent::Meter{-1e300, 100, Provider::claude}, Tint::normal, false, "claude-work: 100% left")},
    };
    for (const Case& c : cases) {
        Home home(c.accounts);
        if (c.pin) home.pin(*c.pin);
        EXPECT_EQ(home.shown(Mode::meter), c.shown) << c.what;
    }
}

TEST(MenuBarTexts, PercentAndCompactTimes) {
    // Both 0.125 and 0.375 are exact in binary, so 12.5 and 37.5 are true halves and must round
    // up; rounding halves to even would turn the first into 12%.
    EXPECT_EQ(MenuBarViewModel::percent(0.125), "13%");
    EXPECT_EQ(MenuBarViewModel::percent(0.375), "38%");
    EXPECT_EQ(MenuBarViewModel::percent(1), "100%");
    EXPECT_EQ(MenuBarViewModel::percent(-1e300), "0%");

    struct Row {
        Duration until;
        const char* text;
    };
    // Below an hour, minutes are cut off rather than rounded, with 1m as the least, so 59m 59s
    // gives 59m and a past time 1m. Hours and days round to the nearest, halves up: 90 minutes
    // gives 2h, and 60 hours, or 2.5 days, gives 3d. The unit is picked before rounding, so 47h
    // 30m reads 48h while a full 48h reads 2d.
    const Row rows[] = {
        {-5min, "1m"}, {0s, "1m"},      {30s, "1m"},           {90s, "1m"},           {59min + 59s, "59m"},
        {1h, "1h"},    {90min, "2h"},   {47h + 30min, "48h"},  {47h + 29min, "47h"},  {48h, "2d"},
        {60h, "3d"},   {24h * 400, "400d"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(MenuBarViewModel::compact(now + row.until, now), row.text) << row.until.count();
    // Dates as far apart as stored dates can be, either way round.
    EXPECT_EQ(MenuBarViewModel::compact(Time::min(), Time::max()), "1m");
    // With a signed integer tick count this difference is more than the type can hold, so a plain
    // subtraction would overflow; the check asks for some text, not a particular one.
    EXPECT_FALSE(MenuBarViewModel::compact(Time::max(), Time::min()).empty());
}

}  // namespace
}  // namespace zumbrel
