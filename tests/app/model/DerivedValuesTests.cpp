/*
 * Checks the `derived` functions, which work out what the app shows from a configuration, a map of
 * usage snapshots and a time passed in. The small builders at the top make profiles, snapshots and
 * configurations, and each test feeds them to the functions and compares ids, accounts or whole
 * values. Since `now` is passed in, an age or a reset time is exact and a limit can be tested to
 * the microsecond. The tests that need settings files use a fixture with real folders and links,
 * because there the outcome depends on which links are resolved.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/model/DerivedValues.hpp"
#include "support/TempDir.hpp"

namespace zumbrel {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using derived::Snapshots;

// A fixed moment, 50 years of 365 days after the clock's epoch, so no result depends on when the
// tests run.
const Time now = Time{} + 24h * 365 * 50;

// The expected ids in the tests are the tool and the slug joined, so slug "work" for Claude is
// "claude-work". Two profiles of one tool in the same test therefore need different slugs, or
// their snapshots would share a key.
Profile profile(Provider provider, const std::string& slug, ProfileState state = ProfileState::active,
                bool hidden = false) {
    return Profile::make(provider, slug, slug, ProfileHome::makePath("/profiles/" + slug), state, hidden, now - 48h);
}

// A poll of a short and a weekly window, both `used`, the weekly one resetting in `resetIn`.
UsageSnapshot measured(const Profile& p, double used, Duration resetIn = 100h, Time fetchedAt = now) {
    UsageSnapshot s;
    // The id is what `snapshotsOf` files the snapshot under, so a snapshot belongs to the profile
    // it was built from.
    s.profileID = p.id;
    s.fetchedAt = fetchedAt;
    // `used` is a fraction: 0.3 leaves 0.7, and 1.0 leaves nothing. The lengths are in seconds, 5
    // * 3600 = 18000 and 7 * 86400 = 604800. Only the weekly reset follows `resetIn`; the short
    // window resets 3 hours after `now` in every snapshot.
    s.windows = {
        LimitWindow::make("five_hour", std::nullopt, "5h", used, now + 3h, 18000, LimitWindow::Kind::shortWindow),
        LimitWindow::make("seven_day", std::nullopt, "7d", used, now + resetIn, 604800, LimitWindow::Kind::longWindow),
    };
    s.outcome = FetchOutcome::ok();
    return s;
}

// The windows stay, with little used, and only the outcome changes. A test that sees key billing
// therefore knows it came from the outcome and not from absent measurements.
UsageSnapshot billingKey(const Profile& p, const std::string& source) {
    UsageSnapshot s = measured(p, 0.1);
    s.outcome = FetchOutcome::apiKey(source);
    return s;
}

// Keeps the order of the list, so comparing the result checks the order as well as the members.
std::vector<std::string> ids(const std::vector<Profile>& profiles) {
    std::vector<std::string> result;
    for (const Profile& p : profiles) result.push_back(p.id.rawValue);
    return result;
}

// An absent card stays `nullopt`, so comparing it with an expected id fails the check instead of
// reading an empty optional.
std::optional<std::string> idOf(const std::optional<Profile>& p) {
    return p ? std::optional(p->id.rawValue) : std::nullopt;
}

// The order given here is the configuration order that several tests tell apart from the ranking.
// Settings other than the pin keep their defaults.
ZumbrelConfig configOf(std::vector<Profile> profiles, std::optional<ProfileID> pinned = std::nullopt) {
    ZumbrelConfig config;
    config.profiles = std::move(profiles);
    config.settings.pinnedProfile = std::move(pinned);
    return config;
}

// Takes the list by value so that its elements can be moved out without touching the caller's. A
// second snapshot for the same profile would replace the first.
Snapshots snapshotsOf(std::vector<UsageSnapshot> list) {
    Snapshots all;
    for (auto& s : list) all.insert_or_assign(s.profileID, std::move(s));
    return all;
}

// ---- Which accounts are shown, and in which order -----------------------------------------------

TEST(DerivedAccounts, NoProfilesGiveNothingToRankOrOpen) {
    const ZumbrelConfig config;
    const Snapshots none;
    const Scorer::Ranking ranking = derived::ranking(config, none, now);
    EXPECT_TRUE(ranking.ranked.empty());
    EXPECT_TRUE(ranking.excluded.empty());
    EXPECT_TRUE(derived::visibleProfiles(config).empty());
    EXPECT_TRUE(derived::orderedProfiles(config, none, now).empty());
    // Tries both no selection and one that names no profile. With nothing configured there is no
    // first account to fall back on, so neither gives a card.
    for (const std::optional<ProfileID>& selected : {std::optional<ProfileID>{}, std::optional(ProfileID("claude-work"))})
        EXPECT_EQ(derived::cardProfile(config, none, now, selected), std::nullopt);
}

// Every account that can be scored comes first, whatever its tier; then the excluded ones by id;
// equal keys fall back to the id, not to configuration order.
TEST(DerivedAccounts, OrderIsTheRankingsThenTheExcludedByID) {
    const Profile zed = profile(Provider::claude, "zed");
    const Profile amy = profile(Provider::claude, "amy");
    const Profile max = profile(Provider::codex, "max");
    const Profile pending = profile(Provider::claude, "pen", ProfileState::pending);
    const Profile removing = profile(Provider::claude, "gone", ProfileState::removing);
    const Profile unpolled = profile(Provider::claude, "bob");
    const ZumbrelConfig config = configOf({pending, zed, unpolled, max, removing, amy});
    // `max` has used everything yet can still be scored. `unpolled` and `removing` get no
    // snapshot, while `pending` gets one to show that its state alone keeps it out of the ranking.
    const Snapshots snapshots =
        snapshotsOf({measured(zed, 0.5), measured(amy, 0.5), measured(max, 1.0), measured(pending, 0.1)});

    // Visible profiles stay in configuration order, and pending and removing ones are among them;
    // only the ordering below moves them.
    EXPECT_EQ(ids(derived::visibleProfiles(config)),
              (std::vector<std::string>{"claude-pen", "claude-zed", "claude-bob", "codex-max", "claude-gone",
                                        "claude-amy"}));
    // `amy` and `zed` have equal numbers, so the id decides although `zed` is configured earlier.
    // The exhausted `max` closes the ranked part, then bob, gone and pen follow by id.
    EXPECT_EQ(ids(derived::orderedProfiles(config, snapshots, now)),
              (std::vector<std::string>{"claude-amy", "claude-zed", "codex-max", "claude-bob", "claude-gone",
                                        "claude-pen"}));
    const Scorer::Ranking ranking = derived::ranking(config, snapshots, now);
    // Asserted rather than expected, because the next line reads index 2 and must not run on a
    // shorter list.
    ASSERT_EQ(ranking.ranked.size(), 3u);
    EXPECT_EQ(ranking.ranked[2].tier, Scorer::Scored::Tier::exhausted);
    ASSERT_EQ(ranking.excluded.size(), 3u);
    EXPECT_EQ(ranking.excluded[2].profileID, pending.id);  // a snapshot does not rank a pending account
}

// The ranking judges with the settings' floor and stale age: the same two accounts swap places.
TEST(DerivedAccounts, RankingUsesTheSettingsFloorAndStaleAge) {
    const Profile soon = profile(Provider::claude, "soon");  // half left, resetting within the hour
    const Profile later = profile(Provider::codex, "later");  // more left, resetting in days
    struct Case {
        const char* what;
        double floor;
        int staleMinutes;
        Time soonFetched;
        std::vector<std::string> order;
    };
    // In the weekly window `soon` has 0.5 left for 1 hour, while `later` has 0.7 left for 100
    // hours, about 0.007 an hour. A floor of 0.6 lies between 0.5 and 0.7, so it catches only
    // `soon`. With a stale age of 10 minutes, a fetch 11 minutes old puts `soon` last and one 9
    // minutes old does not.
    const std::vector<Case> cases = {
        {"defaults: more at risk per hour first", 0.2, 30, now, {"claude-soon", "codex-later"}},
        {"a floor above half left puts it below the floor", 0.6, 30, now, {"codex-later", "claude-soon"}},
        {"older than the stale age", 0.2, 10, now - 11min, {"codex-later", "claude-soon"}},
        {"younger than the stale age", 0.2, 10, now - 9min, {"claude-soon", "codex-later"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // `later` is configured first but "claude-soon" sorts first by id. As the rows expect both
        // orders, neither configuration order nor id order could pass them all.
        ZumbrelConfig config = configOf({later, soon});
        config.settings.minRemainingFraction = c.floor;
        config.settings.staleAfterMinutes = c.staleMinutes;
        const Snapshots snapshots = snapshotsOf({measured(soon, 0.5, 1h, c.soonFetched), measured(later, 0.3)});
        EXPECT_EQ(ids(derived::orderedProfiles(config, snapshots, now)), c.order);
    }
}

TEST(DerivedAccounts, HiddenProfilesTakeNoPartEvenWhenPinned) {
    const Profile hidden = profile(Provider::claude, "hid", ProfileState::active, true);
    const Profile work = profile(Provider::claude, "work");
    const Profile team = profile(Provider::codex, "team");
    // The hidden profile is both first in the configuration and pinned, the two places from which
    // it could most easily slip into a result.
    const ZumbrelConfig config = configOf({hidden, work, team}, hidden.id);
    // The hidden account bills by key, so it would turn up in the key billing checked below if
    // hidden profiles were not left out there.
    const Snapshots snapshots =
        snapshotsOf({billingKey(hidden, "ANTHROPIC_API_KEY"), measured(work, 0.9), measured(team, 0.1)});

    const Scorer::Ranking ranking = derived::ranking(config, snapshots, now);
    for (const auto& scored : ranking.ranked) EXPECT_NE(scored.profileID, hidden.id);
    for (const auto& excluded : ranking.excluded) EXPECT_NE(excluded.profileID, hidden.id);
    EXPECT_EQ(ids(derived::visibleProfiles(config)), (std::vector<std::string>{"claude-work", "codex-team"}));
    EXPECT_EQ(ids(derived::orderedProfiles(config, snapshots, now)),
              (std::vector<std::string>{"codex-team", "claude-work"}));
    // The pin names a hidden profile and so counts for nothing; the card falls back to the first
    // in the ranking, `team` with 0.1 used.
    EXPECT_EQ(idOf(derived::cardProfile(config, snapshots, now, std::nullopt)), "codex-team");
    EXPECT_TRUE(derived::keyBilling(config, snapshots, now, RealUser{"/home/real", "/bin/sh", "real"}).empty());
    EXPECT_EQ(ids(derived::choosableProfiles(config, Provider::claude)), (std::vector<std::string>{"claude-work"}));
}

TEST(DerivedAccounts, TheCardIsTheSelectionElseThePinElseTheFirst) {
    const Profile work = profile(Provider::claude, "work");
    const Profile team = profile(Provider::codex, "team");
    const Profile hidden = profile(Provider::claude, "hid", ProfileState::active, true);
    const Snapshots snapshots = snapshotsOf({measured(work, 0.9), measured(team, 0.1)});  // team ranks first
    struct Case {
        const char* what;
        std::optional<ProfileID> pinned;
        std::optional<ProfileID> selected;
        std::string card;
    };
    // A selection switches the pin off even when it cannot be shown: with `work` pinned and
    // "claude-nope" selected, the card is codex-team and not claude-work.
    const std::vector<Case> cases = {
        {"nothing pinned or selected", std::nullopt, std::nullopt, "codex-team"},
        {"the pin", work.id, std::nullopt, "claude-work"},
        {"a selection overrides the pin", work.id, team.id, "codex-team"},
        {"an unknown selection gives the first, not the pin", work.id, ProfileID("claude-nope"), "codex-team"},
        {"a hidden selection gives the first", std::nullopt, hidden.id, "codex-team"},
        {"a pin naming no profile", ProfileID("claude-nope"), std::nullopt, "codex-team"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // `work` is configured first while `team` ranks first, so codex-team in a fallback row
        // means the first of the ranking, not of the configuration.
        const ZumbrelConfig config = configOf({work, hidden, team}, c.pinned);
        EXPECT_EQ(idOf(derived::cardProfile(config, snapshots, now, c.selected)), c.card);
    }
}

// ---- New data, drift, status --------------------------------------------------------------------

TEST(DerivedAccounts, UnseenDataIsAFetchLaterThanTheSeenTime) {
    const Profile work = profile(Provider::claude, "work");
    const Profile hidden = profile(Provider::claude, "hid", ProfileState::active, true);
    struct Case {
        const char* what;
        std::vector<UsageSnapshot> snapshots;
        std::optional<Time> seen;
        bool unseen;
    };
    // The comparison is strict: a fetch at the seen time is not new, one a microsecond later is.
    // In the last row the fetches are 2 hours and 1 hour old and the seen time is 90 minutes ago,
    // so only the hidden account's fetch makes the data unseen. The function gets no
    // configuration, so it cannot tell hidden accounts apart.
    const std::vector<Case> cases = {
        {"no snapshots, nothing seen", {}, std::nullopt, false},
        {"no snapshots, something seen", {}, now, false},
        {"a snapshot, nothing seen", {measured(work, 0.1, 100h, now - 1h)}, std::nullopt, true},
        {"seen exactly up to the fetch", {measured(work, 0.1, 100h, now - 1h)}, now - 1h, false},
        {"seen before the fetch", {measured(work, 0.1, 100h, now - 1h)}, now - 1h - 1us, true},
        {"seen after the fetch", {measured(work, 0.1, 100h, now - 1h)}, now, false},
        {"the newest fetch counts, a hidden account's too",
         {measured(work, 0.1, 100h, now - 2h), measured(hidden, 0.1, 100h, now - 1h)}, now - 90min, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(derived::hasUnseenData(snapshotsOf(c.snapshots), c.seen), c.unseen);
    }
}

TEST(DerivedAccounts, DriftLooksUpTheProfilesOwnSnapshot) {
    Profile work = profile(Provider::claude, "work");
    work.account = Account("work@example.com", std::nullopt);
    const Profile play = profile(Provider::claude, "play");
    // Filed under `work` but signed in as another address, which is what drift means here. `same`
    // below is the reverse: the address of `work`, filed under `play`.
    UsageSnapshot other = measured(work, 0.1);
    other.identity = Identity{"home@example.com", std::nullopt, std::nullopt};
    UsageSnapshot same = measured(play, 0.1);
    same.identity = Identity{"work@example.com", std::nullopt, std::nullopt};

    // The result is the account the snapshot found, not the one the profile was set up with.
    EXPECT_EQ(derived::drift(work, snapshotsOf({other})), Account("home@example.com", std::nullopt));
    EXPECT_EQ(derived::drift(work, snapshotsOf({same})), std::nullopt);  // another profile's snapshot
    EXPECT_EQ(derived::drift(work, Snapshots{}), std::nullopt);
}

TEST(DerivedAccounts, StatusIsTheSnapshotsUnderTheSettingsStaleAge) {
    const Profile work = profile(Provider::claude, "work");
    ZumbrelConfig config = configOf({work});
    config.settings.staleAfterMinutes = 10;
    // Without a snapshot there is no status at all, which differs from a stale one.
    EXPECT_EQ(derived::status(work.id, config, Snapshots{}, now), std::nullopt);
    // An age equal to the limit is still fresh: 10 minutes gives Ok, and one microsecond more
    // gives Stale.
    EXPECT_EQ(derived::status(work.id, config, snapshotsOf({measured(work, 0.1, 100h, now - 10min)}), now),
              UsageStatus{UsageStatus::Ok{}});
    EXPECT_EQ(derived::status(work.id, config, snapshotsOf({measured(work, 0.1, 100h, now - 10min - 1us)}), now),
              UsageStatus{UsageStatus::Stale{}});
    // The snapshot is fresh and its windows are nearly unused, yet the key outcome decides the
    // status and carries its source along.
    EXPECT_EQ(derived::status(work.id, config, snapshotsOf({billingKey(work, "apiKeyHelper")}), now),
              UsageStatus{UsageStatus::ApiKey{"apiKeyHelper"}});
}

// ---- Key billing and Claude's settings file -----------------------------------------------------

class DerivedFiles : public ::testing::Test {
protected:
    // Members are initialised in the order declared: `top` needs the folder `dir` has made, and
    // `user` needs `top`. Keep this order when adding members.
    testing::TempDir dir;
    // Real folders, so a link in the way shows whether it was resolved.
    fs::path top = fs::canonical(dir.path());
    // Only a path at this point; `SetUp` makes it a link before a test body runs.
    RealUser user{top / "real-home", "/bin/sh", "real"};

    // Makes two links, one standing for the real home and one for a profile's folder, so the tests
    // can see which of them a function follows.
    void SetUp() override {
        fs::create_directories(top / "real-home-target");
        fs::create_symlink(top / "real-home-target", top / "real-home");
        fs::create_directories(top / "folders" / "work");
        fs::create_symlink(top / "folders" / "work", top / "work-link");
    }
};

TEST_F(DerivedFiles, ClaudeSettingsResolveAProfileFolderButNotTheRealHome) {
    // HOME points somewhere else on purpose: the expected path lies under `user`, so the code must
    // take the home from its argument and not from the environment.
    const testing::EnvVar home("HOME", (top / "elsewhere").string());
    const Profile linked = Profile::make(Provider::claude, "work", "work",
                                         ProfileHome::makePath((top / "work-link").string()), ProfileState::active,
                                         false, now);
    const Profile standard =
        Profile::make(Provider::claude, "main", "main", ProfileHome::makeDefault(), ProfileState::active, false, now);
    // The profile's own folder is followed through its link, work-link to folders/work. The
    // default home below keeps the path real-home as given, although that is a link too, and gains
    // ".claude".
    EXPECT_EQ(derived::claudeSettings(linked, user), top / "folders" / "work" / "settings.json");
    EXPECT_EQ(derived::claudeSettings(standard, user), top / "real-home" / ".claude" / "settings.json");
}

TEST_F(DerivedFiles, KeyBillingNamesTheFirstAccountOfEachToolInConfigurationOrder) {
    // This home goes through the link, so the expected settings file also shows that key billing
    // reports the resolved folder.
    const Profile zed = Profile::make(Provider::claude, "zed", "zed", ProfileHome::makePath((top / "work-link").string()),
                                      ProfileState::active, false, now);
    const Profile amy = profile(Provider::claude, "amy");
    const Profile fine = profile(Provider::claude, "fine");
    const Profile team = profile(Provider::codex, "team");
    const Profile unpolled = profile(Provider::codex, "new");
    // `fine` and `unpolled` come before the key accounts of their tools and must be passed over:
    // one has an ordinary poll, the other none. `zed` stands before `amy` although its id sorts
    // later, so naming `zed` proves that configuration order decides.
    const ZumbrelConfig config = configOf({fine, unpolled, zed, amy, team});
    const Snapshots snapshots = snapshotsOf({measured(fine, 0.1), billingKey(zed, "ANTHROPIC_API_KEY"),
                                             billingKey(amy, "apiKeyHelper"), billingKey(team, "OPENAI_API_KEY")});
    // One entry for each tool, so `amy` is left out once `zed` is named. Only the Claude entry has
    // a settings file.
    const std::vector<KeyBilling> expected = {
        {Provider::claude, zed.id, "ANTHROPIC_API_KEY", top / "folders" / "work" / "settings.json"},
        {Provider::codex, team.id, "OPENAI_API_KEY", std::nullopt},
    };
    EXPECT_EQ(derived::keyBilling(config, snapshots, now, user), expected);
}

// ---- Default logins -----------------------------------------------------------------------------

TEST(DerivedAccounts, UntrackedDefaultLoginsAreListedByToolName) {
    // The address differs from the login's only in upper and lower case, and that login must still
    // count as tracked.
    Profile work = profile(Provider::claude, "work");
    work.account = Account("me@example.com", std::nullopt);
    const derived::DefaultLogins logins = {
        {Provider::claude, Identity{"ME@example.com", std::nullopt, std::nullopt}},  // tracked by claude-work
        {Provider::codex, Identity{"dev@example.com", std::nullopt, std::nullopt}},
        {Provider::antigravity, Identity{"agy@example.com", std::nullopt, std::nullopt}},
    };
    // Sorted by tool, with antigravity before codex, the opposite of the order in which the logins
    // are written above.
    const std::vector<derived::UntrackedLogin> expected = {
        {Provider::antigravity, Account("agy@example.com", std::nullopt)},
        {Provider::codex, Account("dev@example.com", std::nullopt)},
    };
    // No snapshots are given, so the account stored in the profile is enough to make a login
    // tracked.
    EXPECT_EQ(derived::untrackedDefaultLogins(logins, configOf({work}), Snapshots{}), expected);
}

TEST(DerivedAccounts, ChoosableProfilesAreTheToolsActiveVisibleOnes) {
    const Profile work = profile(Provider::claude, "work");
    // Each profile besides `work` and `also` fails one condition: pending, hidden, another tool or
    // being removed.
    const ZumbrelConfig config = configOf({
        profile(Provider::claude, "pen", ProfileState::pending),
        profile(Provider::claude, "hid", ProfileState::active, true),
        profile(Provider::codex, "team"),
        profile(Provider::claude, "gone", ProfileState::removing),
        work,
        profile(Provider::claude, "also"),
    });
    // `work` stays ahead of `also`, as configured; sorting by id would swap them.
    EXPECT_EQ(ids(derived::choosableProfiles(config, Provider::claude)),
              (std::vector<std::string>{"claude-work", "claude-also"}));
    EXPECT_TRUE(derived::choosableProfiles(config, Provider::antigravity).empty());
}

}  // namespace
}  // namespace zumbrel
