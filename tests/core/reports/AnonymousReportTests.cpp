/*
 * Builds reports from hand-made configurations, usage snapshots and weekly counters, and checks
 * the totals they are reduced to and the JSON text written from them. The tests share one build
 * helper that fixes the clock, version, platform and reason, so a report varies only with the
 * inputs a test passes. Together they settle what is counted, what is dropped without an entry,
 * and the length past which a report yields no text.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/reports/AnonymousReport.hpp"
#include "core/support/Json.hpp"

namespace zumbrel::anonymous_report_tests {
namespace {

using namespace std::chrono_literals;
using Report = AnonymousReport;

// Noon UTC on 2 March 2026. Snapshot ages are measured from here, so the stale limit can be tested
// to the minute.
const Time now = std::chrono::sys_days{std::chrono::year{2026} / 3 / 2} + 12h;

// Slugs differ within a provider because the resulting ids are the keys of the snapshot map.
Profile profile(Provider provider, std::string slug, ProfileState state = ProfileState::active, bool hidden = false) {
    return Profile::make(provider, slug, slug, ProfileHome::makeDefault(), state, hidden, now - 48h);
}

// The defaults describe a successful fetch without limit windows. The id is taken from the
// profile, so a snapshot agrees with the key it is stored under.
UsageSnapshot snapshot(const Profile& p, Time fetched, FetchOutcome outcome = FetchOutcome::ok(),
                       std::vector<LimitWindow> windows = {}) {
    UsageSnapshot s;
    s.profileID = p.id;
    s.fetchedAt = fetched;
    s.outcome = std::move(outcome);
    s.windows = std::move(windows);
    return s;
}

// The pair of flags is the command-line state, which the report shows as linked and not on the
// path.
Report build(const ZumbrelConfig& config, const std::map<ProfileID, UsageSnapshot>& snapshots = {},
             const WeekCounters::Counts& counts = {}) {
    return Report::build(config, snapshots, {true, false}, counts, "0.6.19", 6, "x86_64", Report::Reason::update, now);
}

TEST(AnonymousReport, EmptyConfiguration) {
    const Json j = json::parse(*build(ZumbrelConfig{}).json());
    // Comparing parsed values leaves key order and spacing out of it. Every provider is present in
    // accounts, with zeros, whereas status and the maps under week start empty and gain a key only
    // for something counted.
    EXPECT_EQ(j, json::parse(R"({
      "accounts": {"antigravity": {"active": 0, "hidden": 0, "pending": 0},
                   "claude": {"active": 0, "hidden": 0, "pending": 0},
                   "codex": {"active": 0, "hidden": 0, "pending": 0}},
      "app": "0.6.19", "arch": "x86_64",
      "cli": {"linked": true, "onPath": false},
      "macos": 6,
      "projects": {"mapped": 0, "total": 0},
      "reason": "update", "schema": 1,
      "settings": {"menuBar": "iconOnly", "notify": {"expiring": true, "nearLimit": true, "reset": true},
                   "pollMinutes": 5, "statusLineTip": true, "terminal": "automatic"},
      "status": {},
      "week": {"chosenBy": {}, "launches": {}, "logins": {}, "resumePicker": 0, "switch": 0,
               "toolNotFound": {}, "uninstallStopped": 0}
    })"));
}

TEST(AnonymousReport, AccountsAndTheirStatuses) {
    const auto fresh = profile(Provider::claude, "fresh");
    const auto old = profile(Provider::claude, "old");
    const auto edge = profile(Provider::claude, "edge");
    const auto past = profile(Provider::claude, "past");
    const auto modelOnly = profile(Provider::claude, "model");
    const auto hiddenPending = profile(Provider::claude, "hp", ProfileState::pending, true);
    const auto pending = profile(Provider::codex, "p", ProfileState::pending);
    const auto removing = profile(Provider::codex, "gone", ProfileState::removing);
    const auto loggedOut = profile(Provider::codex, "out");
    const auto noSnapshot = profile(Provider::codex, "none");
    const auto key = profile(Provider::antigravity, "key");
    const auto down = profile(Provider::antigravity, "down");
    ZumbrelConfig config;
    config.profiles = {fresh, old, edge, past, modelOnly, hiddenPending, pending, removing, loggedOut, noSnapshot,
                       key, down};
    // The reset time is now itself, so the window has just run out. For a long window this makes a
    // one-minute-old snapshot stale; for a model window it doesn't.
    const auto window = [](LimitWindow::Kind kind) {
        return LimitWindow::make("w", std::nullopt, "W", 0.5, now, std::nullopt, kind);
    };
    // A snapshot 30 minutes old still counts as ok and one of 31 minutes is stale. The pending and
    // the hidden profile have fresh snapshots too, which shows that they are left out for their
    // state and not for lack of data.
    const std::map<ProfileID, UsageSnapshot> snapshots = {
        {fresh.id, snapshot(fresh, now - 1min)},
        {old.id, snapshot(old, now - 31min)},
        {edge.id, snapshot(edge, now - 30min)},
        {past.id, snapshot(past, now - 1min, FetchOutcome::ok(), {window(LimitWindow::Kind::longWindow)})},
        {modelOnly.id, snapshot(modelOnly, now - 1min, FetchOutcome::ok(), {window(LimitWindow::Kind::model)})},
        {hiddenPending.id, snapshot(hiddenPending, now)},
        {pending.id, snapshot(pending, now)},
        {removing.id, snapshot(removing, now)},
        {loggedOut.id, snapshot(loggedOut, now, FetchOutcome::loggedOut())},
        {key.id, snapshot(key, now, FetchOutcome::apiKey("env"))},
        {down.id, snapshot(down, now, FetchOutcome::unavailable("x"))},
    };
    const Report r = build(config, snapshots);
    // The numbers are active, pending and hidden. The profile that is both hidden and pending
    // counts once, as hidden. For codex, the one being removed still counts as active, which makes
    // 3 with out and none.
    EXPECT_EQ(r.accounts.at("claude"), (Report::Accounts{5, 0, 1}));
    EXPECT_EQ(r.accounts.at("codex"), (Report::Accounts{3, 1, 0}));
    EXPECT_EQ(r.accounts.at("antigravity"), (Report::Accounts{2, 0, 0}));
    using Tally = std::map<std::string, std::int64_t>;
    // Here fresh, edge and model are ok, while old and past are stale. For codex, gone gives ok
    // and out gives loggedOut; none has no snapshot and adds nothing, so a tally can be smaller
    // than the active count.
    EXPECT_EQ(r.status.at("claude"), (Tally{{"ok", 3}, {"stale", 2}}));
    EXPECT_EQ(r.status.at("codex"), (Tally{{"loggedOut", 1}, {"ok", 1}}));
    EXPECT_EQ(r.status.at("antigravity"), (Tally{{"apiKey", 1}, {"unavailable", 1}}));

    // With just a pending profile the provider gets no status key at all. The map still holds the
    // other profiles' snapshots, and those are ignored because the configuration doesn't list
    // them.
    ZumbrelConfig onlyPending;
    onlyPending.profiles = {pending};
    EXPECT_TRUE(build(onlyPending, snapshots).status.empty());
}

TEST(AnonymousReport, ProjectsSettingsAndTheWeek) {
    ZumbrelConfig config;
    Project autoOnly;
    autoOnly.path = "/home/ann/a";
    autoOnly.mapping = {{Provider::claude, Mapping::makeAuto()}};
    Project twice;
    twice.path = "/home/ann/b";
    twice.mapping = {{Provider::claude, Mapping::makeProfile(ProfileID("claude-x"))},
                     {Provider::codex, Mapping::makeProfile(ProfileID("codex-y"))}};
    // Three projects, one of them mapped: auto alone doesn't count, two mapped providers in one
    // project count once, and a project without a mapping adds only to the total.
    config.projects = {autoOnly, twice, Project{}};
    config.settings.menuBarMode = Settings::MenuBarMode::meter;
    config.settings.terminal = TerminalPreference::ghostty;
    config.settings.pollIntervalMinutes = 15;
    config.settings.notifications.expiringEnabled = false;
    config.settings.statusLineTip = false;
    // Names the report doesn't know, such as chosen.whatever, launch.agy and mystery, must not
    // reach it, and known counters at 0 must leave no entry.
    const WeekCounters::Counts counts = {
        {"launch.claude", 4},       {"launch.codex", 0},         {"chosen.auto", 3},
        {"chosen.whatever", 2},     {"chosen.fallback", 1},      {"resumePicker", 2},
        {"switch", 5},              {"login.started.claude", 2}, {"login.failed.antigravity", 1},
        {"login.started.codex", 0}, {"toolNotFound.codex", 7},   {"uninstallStopped", 1},
        {"launch.agy", 9},          {"mystery", 3},
    };
    const Report r = build(config, {}, counts);
    EXPECT_EQ(r.projects, (Report::Projects{3, 1}));
    // The middle notification flag is the expiring one, switched off above.
    EXPECT_EQ(r.settings, (Report::SettingsChoices{"meter", "ghostty", 15, {true, false, true}, false}));
    using Counts = std::map<std::string, std::int64_t>;
    EXPECT_EQ(r.week.launches, (Counts{{"claude", 4}}));
    EXPECT_EQ(r.week.chosenBy, (Counts{{"auto", 3}, {"fallback", 1}}));
    EXPECT_EQ(r.week.resumePicker, 2);
    EXPECT_EQ(r.week.switchCount, 5);
    // Each pair is started, then failed. Separate counters are merged by provider, so antigravity
    // can show a failure without a start, and codex, whose one login counter is 0, is absent.
    EXPECT_EQ(r.week.logins, (std::map<std::string, Report::Logins>{{"antigravity", {0, 1}}, {"claude", {2, 0}}}));
    EXPECT_EQ(r.week.toolNotFound, (Counts{{"codex", 7}}));
    EXPECT_EQ(r.week.uninstallStopped, 1);
    const Json j = json::parse(*r.json());
    // The JSON key is a C++ keyword and can't name a member, hence switchCount in the struct.
    EXPECT_EQ(j["week"]["switch"], 5);
    EXPECT_EQ(j["settings"]["menuBar"], "meter");
}

TEST(AnonymousReport, EncodingIsCappedAt4096Bytes) {
    Report r = build(ZumbrelConfig{});
    // An x needs no escaping and takes one byte, so the padding lands exactly on the cap: a base
    // of 700 bytes would get 4096 - 700 = 3396 of them.
    const std::size_t base = r.json()->size();
    // Lengthen the version text until the encoding is exactly at and one past the cap.
    r.app += std::string(Report::maxBytes - base, 'x');
    // Stops the test before the next line dereferences an empty optional.
    ASSERT_TRUE(r.json());
    EXPECT_EQ(r.json()->size(), Report::maxBytes);
    // One byte too many gives no text at all; a shortened one would not be valid JSON.
    r.app += "x";
    EXPECT_EQ(r.json(), std::nullopt);
    // The same report gives the same text.
    EXPECT_EQ(build(ZumbrelConfig{}).json(), build(ZumbrelConfig{}).json());
}

}  // namespace
}  // namespace zumbrel::anonymous_report_tests
