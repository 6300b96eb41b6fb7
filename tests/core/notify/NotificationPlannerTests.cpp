/*
 * Checks how NotificationPlanner turns account usage into near-limit, expiring and reset notices,
 * and how NotifiedLedger keeps a notice from being planned twice. Inputs gathers the planner's
 * arguments, the fixture holds settings and folders, and times are set relative to a fixed now. A
 * plan carries its notices and the set of accounts below the floor. Recording it stores that set
 * and the notices' keys, and the next plan needs both: the set to notice an account coming back,
 * the keys to skip what was already told. Withdrawing undoes a record for notices that were not
 * delivered.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/model/Profile.hpp"
#include "core/model/Project.hpp"
#include "core/model/Rule.hpp"
#include "core/model/Settings.hpp"
#include "core/model/Usage.hpp"
#include "core/notify/NotificationPlanner.hpp"
#include "core/platform/RealUser.hpp"
#include "core/platform/TimeZone.hpp"
#include "core/store/IdentityLedger.hpp"
#include "core/store/StoreError.hpp"
#include "core/store/ZumbrelPaths.hpp"
#include "core/support/StoredDate.hpp"
#include "support/TempDir.hpp"

namespace zumbrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Kind = PlannedNotification::Kind;
using testing::TempDir;

// The result is dereferenced unchecked, so pass only texts that StoredDate::parse can read.
Time at(const char* date) {
    return *StoredDate::parse(date);
}

// Fixed, so results don't depend on the clock. At noon UTC it is already the next day in Auckland,
// which the period test uses.
const Time now = at("2025-03-10T12:00:00.000Z");

// Whole seconds, with any fraction cut off, in the form the planner uses for the period of a
// window that has a reset time.
std::string epoch(Time t) {
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count());
}

// The ID joins provider and slug, so "a" becomes "claude-a", the form the tests write out. The
// account must be set because snapshot() reads its email.
Profile profile(const char* slug, Provider provider = Provider::claude, bool hidden = false,
                ProfileState state = ProfileState::active) {
    Profile p =
        Profile::make(provider, slug, slug, ProfileHome::makeDefault(), state, hidden, at("2025-01-01T00:00:00.000Z"));
    p.account = Account(std::string(slug) + "@example.com", std::nullopt);
    return p;
}

// Unless a test gives another time, the reset is 3 hours away, which is where "resets in 3h" in
// the expected texts comes from.
LimitWindow session(double used, std::optional<Time> resetsAt = now + 3h) {
    return LimitWindow::make("five_hour", std::nullopt, "Session", used, resetsAt, 5 * 3600.0,
                             LimitWindow::Kind::shortWindow);
}

// The default reset in 96 hours lies well past the 12 hours of the expiring notice, so a week
// window doesn't add such a notice by accident.
LimitWindow week(double used, std::optional<Time> resetsAt = now + 96h) {
    return LimitWindow::make("weekly", std::nullopt, "Week", used, resetsAt, 7 * 86400.0,
                             LimitWindow::Kind::longWindow);
}

// The label goes into both the ID and the shown name: "Opus" gives the ID "weekly_Opus".
LimitWindow model(const char* label, double used, std::optional<Time> resetsAt = now + 96h) {
    return LimitWindow::make(std::string("weekly_") + label, std::nullopt, label, used, resetsAt, 7 * 86400.0,
                             LimitWindow::Kind::model);
}

// The profile needs an account, since its email is copied into the identity. That way the snapshot
// agrees with the profile about who is signed in.
UsageSnapshot snapshot(const Profile& p, std::vector<LimitWindow> windows, FetchOutcome outcome = FetchOutcome::ok()) {
    UsageSnapshot s;
    s.profileID = p.id;
    s.fetchedAt = now - 1min;
    s.windows = std::move(windows);
    s.outcome = std::move(outcome);
    s.identity = Identity{p.account->email, std::nullopt, std::nullopt};
    return s;
}

struct Inputs {
    std::vector<Profile> profiles;
    std::map<ProfileID, UsageSnapshot> snapshots;
    std::map<ProfileID, ActiveSession> sessions;
    std::vector<Project> projects;
    std::map<ProfileID, IdentityRecord> identities;
    NotifiedLedger::State ledger;

    // Meant for one call per profile: a second one would replace the snapshot but list the profile
    // twice. To change windows later, tests write to the snapshot directly.
    void add(const Profile& p, std::vector<LimitWindow> windows) {
        profiles.push_back(p);
        snapshots.insert_or_assign(p.id, snapshot(p, std::move(windows)));
    }
};

class NotificationPlannerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // canonical resolves symlinks in the temporary path, so folders built from root are
        // already in resolved form when they are compared.
        root = fs::canonical(dir.path()).string();
        fs::create_directories(root + "/me");
        fs::create_directories(root + "/w/app/src");
        fs::create_directories(root + "/other");
        // The home lies in the temporary folder, not in that of the person running the tests.
        user = RealUser{root + "/me", "/bin/sh", "me"};
    }

    // Builds a new planner from the current settings on each call, so a test can change a setting
    // and see it in the next plan.
    NotificationPlanner planner(Time at = now, const TimeZone* calendar = nullptr) const {
        return NotificationPlanner(settings, at, calendar, user);
    }

    // Planning leaves the inputs as they are. To carry state over to a following plan, a test has
    // to record the result or set in.ledger itself.
    NotificationPlanner::Plan plan(const Inputs& in, Time at = now) const {
        return planner(at).plan(in.profiles, in.snapshots, in.sessions, in.projects, in.identities, in.ledger);
    }

    // Without rules the project restricts nobody, which lets tests nest or add projects without
    // changing who is allowed.
    Project project(const std::string& folder, std::map<Provider, Rule> rules = {}) const {
        Project p;
        p.path = root + "/" + folder;
        p.rules = std::move(rules);
        return p;
    }

    // A running session in w/app/src whose conversation started in the same place.
    ActiveSession running() const { return ActiveSession{"sess-1", root + "/w/app/src", root + "/w/app/src"}; }

    TempDir dir;
    std::string root;
    RealUser user;
    Settings settings;
};

std::vector<Kind> kinds(const NotificationPlanner::Plan& plan) {
    std::vector<Kind> out;
    for (const auto& n : plan.notifications) out.push_back(n.kind);
    return out;
}

// ---- Near-limit notices ------------------------------------------------------------------------

TEST_F(NotificationPlannerTest, NearLimitNeedsTheThresholdAndARunningSession) {
    struct Case {
        double used;
        bool running;
        size_t notices;
    };
    // The default threshold is 0.9 and is inclusive: 0.9 gives a notice, 0.89 doesn't. Even a full
    // window gives none while no session runs on the account.
    const Case cases[] = {{0.9, true, 1}, {0.89, true, 0}, {1.0, false, 0}, {1.0, true, 1}};
    for (const auto& c : cases) {
        Inputs in;
        in.add(profile("a"), {session(c.used), week(0.1)});
        if (c.running) in.sessions[ProfileID("claude-a")] = ActiveSession{std::nullopt, root + "/w", std::nullopt};
        const auto planned = kinds(plan(in));
        EXPECT_EQ(static_cast<size_t>(std::count(planned.begin(), planned.end(), Kind::nearLimit)), c.notices)
            << c.used << " running " << c.running;
    }

    settings.notifications.nearLimitEnabled = false;
    Inputs in;
    in.add(profile("a"), {session(1.0)});
    in.sessions[ProfileID("claude-a")] = running();
    EXPECT_TRUE(plan(in).notifications.empty());
}

TEST_F(NotificationPlannerTest, NearLimitWithoutOriginTellsOnlyTheTimeToReset) {
    Inputs in;
    in.add(profile("a"), {session(0.9, now + 3h + 10min), week(0.2)});
    in.add(profile("b"), {session(0.1), week(0.1)});
    // claude-b has plenty of room, yet it isn't offered: without an origin the notice only
    // informs.
    in.sessions[ProfileID("claude-a")] = ActiveSession{"sess-1", root + "/w", std::nullopt};

    const auto result = plan(in);
    ASSERT_EQ(result.notifications.size(), 1u);
    const auto& n = result.notifications[0];
    // The body rounds 3h 10min to 3h, while the period keeps the exact reset second, so the key
    // doesn't change as the remaining time runs down.
    EXPECT_EQ(n, (PlannedNotification{Kind::nearLimit, ProfileID("claude-a"), "five_hour", epoch(now + 3h + 10min),
                                      "claude-a is at 90% for this session", "It resets in 3h.", std::nullopt,
                                      std::nullopt, std::nullopt}));
    EXPECT_EQ(n.key(), "nearLimit|claude-a|five_hour|" + epoch(now + 3h + 10min));
    EXPECT_FALSE(n.isActionable());

    // No reset time: an empty body and a period of the calendar day.
    in.snapshots.at(ProfileID("claude-a")).windows = {session(0.95, std::nullopt)};
    const auto noReset = plan(in).notifications.at(0);
    EXPECT_EQ(noReset.body, "");
    // Month and day carry no leading zeros. The format is part of the stored key, so changing it
    // would make notices already sent look new.
    EXPECT_EQ(noReset.period, "day:2025-3-10");
    EXPECT_EQ(noReset.key(), "nearLimit|claude-a|five_hour|day:2025-3-10");
}

TEST_F(NotificationPlannerTest, NearLimitTakesTheFullestWindowAndNamesIt) {
    struct Case {
        std::vector<LimitWindow> windows;
        std::string window;
        std::string title;
    };
    // Model windows compete with the session and the week. At equal fill, 97% against 97%, the
    // session is named, here the first in the list. The window field keeps the raw ID, control
    // characters included, while the title shows a question mark for each.
    const Case cases[] = {
        {{session(0.95), week(0.97)}, "weekly", "claude-a is at 97% for the week"},
        {{session(0.97), week(0.97)}, "five_hour", "claude-a is at 97% for this session"},
        {{session(0.95), model("Opus", 0.99)}, "weekly_Opus", "claude-a is at 99% for Opus"},
        // A label from the tool is shown cleaned.
        {{model("Op\x1b[2Jus\n", 0.91)}, "weekly_Op\x1b[2Jus\n", "claude-a is at 91% for Op?[2Jus?"},
        // Whole percentages, halves away from zero.
        {{session(0.905)}, "five_hour", "claude-a is at 91% for this session"},
    };
    for (const auto& c : cases) {
        Inputs in;
        in.add(profile("a"), c.windows);
        in.sessions[ProfileID("claude-a")] = ActiveSession{std::nullopt, root + "/w", std::nullopt};
        const auto result = plan(in);
        ASSERT_EQ(result.notifications.size(), 1u) << c.title;
        EXPECT_EQ(result.notifications[0].window, c.window);
        EXPECT_EQ(result.notifications[0].title, c.title);
    }

    // A threshold of 0 lets nearly empty windows through, so the rounding can be read off the
    // title: 12.5 becomes 13 and 12.4 becomes 12. An unused window meets this threshold too.
    settings.notifications.nearLimitThreshold = 0;
    for (const auto& [used, text] : {std::pair{0.125, "13%"}, std::pair{0.124, "12%"}, std::pair{0.0, "0%"}}) {
        Inputs in;
        in.add(profile("a"), {session(used)});
        in.sessions[ProfileID("claude-a")] = ActiveSession{std::nullopt, root + "/w", std::nullopt};
        EXPECT_EQ(plan(in).notifications.at(0).title, std::string("claude-a is at ") + text + " for this session");
    }
}

TEST_F(NotificationPlannerTest, ActionableNoticeNamesTheBestAlternative) {
    Inputs in;
    in.add(profile("a"), {session(0.95), week(0.3)});
    // b: its tightest window is the week with 40% left; c: more room but hidden; d: Codex.
    in.add(profile("b"), {session(0.2), week(0.6, now + 50h)});
    in.add(profile("c", Provider::claude, true), {session(0), week(0)});
    in.add(profile("d", Provider::codex), {session(0), week(0)});
    in.add(profile("e"), {session(0.9), week(0.1)});  // below the floor
    in.sessions[ProfileID("claude-a")] = running();

    const auto result = plan(in);
    // claude-e is at 90% as well but gets no notice of its own, because no session runs on it.
    ASSERT_EQ(kinds(result), std::vector<Kind>{Kind::nearLimit});
    const auto& n = result.notifications[0];
    EXPECT_EQ(n.title, "claude-a is at 95% for this session");
    // b's session has 80% left and its week 40%. The tighter window supplies both the figure and
    // the reset time, so the text says 2d, from 50 hours, and not the session's 3h.
    EXPECT_EQ(n.body, "claude-b has 40% remaining and resets in 2d.");
    EXPECT_EQ(n.alternative, ProfileID("claude-b"));
    EXPECT_EQ(n.folder, root + "/w/app/src");
    EXPECT_EQ(n.session, "sess-1");
    EXPECT_TRUE(n.isActionable());

    // Without a reset time the sentence ends after "remaining".
    in.snapshots.at(ProfileID("claude-b")).windows = {week(0.25, std::nullopt)};
    EXPECT_EQ(plan(in).notifications.at(0).body, "claude-b has 75% remaining.");
}

TEST_F(NotificationPlannerTest, BestAlternativeStaysWithinTheProjectRules) {
    Inputs in;
    const Profile a = profile("a"), b = profile("b"), c = profile("c");
    in.add(a, {session(0.95), week(0.3)});
    in.add(b, {session(0), week(0)});  // the most room, not allowed in w/app
    in.add(c, {session(0.5), week(0.5)});
    // The session's folder lies in w and in w/app. The inner project's list must count, although w
    // has no rules and would allow b.
    in.sessions[a.id] = running();
    in.projects = {project("w"), project("w/app", {{Provider::claude, Rule::only({a.id, c.id})}})};

    // rfind with position 0 is a starts-with test: the body must open with "No other" exactly when
    // no alternative is given. at(0) throws if nothing was planned, so each call also needs a's
    // near-limit notice.
    const auto alternative = [&](const Inputs& i) {
        const auto n = plan(i).notifications.at(0);
        EXPECT_EQ(n.alternative.has_value(), n.body.rfind("No other", 0) != 0) << n.body;
        return std::make_pair(n.alternative, n.body);
    };
    // Both of c's windows have 50% left; the reset told is the session's in 3 hours, not the
    // week's in 96.
    EXPECT_EQ(alternative(in),
              std::make_pair(std::optional(c.id), std::string("claude-c has 50% remaining and resets in 3h.")));

    // Under an `only` list an account signed into another account doesn't count.
    in.identities[c.id] = IdentityRecord{
        c.createdAt, Account("someone@else.com", std::nullopt), now - 1h, {IdentityRecord::Field::email}};
    // b isn't on the list and c's record names a different email, so nobody is left. b's free
    // capacity doesn't override the list.
    EXPECT_EQ(alternative(in), std::make_pair(std::optional<ProfileID>(),
                                              std::string("No other allowed Claude account has room right now.")));

    // Without a project that lists accounts the records are not consulted: b is back.
    in.projects = {project("w")};
    in.identities[b.id] = in.identities[c.id];
    EXPECT_EQ(alternative(in),
              std::make_pair(std::optional(b.id), std::string("claude-b has 100% remaining and resets in 3h.")));

    // The origin's project restricts too, even when the session runs elsewhere.
    in.identities.clear();
    // w/app has no rules, so only the off rule of the folder where the conversation began can shut
    // everyone out.
    in.projects = {project("w/app"), project("other", {{Provider::claude, Rule::off()}})};
    in.sessions[a.id] = ActiveSession{"sess-1", root + "/w/app/src", root + "/other"};
    EXPECT_EQ(alternative(in), std::make_pair(std::optional<ProfileID>(),
                                              std::string("No other allowed Claude account has room right now.")));

    // Nothing restricted and every other account low: "allowed" is left out.
    in.projects = {project("w/app", {{Provider::claude, Rule::all()}})};
    // b now has nothing left and c 15%, both under the floor of 0.2. The session's origin is still
    // in other, but no project in the list covers it any more.
    in.snapshots.at(b.id).windows = {session(1.0)};
    in.snapshots.at(c.id).windows = {session(0.85)};
    EXPECT_EQ(alternative(in),
              std::make_pair(std::optional<ProfileID>(), std::string("No other Claude account has room right now.")));
}

TEST_F(NotificationPlannerTest, BestAlternativeIsTheTopAccountAboveTheFloor) {
    const Profile a = profile("a"), b = profile("b"), c = profile("c"), d = profile("d");
    // d is passed as a profile without a snapshot and must not be picked, not even in the second
    // call, where nobody else qualifies.
    std::map<ProfileID, UsageSnapshot> snapshots{
        {a.id, snapshot(a, {session(0.1), week(0.1)})},
        {b.id, snapshot(b, {session(0.1), week(0.85, now + 10h)})},  // below the floor of 0.2
        {c.id, snapshot(c, {session(0.1), week(0.3, now + 24h)})},
    };
    // a has the most room, 90%, but is the account to be replaced, so it is passed over. b keeps
    // 15% and c 70%, which makes c the answer.
    const auto best = planner().bestAlternative(a, {a, b, c, d}, snapshots, std::nullopt, {}, {});
    ASSERT_TRUE(best);
    EXPECT_EQ(best->profileID, c.id);

    // With 10% left c drops under the floor too. The result is then empty and not the best of the
    // low accounts.
    snapshots.at(c.id).windows = {session(0.9)};
    EXPECT_FALSE(planner().bestAlternative(a, {a, b, c, d}, snapshots, std::nullopt, {}, {}));
}

// ---- Expiring notices --------------------------------------------------------------------------

TEST_F(NotificationPlannerTest, ExpiringNoticeForUnusedWeeklyCapacity) {
    struct Case {
        LimitWindow window;
        bool notice;
    };
    // The first row sits on both limits, 50% left and 12 hours to go, and still counts; one second
    // more or 0.51 used doesn't. A reset at or before now is over. Session and model windows give
    // no such notice even when unused.
    const Case cases[] = {
        {week(0.5, now + 12h), true},     {week(0.2, now + 1min), true},   {week(0.5, now + 12h + 1s), false},
        {week(0.5, now), false},          {week(0.5, now - 1h), false},    {week(0.51, now + 6h), false},
        {week(0.5, std::nullopt), false}, {session(0.0, now + 1h), false}, {model("Opus", 0.0, now + 1h), false},
    };
    for (const auto& c : cases) {
        Inputs in;
        in.add(profile("a"), {c.window});
        // No session is added: unlike a near-limit notice, this one doesn't need the account to be
        // in use.
        EXPECT_EQ(kinds(plan(in)) == std::vector<Kind>{Kind::expiring}, c.notice)
            << c.window.id << " " << c.window.usedFraction;
    }

    Inputs in;
    in.add(profile("a"), {session(0.1), week(0.3, now + 90min)});
    const auto n = plan(in).notifications.at(0);
    // 90 minutes are told as 2h, so a half hour rounds up, and 0.3 used gives the 70%.
    EXPECT_EQ(n, (PlannedNotification{Kind::expiring, ProfileID("claude-a"), "weekly", epoch(now + 90min),
                                      "Use claude-a before it resets", "70% of the week is unused and resets in 2h.",
                                      std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_EQ(n.key(), "expiring|claude-a|weekly|" + epoch(now + 90min));

    settings.notifications.expiringEnabled = false;
    EXPECT_TRUE(plan(in).notifications.empty());
}

// ---- The floor and reset notices ---------------------------------------------------------------

TEST_F(NotificationPlannerTest, FloorDecidesWhoIsBelow) {
    struct Case {
        double floor;
        double used;
        bool below;
    };
    // Below means strictly less left than the floor: 0.75 used leaves exactly 0.25 and is fine,
    // 0.76 isn't. A full account counts as below even with a floor of 0, where nothing could be
    // strictly less.
    const Case cases[] = {{0.25, 0.75, false}, {0.25, 0.76, true}, {0.0, 1.0, true}, {0.2, 0.5, false}};
    for (const auto& c : cases) {
        settings.minRemainingFraction = c.floor;
        Inputs in;
        in.add(profile("a"), {session(c.used), week(0.1)});
        EXPECT_EQ(plan(in).below.contains(ProfileID("claude-a")), c.below) << c.floor << " " << c.used;
    }
}

TEST_F(NotificationPlannerTest, ResetNoticeWhenAnAccountComesBackAboveTheFloor) {
    Inputs in;
    in.add(profile("a"), {session(0.5, now + 2h), week(0.2)});
    // Stands for an earlier plan that found the account low. Its 50% now lies above the floor, and
    // that change triggers the notice.
    in.ledger.below = {ProfileID("claude-a")};

    const auto result = plan(in);
    EXPECT_TRUE(result.below.empty());
    ASSERT_EQ(result.notifications.size(), 1u);
    // The session is named because its 50% left is tighter than the week's 80%.
    EXPECT_EQ(result.notifications[0],
              (PlannedNotification{Kind::reset, ProfileID("claude-a"), "five_hour", epoch(now + 2h),
                                   "claude-a is back in action", "It has 50% left on this session.", std::nullopt,
                                   std::nullopt, std::nullopt}));
    EXPECT_EQ(result.notifications[0].key(), "reset|claude-a|five_hour|" + epoch(now + 2h));

    // Not below before: nothing to tell.
    in.ledger.below.clear();
    EXPECT_TRUE(plan(in).notifications.empty());

    settings.notifications.resetEnabled = false;
    in.ledger.below = {ProfileID("claude-a")};
    // The whole plan is empty, below included: the account leaves the set even while reset notices
    // are off. Recording this plan means that switching them on later brings no belated notice.
    EXPECT_EQ(plan(in), NotificationPlanner::Plan{});
}

TEST_F(NotificationPlannerTest, BelowKeepsAccountsWithoutFiguresAndDropsIneligibleOnes) {
    Inputs in;
    const Profile out = profile("out"), hidden = profile("hidden", Provider::claude, true),
                  pending = profile("new", Provider::claude, false, ProfileState::pending), blank = profile("blank"),
                  unpolled = profile("unpolled");
    in.add(out, {session(0.5)});
    in.snapshots.at(out.id).outcome = FetchOutcome::loggedOut();
    in.add(hidden, {session(0.5)});
    in.add(pending, {session(0.5)});
    in.add(blank, {});
    in.profiles.push_back(unpolled);
    // Every profile here was low before, and one ID belongs to no profile. Where windows exist
    // they show 50% left, enough for a reset notice if they were used.
    in.ledger.below = {out.id, hidden.id, pending.id, blank.id, unpolled.id, ProfileID("claude-gone")};

    const auto result = plan(in);
    // A logged-out account, one without windows and one without a snapshot have no usable figures,
    // so they stay below and a later reading can still announce their return. Hidden, pending and
    // vanished accounts are dropped without a notice.
    EXPECT_EQ(result.below, (std::set<ProfileID>{out.id, blank.id, unpolled.id}));
    EXPECT_TRUE(result.notifications.empty());
}

// ---- Periods and the ledger --------------------------------------------------------------------

TEST_F(NotificationPlannerTest, PeriodIsTheResetSecondOrTheCalendarDay) {
    // The 999 milliseconds must disappear: if they reached the key, two readings of the same reset
    // that differ by a fraction would count as two periods.
    const Time reset = at("2025-03-10T15:00:00.000Z") + 999ms;
    EXPECT_EQ(planner().period(session(0.1, reset)), "1741618800");
    EXPECT_EQ(planner().period(session(0.1, std::nullopt)), "day:2025-3-10");
    EXPECT_EQ(planner(at("2025-12-31T23:59:59.000Z")).period(session(0.1, std::nullopt)), "day:2025-12-31");
    const auto* auckland = TimeZone::named("Pacific/Auckland");
    // Auckland is 13 hours ahead of UTC in March, so noon UTC is 01:00 on the 11th. The day
    // follows the given time zone.
    EXPECT_EQ(planner(now, auckland).period(session(0.1, std::nullopt)), "day:2025-3-11");
}

TEST_F(NotificationPlannerTest, RecordedNotificationsAreNotPlannedAgain) {
    const ZumbrelPaths paths(root + "/zhome", user);
    const NotifiedLedger ledger(paths);
    // Reading before anything was recorded gives an empty state and creates no file.
    EXPECT_EQ(ledger.read(), NotifiedLedger::State{});
    EXPECT_FALSE(fs::exists(root + "/zhome/state/notified.json"));

    Inputs in;
    // The session has no reset time on purpose: its period is the calendar day, which the last
    // step of this test needs.
    in.add(profile("a"), {session(0.95, std::nullopt), week(0.5, now + 10h)});
    // b has 10% left, so it lands in below, but without a running session it gets no near-limit
    // notice.
    in.add(profile("b"), {session(0.9), week(0.1)});
    in.sessions[ProfileID("claude-a")] = ActiveSession{std::nullopt, root + "/w", std::nullopt};

    in.ledger = ledger.read();
    const auto first = plan(in);
    ASSERT_EQ(kinds(first), (std::vector<Kind>{Kind::nearLimit, Kind::expiring}));
    EXPECT_EQ(first.below, (std::set<ProfileID>{ProfileID("claude-a"), ProfileID("claude-b")}));
    ledger.record(first, now);

    in.ledger = ledger.read();
    EXPECT_EQ(in.ledger.below, first.below);
    EXPECT_EQ(in.ledger.sent.size(), 2u);
    // The recorded keys hold back the notices only. The below set is worked out again in full, or
    // recording this plan would lose it.
    const auto second = plan(in);
    EXPECT_TRUE(second.notifications.empty());
    EXPECT_EQ(second.below, first.below);

    // The next calendar day a window without reset time is a new period.
    const auto nextDay = plan(in, now + 24h);
    // Only the near-limit notice returns, because its key now holds a new day. The week's reset at
    // now + 10h has passed by then, so it can't expire again.
    ASSERT_EQ(nextDay.notifications.size(), 1u);
    EXPECT_EQ(nextDay.notifications[0].period, "day:2025-3-11");
}

TEST_F(NotificationPlannerTest, RecordingDropsKeysEightDaysOld) {
    const NotifiedLedger ledger(ZumbrelPaths(root + "/zhome", user));
    ledger.document().update([&](NotifiedLedger::State& s) {
        // Eight days is the edge: an entry of exactly that age goes, one a second younger stays.
        // An entry dated in the future is kept as well.
        s.sent = {{"old", now - 8 * 24h}, {"recent", now - 8 * 24h + 1s}, {"future", now + 1h}};
        s.below = {ProfileID("claude-x")};
    });

    NotificationPlanner::Plan planned;
    planned.below = {ProfileID("claude-a")};
    planned.notifications.push_back(PlannedNotification{Kind::reset, ProfileID("claude-a"), "w", "1", "t", "b",
                                                        std::nullopt, std::nullopt, std::nullopt});
    ledger.record(planned, now);

    const auto state = ledger.read();
    EXPECT_EQ(state.sent, (std::map<std::string, Time>{
                              {"recent", now - 8 * 24h + 1s}, {"future", now + 1h}, {"reset|claude-a|w|1", now}}));
    // Recording replaces the below set and doesn't merge it: claude-x, stored above, is gone.
    EXPECT_EQ(state.below, planned.below);

    // A ledger entry of any age that is still there keeps its notification from being planned.
    Inputs in;
    in.add(profile("a"), {session(0.5, now + 2h)});
    // Without this entry no reset notice would be due in any case, and the check would say nothing
    // about the sent key.
    in.ledger.below = {ProfileID("claude-a")};
    in.ledger.sent = {{"reset|claude-a|five_hour|" + epoch(now + 2h), now - 30 * 24h}};
    EXPECT_TRUE(plan(in).notifications.empty());
}

// A notification that never reached the user is taken back, and the next plan gives it again;
// keys of a later record are not this record's to take back.
TEST_F(NotificationPlannerTest, WithdrawnNotificationsArePlannedAgain) {
    const ZumbrelPaths paths(root + "/zhome", user);
    const NotifiedLedger ledger(paths);
    Inputs in;
    in.add(profile("a"), {session(0.5, now + 2h), week(0.2)});
    in.add(profile("b"), {session(0.95, std::nullopt), week(0.5, now + 10h)});
    in.sessions[ProfileID("claude-b")] = ActiveSession{std::nullopt, root + "/w", std::nullopt};
    in.ledger.below = {ProfileID("claude-a")};
    // Brings the stored state in line with in.ledger, as if an earlier record had found claude-a
    // below.
    ledger.document().update([&](NotifiedLedger::State& s) { s.below = in.ledger.below; });

    const auto first = plan(in);
    ASSERT_EQ(kinds(first), (std::vector<Kind>{Kind::reset, Kind::nearLimit, Kind::expiring}));
    ledger.record(first, now);
    // The expiring notice was recorded again later (by another record); it stays.
    ledger.document().update([&](NotifiedLedger::State& s) { s.sent[first.notifications[2].key()] = now + 1s; });

    // The time must be the one given to record, since it tells that call's keys from later ones.
    // The reset and near-limit keys still carry it and are removed; the expiring key now holds now
    // + 1s.
    ledger.withdraw(first.notifications, now);
    const auto state = ledger.read();
    EXPECT_EQ(state.sent, (std::map<std::string, Time>{{first.notifications[2].key(), now + 1s}}));
    // Recording had left only claude-b below. Withdrawing the reset notice puts claude-a back,
    // because the next plan would otherwise see no change and never repeat it.
    EXPECT_EQ(state.below, (std::set<ProfileID>{ProfileID("claude-a"), ProfileID("claude-b")}));

    in.ledger = state;
    // The expiring notice doesn't return, as its key is still in the ledger.
    EXPECT_EQ(kinds(plan(in)), (std::vector<Kind>{Kind::reset, Kind::nearLimit}));

    // Nothing to take back writes nothing; a missing key is no error.
    ledger.withdraw({}, now);
    // Two of these keys are already gone and the third has a later time, so a repeated withdrawal
    // changes nothing.
    ledger.withdraw(first.notifications, now);
    EXPECT_EQ(ledger.read(), state);
}

TEST_F(NotificationPlannerTest, LedgerDocumentNeedsBothKeys) {
    const ZumbrelPaths paths(root + "/zhome", user);
    fs::create_directories(paths.state());
    // Valid JSON with one of the two keys left out. It must be refused as corrupt and not filled
    // up with an empty set, unlike a file that doesn't exist, which reads as an empty state.
    testing::writeFile(paths.stateFile("notified.json"), R"({"sent":{}})");
    try {
        NotifiedLedger(paths).read();
        ADD_FAILURE() << "read a document without below";
    } catch (const StoreError& e) {
        EXPECT_EQ(e.kind(), StoreError::Kind::corrupt);
    }
    testing::writeFile(paths.stateFile("notified.json"),
                       R"({"below":["claude-a"],"sent":{"k":"2025-03-10T12:00:00.000Z"}})");
    // State is filled by position with sent first and below second, the reverse of the order in
    // the text above.
    EXPECT_EQ(NotifiedLedger(paths).read(), (NotifiedLedger::State{{{"k", now}}, {ProfileID("claude-a")}}));
}

}  // namespace
}  // namespace zumbrel
