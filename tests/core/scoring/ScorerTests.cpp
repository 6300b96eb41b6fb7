/*
 * Checks how a scorer sorts profiles into ranked and excluded ones, and why. The helpers at the
 * top turn short window descriptions into limit windows, snapshots and candidates, all placed
 * relative to one fixed instant, so that ages and reset times come out the same on each run. Tests
 * then rank those candidates and compare tier, score, order and the exact sentence shown as the
 * reason. A score is the percentage left divided by the hours until the reset, so capacity about
 * to lapse ranks high. Later tests cover the choice of scoring window, the expiring filter and the
 * pick for one tool.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/scoring/Scorer.hpp"

namespace zumbrel {
namespace {

using namespace std::chrono;
using Kind = LimitWindow::Kind;
using Tier = Scorer::Scored::Tier;

// 2025-03-01T12:00:00Z.
const Time kNow = Time(sys_days(year{2025} / March / 1) + hours(12));

// Negative seconds give an instant before kNow, which is how snapshot ages and resets already past
// are made.
Time in(double seconds) {
    return kNow + secondsToDuration(seconds);
}

constexpr double kHour = 3600;

// A window as a test describes it; the id is the label unless given.
struct W {
    std::string label;
    // Share used, from 0 to 1, while the expected reasons show what is left: 0.25 used reads as
    // 75% left.
    double used;
    std::optional<double> resetsIn;  // seconds from now
    // Length of the whole window in seconds. It matters when resetsIn is missing, since the score
    // then falls back on it.
    std::optional<double> duration;
    Kind kind;
    std::optional<std::string> group;
    std::string id;

    // Inside the initializer list the bare names mean the parameters, so each string is moved into
    // its member. The kind defaults to a short window, so a W written without one counts towards
    // the short headroom and is not taken as the long window.
    W(std::string label, double used, std::optional<double> resetsIn, std::optional<double> duration,
      Kind kind = Kind::shortWindow, std::optional<std::string> group = std::nullopt, std::string id = "")
        : label(std::move(label)), used(used), resetsIn(resetsIn), duration(duration), kind(kind),
          group(std::move(group)), id(std::move(id)) {}

    // Converts the relative reset time into an instant. A missing one stays missing instead of
    // becoming kNow, because an unknown reset and a reset due now lead to different reasons.
    LimitWindow make() const {
        return LimitWindow::make(id.empty() ? label : id, group, label, used,
                                 resetsIn ? std::optional<Time>(in(*resetsIn)) : std::nullopt, duration, kind);
    }
};

// A five-hour short window. With the default reset, three hours ahead, it has neither lapsed nor
// become the scored window when a week stands beside it.
W session(double used, std::optional<double> resetsIn = 3 * kHour) {
    return W{"Session", used, resetsIn, 5 * kHour, Kind::shortWindow};
}

// A seven-day long window, and so the one scored where present. The default reset in 100 hours
// keeps scores low: half left gives 50 / 100 = 0.5 percent per hour.
W week(double used, std::optional<double> resetsIn = 100 * kHour) {
    return W{"Week", used, resetsIn, 168 * kHour, Kind::longWindow};
}

// Expected ids below are the tool's prefix, a dash and this slug, for example claude-a, codex-x or
// agy-main. The account is what the drift check compares with the identity in a snapshot; without
// one no drift is expected.
Profile profile(std::string_view slug, Provider provider = Provider::claude, ProfileState state = ProfileState::active,
                bool hidden = false, std::optional<Account> account = std::nullopt) {
    Profile p = Profile::make(provider, slug, std::string(slug), ProfileHome::makeDefault(), state, hidden, kNow);
    p.account = std::move(account);
    return p;
}

// The age is in seconds before kNow. The default of 60 lies far below the 1800 at which scorer()
// lets data go stale, so tests that don't mention age work with fresh data. An identity is
// attached just for the tests about a changed sign-in.
UsageSnapshot snapshot(const Profile& p, const std::vector<W>& windows, FetchOutcome outcome = FetchOutcome::ok(),
                       double age = 60, std::optional<std::string> email = std::nullopt) {
    UsageSnapshot s;
    s.profileID = p.id;
    s.fetchedAt = in(-age);
    for (const auto& w : windows) s.windows.push_back(w.make());
    s.outcome = std::move(outcome);
    if (email) s.identity = Identity{email, std::nullopt, std::nullopt};
    return s;
}

// The candidate has a snapshot even when the window list is empty. A profile that was never polled
// is built directly with nullopt instead, as the two cases have different reasons.
Scorer::Candidate candidate(const Profile& p, const std::vector<W>& windows, FetchOutcome outcome = FetchOutcome::ok(),
                            double age = 60) {
    return Scorer::Candidate(p, snapshot(p, windows, std::move(outcome), age));
}

// Stale age is in seconds here, 30 minutes, whereas the settings give it in minutes.
Scorer scorer(double minRemaining = 0.2) {
    return Scorer(minRemaining, 1800, kNow);
}

// The only ranked entry for one candidate.
Scorer::Scored scoredAlone(const Scorer::Candidate& c, double minRemaining = 0.2) {
    // Uses EXPECT since gtest's fatal ASSERT macros work only in functions returning void. The
    // test therefore runs on after a failure, and the fallback to a default entry below keeps it
    // from indexing an empty list.
    const auto ranking = scorer(minRemaining).rank({c});
    EXPECT_TRUE(ranking.excluded.empty()) << (ranking.excluded.empty() ? "" : ranking.excluded[0].reason);
    EXPECT_EQ(ranking.ranked.size(), 1u);
    return ranking.ranked.empty() ? Scorer::Scored{} : ranking.ranked[0];
}

std::vector<std::string> ids(const std::vector<Scorer::Scored>& ranked) {
    std::vector<std::string> out;
    for (const auto& s : ranked) out.push_back(s.profileID.rawValue);
    return out;
}

// ---- Settings and tiers -------------------------------------------------------------------------

TEST(Scorer, TakesFloorAndStaleAgeFromSettings) {
    // Default settings amount to a floor of 20% and 30 minutes, which the scorer holds as 1800
    // seconds.
    const Scorer defaults(Settings{}, kNow);
    EXPECT_EQ(defaults.minRemaining(), 0.2);
    EXPECT_EQ(defaults.staleAfter(), 1800.0);
    EXPECT_EQ(defaults.now(), kNow);

    Settings s;
    s.minRemainingFraction = 0.35;
    s.staleAfterMinutes = 7;
    const Scorer custom(s, kNow);
    EXPECT_EQ(custom.minRemaining(), 0.35);
    // 7 minutes times 60.
    EXPECT_EQ(custom.staleAfter(), 420.0);
}

// Lower values are better tiers, and ranking sorts on that order first. Numbers outside 0 to 2
// give no tier rather than the nearest one.
TEST(ScorerTier, RawValuesAndOrder) {
    EXPECT_EQ(Scorer::Scored::tierFromRaw(0), Tier::aboveFloor);
    EXPECT_EQ(Scorer::Scored::tierFromRaw(1), Tier::belowFloor);
    EXPECT_EQ(Scorer::Scored::tierFromRaw(2), Tier::exhausted);
    EXPECT_EQ(Scorer::Scored::tierFromRaw(3), std::nullopt);
    EXPECT_EQ(Scorer::Scored::tierFromRaw(-1), std::nullopt);
    EXPECT_LT(Tier::aboveFloor, Tier::belowFloor);
    EXPECT_LT(Tier::belowFloor, Tier::exhausted);
}

// ---- Exclusions ---------------------------------------------------------------------------------

TEST(ScorerExclusions, FirstApplicableReasonInOrder) {
    const Account recorded("ann@example.com", std::nullopt);
    struct Case {
        std::string name;
        Scorer::Candidate candidate;
        std::string reason;
    };
    // Two profiles that are hidden and also something else: one would otherwise be reported as not
    // logged in, the other would be ranked.
    const auto hiddenPending = profile("hp", Provider::claude, ProfileState::pending, true);
    const auto hiddenActive = profile("ha", Provider::claude, ProfileState::active, true);
    // This profile and the next record the same account. What sets them apart is the e-mail in
    // their snapshots: another person's for the first, the same address in capitals for the
    // second.
    const auto drifted = profile("drift", Provider::claude, ProfileState::active, false, recorded);
    const auto sameAccount = profile("same", Provider::claude, ProfileState::active, false, recorded);
    // Several cases meet more than one condition, which pins the order of the checks: hidden, then
    // the profile's state, then a missing snapshot, then account drift, then the fetch outcome,
    // then missing windows. Swapping two checks would show up as a different sentence. The
    // unavailable case also shows that the first text given to the outcome reaches the reason and
    // the second does not.
    const Case cases[] = {
        {"hidden whatever its state", Scorer::Candidate(hiddenPending, std::nullopt), "hidden"},
        {"hidden whatever its data", candidate(hiddenActive, {week(0.1)}), "hidden"},
        {"pending", Scorer::Candidate(profile("p", Provider::claude, ProfileState::pending), std::nullopt),
         "not logged in yet"},
        {"pending with data",
         candidate(profile("p", Provider::claude, ProfileState::pending), {week(0.1)}), "not logged in yet"},
        {"removing", candidate(profile("r", Provider::claude, ProfileState::removing), {week(0.1)}),
         "being removed"},
        {"never polled", Scorer::Candidate(profile("n"), std::nullopt), "no usage data yet"},
        // The drift is checked before the outcome.
        {"drifted and unavailable",
         Scorer::Candidate(drifted, snapshot(drifted, {week(0.1)}, FetchOutcome::unavailable("timed out"), 60,
                                             "bob@example.com")),
         "signed in as bob@example.com instead; log it back in"},
        {"unavailable", candidate(profile("u"), {week(0.1)}, FetchOutcome::unavailable("timed out", "raw")),
         "usage unavailable (timed out)"},
        {"api key", candidate(profile("k"), {week(0.1)}, FetchOutcome::apiKey("ANTHROPIC_API_KEY")),
         "billing an API key (ANTHROPIC_API_KEY)"},
        {"logged out", candidate(profile("l"), {week(0.1)}, FetchOutcome::loggedOut()), "logged out"},
        // Even a stale snapshot without windows is left out for its missing windows.
        {"no windows", candidate(profile("w"), {}, FetchOutcome::ok(), 99999), "no limit windows reported"},
        // The same e-mail in other letters is no drift.
        {"same account, other case",
         Scorer::Candidate(sameAccount, snapshot(sameAccount, {}, FetchOutcome::ok(), 60, "ANN@example.com")),
         "no limit windows reported"},
    };
    for (const auto& c : cases) {
        const auto ranking = scorer().rank({c.candidate});
        EXPECT_TRUE(ranking.ranked.empty()) << c.name;
        // Fatal because the next lines read the first element. It ends the whole test, so cases
        // after a failing one are not run.
        ASSERT_EQ(ranking.excluded.size(), 1u) << c.name;
        EXPECT_EQ(ranking.excluded[0].profileID, c.candidate.profile.id) << c.name;
        EXPECT_EQ(ranking.excluded[0].reason, c.reason) << c.name;
    }
}

TEST(ScorerExclusions, AreOrderedByProfileIdAndEligibleStatusesStillRank) {
    // Two orders are at stake. Exclusions sort by the full id, so claude-zeta comes before
    // codex-beta although beta is the smaller slug. Data one second past the stale age is still
    // ranked, just in a lower tier, while a logged-out profile is excluded even though it has
    // windows.
    const auto ranking = scorer().rank({
        Scorer::Candidate(profile("zeta"), std::nullopt),
        candidate(profile("stale"), {week(0.5)}, FetchOutcome::ok(), 1801),
        Scorer::Candidate(profile("alpha"), std::nullopt),
        candidate(profile("mid"), {week(0.5)}, FetchOutcome::loggedOut()),
        Scorer::Candidate(profile("beta", Provider::codex), std::nullopt),
    });
    std::vector<std::string> excluded;
    for (const auto& e : ranking.excluded) excluded.push_back(e.profileID.rawValue);
    EXPECT_EQ(excluded, (std::vector<std::string>{"claude-alpha", "claude-mid", "claude-zeta", "codex-beta"}));
    EXPECT_EQ(ids(ranking.ranked), std::vector<std::string>{"claude-stale"});
}

// ---- Reasons, tiers and scores ------------------------------------------------------------------

TEST(ScorerReasons, TierScoreAndReasonPerSnapshot) {
    struct Case {
        std::string name;
        std::vector<W> windows;
        double age;
        double minRemaining;
        Tier tier;
        // Percent per hour, or nullopt where neither a reset time nor a duration gives a number of
        // hours to divide by.
        std::optional<double> score;
        std::string reason;
    };
    // Hours are not taken below a quarter: with half left and 10 minutes to go the score is 50 /
    // 0.25 = 200, not 300, and a reset already past gives 200 too instead of a division by zero.
    // Tier and reason are settled separately from the score, so a used-up session still shows the
    // week's 5.0. Stale data hides the other reasons but does not lift an exhausted tier. A lapsed
    // window or stale data puts a profile below the floor even with plenty left. Both limits are
    // inclusive: exactly 25% left and exactly 1800 seconds still pass.
    const Case cases[] = {
        {"half a week left, resets in 10 minutes", {week(0.5, 600)}, 60, 0.2, Tier::aboveFloor, 200.0,
         "claude-a: 50% week left, resets in 10m → 200.0%/h at risk"},
        {"half a week left, resets in 100 hours", {week(0.5, 100 * kHour)}, 60, 0.2, Tier::aboveFloor, 0.5,
         "claude-a: 50% week left, resets in 4d → 0.5%/h at risk"},
        {"the long window is scored, the session counts as headroom", {session(0.6), week(0.25, 10 * kHour)}, 60,
         0.2, Tier::aboveFloor, 7.5, "claude-a: 75% week left, resets in 10h → 7.5%/h at risk"},
        {"no long window: the longest duration", {W{"5h", 0.2, 2 * kHour, 5 * kHour}, W{"1h", 0.5, 1800, kHour}},
         60, 0.2, Tier::aboveFloor, 40.0, "claude-a: 80% 5h left, resets in 2h → 40.0%/h at risk"},
        {"duration stands in for a missing reset time", {W{"Week", 0.5, std::nullopt, 50 * kHour, Kind::longWindow}},
         60, 0.2, Tier::aboveFloor, 1.0, "claude-a: 50% week left, resets in 2d → 1.0%/h at risk"},
        {"neither reset time nor duration", {W{"Week", 0.3, std::nullopt, std::nullopt, Kind::longWindow}}, 60,
         0.2, Tier::aboveFloor, std::nullopt, "claude-a: 70% week left, reset time unknown"},
        {"only per-model windows", {W{"Opus", 0.3, kHour, kHour, Kind::model}}, 60, 0.2, Tier::aboveFloor,
         std::nullopt, "claude-a: capacity left, reset time unknown"},
        {"stale", {week(0.5, 10 * kHour)}, 1801, 0.2, Tier::belowFloor, 5.0, "claude-a: data is stale"},
        {"stale and used up", {session(1.0), week(0.5, 10 * kHour)}, 1801, 0.2, Tier::exhausted, 5.0,
         "claude-a: data is stale"},
        {"exactly the stale age is fresh", {week(0.5, 10 * kHour)}, 1800, 0.2, Tier::aboveFloor, 5.0,
         "claude-a: 50% week left, resets in 10h → 5.0%/h at risk"},
        {"a window reset since the poll", {session(0.9, -60), week(0.5, 10 * kHour)}, 60, 0.2, Tier::belowFloor,
         5.0, "claude-a: a window reset; refreshing"},
        {"session used up", {session(1.0), week(0.5, 10 * kHour)}, 60, 0.2, Tier::exhausted, 5.0,
         "claude-a: session limit used up"},
        {"used up beats the floor", {session(0.95), week(1.0, 10 * kHour)}, 60, 0.2, Tier::exhausted, 0.0,
         "claude-a: week limit used up"},
        {"a per-model window used up is no exhaustion", {W{"Opus", 1.0, kHour, kHour, Kind::model}, week(0.5, 10 * kHour)},
         60, 0.2, Tier::aboveFloor, 5.0, "claude-a: 50% week left, resets in 10h → 5.0%/h at risk"},
        {"exactly at the floor", {session(0.75), week(0.5, 10 * kHour)}, 60, 0.25, Tier::aboveFloor, 5.0,
         "claude-a: 50% week left, resets in 10h → 5.0%/h at risk"},
        {"below the floor", {session(0.76), week(0.5, 10 * kHour)}, 60, 0.25, Tier::belowFloor, 5.0,
         "claude-a: below floor (24% session left)"},
        {"the week is the tightest", {session(0.1), week(0.85, 10 * kHour)}, 60, 0.2, Tier::belowFloor, 1.5,
         "claude-a: below floor (15% week left)"},
        {"a reset just past counts as zero hours", {W{"Week", 0.5, -30, std::nullopt, Kind::longWindow}}, 60, 0.2,
         Tier::belowFloor, 200.0, "claude-a: a window reset; refreshing"},
    };
    for (const auto& c : cases) {
        const auto s = scoredAlone(candidate(profile("a"), c.windows, FetchOutcome::ok(), c.age), c.minRemaining);
        EXPECT_EQ(s.tier, c.tier) << c.name;
        // Presence is compared first, and fatally, because the check below dereferences both
        // optionals.
        ASSERT_EQ(s.score.has_value(), c.score.has_value()) << c.name;
        if (c.score) {
            EXPECT_NEAR(*s.score, *c.score, 1e-9) << c.name;
        }
        EXPECT_EQ(s.reason, c.reason) << c.name;
        EXPECT_EQ(s.profileID, ProfileID("claude-a")) << c.name;
        EXPECT_EQ(s.provider, Provider::claude) << c.name;
        EXPECT_EQ(s.group, std::nullopt) << c.name;
    }
}

TEST(ScorerReasons, ResetDurationTexts) {
    // Under an hour the text is in whole minutes, at least one, so 0.004 hours (about 14 seconds)
    // reads 1m. From one hour up it is rounded hours, 1.5 becoming 2h, and from 48 hours rounded
    // days: 60 hours are 2.5 days and read 3d.
    const std::pair<double, std::string> cases[] = {
        {0.004, "1m"}, {0.5, "30m"}, {0.99, "59m"}, {1.0, "1h"}, {1.5, "2h"},
        {47.4, "47h"}, {48, "2d"}, {60, "3d"}, {84, "4d"},
    };
    for (const auto& [hours, text] : cases) {
        const auto s = scoredAlone(candidate(profile("a"), {week(0.5, hours * kHour)}));
        EXPECT_NE(s.reason.find(" left, resets in " + text + " → "), std::string::npos) << hours << ": " << s.reason;
    }
}

TEST(ScorerReasons, RemainingShareRoundsHalvesUpAndLabelsAreLowerCased) {
    // 0.125 is exact in binary, so these are true halves: 87.5% left becomes 88%, and 87.5 / 10 =
    // 8.75 becomes 8.8. The score uses the unrounded share. The umlaut shows that lower-casing
    // goes beyond ASCII.
    const auto s = scoredAlone(candidate(profile("a"), {W{"Weekly ÄRGER", 0.125, 10 * kHour, std::nullopt, Kind::longWindow}}));
    EXPECT_EQ(s.reason, "claude-a: 88% weekly ärger left, resets in 10h → 8.8%/h at risk");
}

TEST(ScorerReasons, ShortHeadroomIsTheLeastShortWindow) {
    const auto s = scoredAlone(candidate(
        profile("a"), {session(0.3), W{"Burst", 0.6, kHour, kHour}, week(0.9), W{"Opus", 0.95, kHour, kHour, Kind::model}}));
    // Session leaves 0.7 and Burst 0.4, so 0.4 is the result. The week (0.1 left) and the
    // per-model window (0.05 left) are smaller but don't count. With no short window at all the
    // headroom is full, 1.0.
    EXPECT_NEAR(s.shortHeadroom, 0.4, 1e-12);
    EXPECT_EQ(scoredAlone(candidate(profile("a"), {week(0.9)})).shortHeadroom, 1.0);
}

// ---- Antigravity groups -------------------------------------------------------------------------

TEST(ScorerGroups, AntigravityIsScoredOnItsBestGroup) {
    const auto agy = profile("main", Provider::antigravity);
    // The group goes into the id as well, so that two windows both labelled Weekly stay distinct.
    auto windowIn = [](std::string group, std::string label, double used, double resetsIn) {
        return W(label, used, resetsIn, std::nullopt, Kind::longWindow, group, group + "/" + label);
    };
    // Gemini has 10% left and falls below the floor; Claude has 80% left over 10 hours, which
    // gives 8.0. A single entry comes back for the profile, carrying the winning group's name.
    const auto s = scoredAlone(candidate(agy, {windowIn("Gemini", "Weekly", 0.9, 10 * kHour),
                                               windowIn("Claude", "Weekly", 0.2, 10 * kHour)}));
    EXPECT_EQ(s.group, std::optional<std::string>("Claude"));
    EXPECT_EQ(s.tier, Tier::aboveFloor);
    EXPECT_EQ(s.reason, "agy-main [Claude]: 80% weekly left, resets in 10h → 8.0%/h at risk");
    EXPECT_EQ(s.provider, Provider::antigravity);

    // The better group wins even when it comes second by name; a group used up ranks last.
    const auto t = scoredAlone(candidate(agy, {windowIn("Alpha", "Weekly", 1.0, 10 * kHour),
                                               windowIn("Beta", "Weekly", 0.5, 10 * kHour)}));
    // Alpha is used up, so its tier decides before score or name is looked at.
    EXPECT_EQ(t.group, std::optional<std::string>("Beta"));

    // On a complete tie the group with the smaller name stays.
    const auto u = scoredAlone(candidate(agy, {windowIn("Zed", "Weekly", 0.5, 10 * kHour),
                                               windowIn("Ace", "Weekly", 0.5, 10 * kHour)}));
    EXPECT_EQ(u.group, std::optional<std::string>("Ace"));
    EXPECT_EQ(u.reason.rfind("agy-main [Ace]: ", 0), 0u) << u.reason;

    // The windows of other tools form one unit, named without a group.
    W fiveHours = windowIn("codex", "5h", 0.1, kHour);
    // Made short so that Weekly is the long window of the pair, as with a session and a week.
    fiveHours.kind = Kind::shortWindow;
    const auto codex = scoredAlone(candidate(profile("main", Provider::codex),
                                             {fiveHours, windowIn("codex", "Weekly", 0.9, 10 * kHour)}));
    // Although both windows carry a group, none is reported. Taken together, the 10% left in
    // Weekly pulls the profile below the floor despite the 90% left in 5h.
    EXPECT_EQ(codex.group, std::nullopt);
    EXPECT_EQ(codex.reason, "codex-main: below floor (10% weekly left)");
}

// ---- Ordering -----------------------------------------------------------------------------------

TEST(ScorerRanking, OrdersByTierScoreShortHeadroomThenId) {
    // Each profile's figures, given out of order.
    const std::vector<Scorer::Candidate> candidates = {
        candidate(profile("exhausted"), {session(1.0), week(0.1, 600)}),
        candidate(profile("unknown"), {W{"Week", 0.1, std::nullopt, std::nullopt, Kind::longWindow}}),
        candidate(profile("low"), {week(0.5, 50 * kHour)}),
        candidate(profile("tied-b"), {session(0.5), week(0.5, 10 * kHour)}),
        candidate(profile("below"), {week(0.9, 600)}),
        candidate(profile("high"), {week(0.5, 5 * kHour)}),
        candidate(profile("tied-a"), {session(0.5), week(0.5, 10 * kHour)}),
        candidate(profile("roomy"), {session(0.1), week(0.5, 10 * kHour)}),
        candidate(profile("stale"), {week(0.5, 600)}, FetchOutcome::ok(), 4000),
    };
    // Scores in the top tier are 10 for high, 5 for roomy and the tied pair, and 1 for low;
    // unknown has none and comes last there. Roomy leads the fives with 0.9 short headroom against
    // 0.5, and the id splits the pair. Stale and below share the next tier with 200 and 40.
    // Exhausted would score 360 but its tier keeps it last.
    const auto ranking = scorer().rank(candidates);
    EXPECT_EQ(ids(ranking.ranked),
              (std::vector<std::string>{"claude-high", "claude-roomy", "claude-tied-a", "claude-tied-b", "claude-low",
                                        "claude-unknown", "claude-stale", "claude-below", "claude-exhausted"}));
    EXPECT_TRUE(ranking.excluded.empty());
    ASSERT_TRUE(ranking.best());
    EXPECT_EQ(ranking.best()->profileID, ProfileID("claude-high"));

    // The order does not depend on the order given.
    std::vector<Scorer::Candidate> reversed(candidates.rbegin(), candidates.rend());
    // Compares the whole rankings, not just the ids, so reasons and scores must match as well.
    EXPECT_EQ(scorer().rank(reversed), ranking);
}

TEST(ScorerRanking, EmptyAndHashing) {
    const auto empty = scorer().rank({});
    EXPECT_TRUE(empty.ranked.empty());
    EXPECT_TRUE(empty.excluded.empty());
    EXPECT_EQ(empty.best(), std::nullopt);

    // The first two rankings are built separately from equal input, so equality has to come from
    // their contents. The third differs in the share used.
    const auto a = scorer().rank({candidate(profile("a"), {week(0.5)}), Scorer::Candidate(profile("b"), std::nullopt)});
    const auto b = scorer().rank({candidate(profile("a"), {week(0.5)}), Scorer::Candidate(profile("b"), std::nullopt)});
    const auto c = scorer().rank({candidate(profile("a"), {week(0.6)}), Scorer::Candidate(profile("b"), std::nullopt)});
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    // The set keeps two entries only if equal rankings also hash alike. If the hash took in
    // something that equality ignores, the first two could both stay.
    const std::unordered_set<Scorer::Ranking> set{a, b, c};
    EXPECT_EQ(set.size(), 2u);
}

// ---- Scoring window -----------------------------------------------------------------------------

TEST(ScorerScoringWindow, FirstLongElseLongestDuration) {
    auto w = [](std::string id, std::optional<double> duration, Kind kind = Kind::shortWindow) {
        return LimitWindow::make(id, std::nullopt, id, 0, std::nullopt, duration, kind);
    };
    // A long window wins by position, even with no duration and a much longer one after it.
    // Otherwise the greatest duration wins and the earlier window keeps a tie; a missing duration
    // ties with zero. Called directly, the function does consider per-model windows, as the last
    // case shows, whereas ranking a profile that has nothing else yields no score.
    const std::pair<std::vector<LimitWindow>, std::optional<std::string>> cases[] = {
        {{}, std::nullopt},
        {{w("s", 5 * kHour), w("l1", std::nullopt, Kind::longWindow), w("l2", 1e9, Kind::longWindow)}, "l1"},
        {{w("a", 5 * kHour), w("b", 7 * kHour), w("c", 6 * kHour)}, "b"},
        {{w("a", std::nullopt), w("b", std::nullopt)}, "a"},
        {{w("a", kHour), w("b", kHour)}, "a"},
        {{w("a", std::nullopt), w("b", 0)}, "a"},
        {{w("m", 9 * kHour, Kind::model), w("s", kHour)}, "m"},
    };
    for (const auto& [windows, expected] : cases) {
        const auto chosen = Scorer::scoringWindow(windows);
        EXPECT_EQ(chosen ? std::optional<std::string>(chosen->id) : std::nullopt, expected)
            << (expected ? *expected : "none");
    }
}

// ---- Expiring capacity --------------------------------------------------------------------------

TEST(ScorerExpiring, ResetSoonWithEnoughLeft) {
    // Both limits are inclusive: soon has exactly half left and edge resets in exactly 12 hours.
    // Late misses by one second and used by one percent. Unknown has a duration that would serve
    // for scoring, but an expiry needs a real reset time, and a reset already past no longer
    // counts.
    Settings::Notifications n;  // at least half left, within 12 hours
    const auto ranking = scorer().rank({
        candidate(profile("soon"), {week(0.5, 6 * kHour)}),
        candidate(profile("edge"), {week(0.2, 12 * kHour)}),
        candidate(profile("late"), {week(0.2, 12 * kHour + 1)}),
        candidate(profile("used"), {week(0.51, kHour)}),
        candidate(profile("unknown"), {W{"Week", 0.1, std::nullopt, 5 * kHour, Kind::longWindow}}),
        candidate(profile("past"), {week(0.1, -10)}),
    });
    std::vector<std::string> expiring;
    for (const auto& s : ranking.expiring(n, kNow)) expiring.push_back(s.profileID.rawValue);
    // Ranking order is kept: soon scores 50 / 6, about 8.3, and edge 80 / 12, about 6.7.
    EXPECT_EQ(expiring, (std::vector<std::string>{"claude-soon", "claude-edge"}));

    // With so wide a horizon late gets in, while the raised minimum drops soon at 50%. Unknown and
    // past stay out although they have 90% left, since it is their reset time that rules them out.
    n.expiringWithinHours = 1e300;  // no overflow of the instant
    n.expiringMinRemaining = 0.79;
    expiring.clear();
    for (const auto& s : ranking.expiring(n, kNow)) expiring.push_back(s.profileID.rawValue);
    EXPECT_EQ(expiring, (std::vector<std::string>{"claude-edge", "claude-late"}));
}

// ---- Pick and its failure -----------------------------------------------------------------------

TEST(ScorerPick, BestOfTheToolOnly) {
    // The codex profile scores 90 / 0.25 = 360, far above home's 10 and work's 1, so picking for
    // Claude would return it if the tool were not filtered first.
    const std::vector<Scorer::Candidate> candidates = {
        candidate(profile("best", Provider::codex), {week(0.1, 600)}),
        candidate(profile("work"), {week(0.5, 50 * kHour)}),
        candidate(profile("home"), {week(0.5, 5 * kHour)}),
    };
    EXPECT_EQ(scorer().pick(Provider::claude, candidates).profileID, ProfileID("claude-home"));
    EXPECT_EQ(scorer().pick(Provider::codex, candidates).profileID, ProfileID("codex-best"));
}

TEST(ScorerPick, NoEligibleProfileSentences) {
    try {
        scorer().pick(Provider::claude, {candidate(profile("x", Provider::codex), {week(0.1)})});
        ADD_FAILURE() << "picked a profile of another tool";
    } catch (const Scorer::NoEligibleProfile& e) {
        EXPECT_EQ(std::string(e.what()), "No eligible Claude profile for auto.");
        EXPECT_EQ(e.provider(), Provider::claude);
        // Profiles of another tool are not listed as excluded, so the message has no detail lines.
        EXPECT_TRUE(e.excluded().empty());
    }

    try {
        // Given in reverse order to show that the detail lines are sorted by id. The logged-out
        // profile has no windows either, and the outcome is the reason named.
        scorer().pick(Provider::antigravity,
                      {Scorer::Candidate(profile("zz", Provider::antigravity), std::nullopt),
                       candidate(profile("aa", Provider::antigravity), {}, FetchOutcome::loggedOut())});
        ADD_FAILURE() << "picked an excluded profile";
    } catch (const Scorer::NoEligibleProfile& e) {
        EXPECT_EQ(e.description(), "No eligible Antigravity profile for auto.\n"
                                   "  agy-aa: logged out\n"
                                   "  agy-zz: no usage data yet");
        EXPECT_EQ(e.excluded().size(), 2u);
    }

    const auto keyed = profile("key");
    // Expecting the general Error type shows that callers can catch this failure without knowing
    // the scorer's own exception.
    EXPECT_THROW(scorer().pick(Provider::claude, {candidate(keyed, {week(0.1)}, FetchOutcome::apiKey("settings.json"))}),
                 Error);
    // With no tool given, the first sentence leaves its name out. The closing advice appears here,
    // where an API key is among the reasons, and is absent from the two messages checked above,
    // which have no such entry.
    const Scorer::NoEligibleProfile noTool(std::nullopt, {{ProfileID("claude-key"), "billing an API key (settings.json)"},
                                                          {ProfileID("codex-x"), "hidden"}});
    EXPECT_EQ(std::string(noTool.what()),
              "No eligible profile for auto.\n"
              "  claude-key: billing an API key (settings.json)\n"
              "  codex-x: hidden\n"
              "Launch one by name (--profile), or move the key out of the tool's settings into your shell: "
              "Zumbrel sessions leave shell keys out.");
}

}  // namespace
}  // namespace zumbrel
