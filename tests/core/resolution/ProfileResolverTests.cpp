/*
 * Checks how a launch gets its profile, whether from an explicit name, a project's mapping, the
 * fallback or automatic ranking, and how project rules, account drift and force change or refuse
 * that choice. The fixture writes a configuration and usage snapshots into a temporary home. Its
 * resolve helper reads both back from disk on each call, so whatever a test configures or stores
 * takes effect at the next one. The clock is a constant, which keeps snapshot ages and the ranking
 * stable. The last tests work without the fixture and compare error texts, error equality and the
 * counter category directly.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/model/Profile.hpp"
#include "core/model/Project.hpp"
#include "core/model/Usage.hpp"
#include "core/platform/RealUser.hpp"
#include "core/store/IdentityLedger.hpp"
#include "core/projects/LaunchFolders.hpp"
#include "core/projects/ProjectRef.hpp"
#include "core/resolution/ChosenFromResolution.hpp"
#include "core/resolution/IdentityState.hpp"
#include "core/resolution/ProfileResolver.hpp"
#include "core/resolution/ResolutionError.hpp"
#include "core/scoring/Scorer.hpp"
#include "core/store/ConfigStore.hpp"
#include "core/store/PathMatcher.hpp"
#include "core/store/StateStore.hpp"
#include "core/store/WeekCounters.hpp"
#include "core/store/ZumbrelPaths.hpp"
#include "core/support/Shell.hpp"
#include "support/TempDir.hpp"

namespace zumbrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using testing::TempDir;
using testing::writeFile;
using Resolution = ProfileResolver::Resolution;
using Source = Resolution::Source;
using Case = ResolutionError::Case;
using Chosen = WeekCounters::Chosen;

// 2025-03-01T12:00:00Z.
const Time kNow = Time(sys_days(year{2025} / March / 1) + hours(12));
// Shared by the profiles and by the identity records made for them, so a record and its profile
// agree on when the profile was created.
const Time kCreated = kNow - days(30);

// The account's email is derived from the slug, so a record or snapshot naming any other address
// means the profile has drifted.
Profile profile(Provider provider, const char* slug, bool hidden = false,
                ProfileState state = ProfileState::active) {
    Profile p = Profile::make(provider, slug, slug, ProfileHome::makeDefault(), state, hidden, kCreated);
    p.account = Account(std::string(slug) + "@example.com", std::nullopt);
    return p;
}

// A fresh snapshot with a session window at 10% and a week window at `weekUsed`: the less of the
// week is used, the better the account ranks; from 0.8 it is below the floor.
UsageSnapshot snapshot(const char* id, double weekUsed, std::string weekLabel = "Week") {
    UsageSnapshot s;
    s.profileID = ProfileID(id);
    s.fetchedAt = kNow - minutes(1);
    s.outcome = FetchOutcome::ok();
    // Both windows reset after kNow, so neither has run out. Their lengths are in seconds: 5 hours
    // is 18000 and 168 hours is 604800.
    s.windows = {
        LimitWindow::make("session", std::nullopt, "Session", 0.1, kNow + hours(3), 5 * 3600.0,
                          LimitWindow::Kind::shortWindow),
        LimitWindow::make("week", std::nullopt, std::move(weekLabel), weekUsed, kNow + hours(100), 168 * 3600.0,
                          LimitWindow::Kind::longWindow),
    };
    return s;
}

// A record saying the profile, created at kCreated, is now signed into another account.
IdentityState driftedRecord(const char* id, const char* email) {
    IdentityRecord record{kCreated, Account(email, std::nullopt), kNow - hours(1), {IdentityRecord::Field::email}};
    return IdentityState::loaded({{ProfileID(id), record}});
}

// Keeps the given order, so comparing the result also checks the order in which projects are
// cited.
std::vector<std::string> refPaths(const std::vector<ProjectRef>& refs) {
    std::vector<std::string> out;
    for (const auto& r : refs) out.push_back(r.path);
    return out;
}

// The ResolutionError that `body` throws; fails the test when it throws nothing.
std::optional<ResolutionError> errorOf(const std::function<void()>& body) {
    // Any other exception type passes through to the caller. The failure added below doesn't end
    // the test, which is why callers assert on the optional before they dereference it.
    try {
        body();
    } catch (const ResolutionError& error) {
        return error;
    }
    ADD_FAILURE() << "no ResolutionError";
    return std::nullopt;
}

// A temporary home with a configuration and stored snapshots, read back the way the app reads them.
// Folders (canonical): w, w/app, w/app/src, w/x and plain (in no project).
//
// Profiles: claude-a (week 30% used), claude-b (10%, the best), claude-h (hidden, unused),
// claude-p (pending), codex-c.
class ProfileResolverTest : public ::testing::Test {
protected:
    // Order matters: user and paths are initialised from temp, and because members are destroyed
    // in reverse, the folder is still there when they go.
    TempDir temp;
    RealUser user{temp / "home", "/bin/sh", "tester"};
    ZumbrelPaths paths{temp / "zumbrel", user};
    std::string w, app, src, x, plain;

    void SetUp() override {
        // Missing parents are created too, so w/app/src also provides w and w/app.
        for (const char* sub : {"home", "w/app/src", "w/x", "plain"}) fs::create_directories(temp / sub);
        paths.prepare();
        // The resolver's answers are compared with these strings, so they have to be in normalised
        // form even when the temporary folder is reached through a link. The subfolders are plain
        // directories made above, so appending their names keeps the paths canonical.
        w = PathMatcher::normalize((temp / "w").string(), user);
        app = w + "/app";
        src = app + "/src";
        x = w + "/x";
        plain = PathMatcher::normalize((temp / "plain").string(), user);
        configure([](ZumbrelConfig& c) {
            c.profiles = {profile(Provider::claude, "a"), profile(Provider::claude, "b"),
                          profile(Provider::claude, "h", true),
                          profile(Provider::claude, "p", false, ProfileState::pending),
                          profile(Provider::codex, "c")};
        });
        // At 0% used, claude-h would beat claude-b if hidden profiles were ranked, so a wrong
        // inclusion shows up in the result. The pending claude-p gets no snapshot.
        for (const auto& s : {snapshot("claude-a", 0.3), snapshot("claude-b", 0.1), snapshot("claude-h", 0.0),
                              snapshot("codex-c", 0.5)})
            store(s);
    }

    // Changes the configuration already stored, so successive calls add up. A test that wants a
    // fresh project list has to clear it itself.
    void configure(const std::function<void(ZumbrelConfig&)>& body) { ConfigStore(paths).update(body); }

    // The reference points into the project list. Finish with it before adding another project,
    // which may move the elements.
    Project& addProject(ZumbrelConfig& c, const std::string& path) {
        Project p;
        p.path = path;
        c.projects.push_back(p);
        return c.projects.back();
    }

    // There is one snapshot for each profile id, so storing again replaces the earlier one.
    void store(const UsageSnapshot& s) {
        StateStore(paths).snapshots().update([&](auto& all) { all[s.profileID] = s; });
    }

    void clearSnapshots() {
        StateStore(paths).snapshots().update([](auto& all) { all.clear(); });
    }

    ProfileResolver resolver() const {
        return ProfileResolver(ConfigStore(paths).load(), StateStore(paths).snapshots().read(), kNow, user);
    }

    // The first folder is the one the tool runs in; an optional second is where the launch began.
    // The defaults describe an ordinary launch: no name, no force, and a ledger that was read but
    // holds no records.
    Resolution resolve(const LaunchFolders& folders, std::optional<std::string> named = std::nullopt,
                       bool force = false, const IdentityState& identities = IdentityState::loaded(),
                       Provider provider = Provider::claude) const {
        return resolver().resolve(provider, folders, named, force, identities);
    }

    // Dereferences the lookup without a check, so the path must belong to a configured project by
    // the time this is called. Expected errors built from it carry the same path and name as the
    // stored project.
    ProjectRef ref(const std::string& path) const { return ProjectRef(*resolver().project(path)); }
};

TEST_F(ProfileResolverTest, AutoWithoutProjectOrFallback) {
    const Resolution r = resolve({plain});
    // With 10% of its week used, claude-b ranks above claude-a with 30%. The whole profile is
    // compared, not just its id.
    EXPECT_EQ(r.profile, *ConfigStore(paths).load().profile(ProfileID("claude-b")));
    // The source tells where the choice was looked up and not how it was made. With no project and
    // no fallback configured it is still the fallback, and viaAuto records that ranking decided.
    EXPECT_EQ(r.source, Source::fallback());
    EXPECT_TRUE(r.viaAuto);
    // Ranking the winner alone gives the expected reason, so the test needn't repeat the scorer's
    // wording.
    const auto best = Scorer(Settings{}, kNow).rank({{r.profile, snapshot("claude-b", 0.1)}}).best();
    EXPECT_EQ(r.reason, best->reason);
    EXPECT_TRUE(r.warnings.empty());
    EXPECT_FALSE(r.forced);
    EXPECT_TRUE(r.overridden.empty());
    EXPECT_EQ(chosenFromResolution(r), Chosen::auto_);

    // Candidates are limited to the requested tool: codex-c wins at 50% used although two Claude
    // accounts have more room.
    const Resolution codex = resolve({plain}, std::nullopt, false, IdentityState::loaded(), Provider::codex);
    EXPECT_EQ(codex.profile.id.rawValue, "codex-c");
}

TEST_F(ProfileResolverTest, WhereTheChoiceComesFrom) {
    // The fallback and w both map Claude to claude-a, while ranking would pick claude-b. The
    // profile that comes back therefore shows which way was taken.
    configure([&](ZumbrelConfig& c) {
        c.settings.fallback[Provider::claude] = Mapping::makeProfile(ProfileID("claude-a"));
        addProject(c, w).mapping[Provider::claude] = Mapping::makeProfile(ProfileID("claude-a"));
        addProject(c, app).mapping[Provider::codex] = Mapping::makeProfile(ProfileID("codex-c"));
    });
    // Hides the namespace-level alias of the same name inside this test.
    struct Case {
        const char* what;
        LaunchFolders folders;
        std::optional<std::string> named;
        std::string profile;
        Source source;
        bool viaAuto;
        Chosen chosen;
    };
    // Hiding a profile keeps it out of the automatic choice, but it can still be launched by name.
    const Case cases[] = {
        {"fallback mapping outside projects", {plain}, {}, "claude-a", Source::fallback(), false, Chosen::fallback},
        {"project mapping", {x}, {}, "claude-a", Source::project(w), false, Chosen::project},
        // app has no Claude mapping: auto, and neither the enclosing w nor the fallback is asked.
        {"innermost project without mapping", {src}, {}, "claude-b", Source::project(app), true, Chosen::auto_},
        {"explicit", {src}, "claude-a", "claude-a", Source::flag(), false, Chosen::explicit_},
        {"explicit hidden profile", {plain}, "claude-h", "claude-h", Source::flag(), false, Chosen::explicit_},
        // Only the effective folder decides the mapping; the origin's project adds rules only.
        {"origin does not map", {src, x}, {}, "claude-b", Source::project(app), true, Chosen::auto_},
    };
    for (const auto& c : cases) {
        const Resolution r = resolve(c.folders, c.named);
        EXPECT_EQ(r.profile.id.rawValue, c.profile) << c.what;
        EXPECT_EQ(r.source, c.source) << c.what;
        EXPECT_EQ(r.viaAuto, c.viaAuto) << c.what;
        // A reason comes from ranking, so a named or mapped choice carries none.
        EXPECT_EQ(r.reason.has_value(), c.viaAuto) << c.what;
        EXPECT_TRUE(r.warnings.empty()) << c.what;
        EXPECT_FALSE(r.forced) << c.what;
        EXPECT_EQ(chosenFromResolution(r), c.chosen) << c.what;
    }
}

TEST_F(ProfileResolverTest, UnusableMappedProfileWarnsAndFallsBackToAuto) {
    // In turn: hidden, pending, belonging to another tool, and not configured at all. One warning
    // text covers all four.
    for (const char* mapped : {"claude-h", "claude-p", "codex-c", "claude-gone"}) {
        configure([&](ZumbrelConfig& c) {
            // Removes the project of the previous round, so app has a single mapping at a time.
            c.projects.clear();
            addProject(c, app).mapping[Provider::claude] = Mapping::makeProfile(ProfileID(mapped));
        });
        const Resolution r = resolve({src});
        EXPECT_EQ(r.profile.id.rawValue, "claude-b") << mapped;
        EXPECT_TRUE(r.viaAuto) << mapped;
        // The project stays the source although its mapping couldn't be used, because it is still
        // the place where the choice was looked up.
        EXPECT_EQ(r.source, Source::project(app)) << mapped;
        EXPECT_EQ(r.warnings, std::vector<std::string>{std::string(mapped) +
                                                       " is no longer available (removed, hidden or not logged in); "
                                                       "using auto."})
            << mapped;
    }
}

TEST_F(ProfileResolverTest, MappedProfileLeftOutByTheListUnlessForced) {
    // Mapping and list contradict each other: claude-a is mapped but only claude-b is listed.
    // Normally the list wins and the result carries a warning.
    configure([&](ZumbrelConfig& c) {
        Project& p = addProject(c, app);
        p.mapping[Provider::claude] = Mapping::makeProfile(ProfileID("claude-a"));
        p.rules[Provider::claude] = Rule::only({ProfileID("claude-b")});
    });
    const Resolution plainRun = resolve({src});
    EXPECT_EQ(plainRun.profile.id.rawValue, "claude-b");
    EXPECT_TRUE(plainRun.viaAuto);
    EXPECT_EQ(plainRun.warnings,
              std::vector<std::string>{"claude-a isn't allowed here; using auto among the allowed accounts."});
    EXPECT_FALSE(plainRun.forced);

    // With force the mapping wins instead. Nothing is warned about, but the result names the
    // project whose list was set aside.
    const Resolution forced = resolve({src}, std::nullopt, true);
    EXPECT_EQ(forced.profile.id.rawValue, "claude-a");
    EXPECT_FALSE(forced.viaAuto);
    EXPECT_EQ(forced.source, Source::project(app));
    EXPECT_TRUE(forced.warnings.empty());
    EXPECT_TRUE(forced.forced);
    EXPECT_EQ(refPaths(forced.overridden), std::vector<std::string>{app});
}

TEST_F(ProfileResolverTest, ToolOffRefusesAutoButNotANamedProfile) {
    configure([&](ZumbrelConfig& c) { addProject(c, app).rules[Provider::claude] = Rule::off(); });

    // Without a name it is the tool that is refused; with one, as below, it is the profile. Both
    // errors cite the same project.
    auto error = errorOf([&] { resolve({src}); });
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, ResolutionError::toolOff(Provider::claude, {ref(app)}));

    error = errorOf([&] { resolve({src}, "claude-a"); });
    ASSERT_TRUE(error);
    // The last argument says whether force would get past the refusal. Here the rule is the only
    // obstacle, so it would.
    EXPECT_EQ(*error, ResolutionError::notAllowed(ProfileID("claude-a"), Provider::claude, {ref(app)}, true));

    const Resolution named = resolve({src}, "claude-a", true);
    EXPECT_EQ(named.source, Source::flag());
    EXPECT_TRUE(named.forced);
    EXPECT_EQ(refPaths(named.overridden), std::vector<std::string>{app});

    // Force makes auto rank the tool's accounts as if the rule weren't there, so claude-b wins.
    // The overridden list is the record of the ignored rule, and no warning is added.
    const Resolution automatic = resolve({src}, std::nullopt, true);
    EXPECT_EQ(automatic.profile.id.rawValue, "claude-b");
    EXPECT_TRUE(automatic.viaAuto);
    EXPECT_TRUE(automatic.forced);
    EXPECT_EQ(refPaths(automatic.overridden), std::vector<std::string>{app});
    EXPECT_EQ(automatic.warnings, std::vector<std::string>{});
}

TEST_F(ProfileResolverTest, OriginFolderAddsItsProjectsRulesFirst) {
    configure([&](ZumbrelConfig& c) {
        addProject(c, w).rules[Provider::claude] = Rule::off();
        addProject(c, app).rules[Provider::claude] = Rule::only({ProfileID("claude-a")});
    });
    // In w/app/src alone only app applies; begun in w/x, w's `off` applies too and is cited.
    EXPECT_EQ(resolve({src}).profile.id.rawValue, "claude-a");
    auto error = errorOf([&] { resolve({src, x}); });
    ASSERT_TRUE(error);
    // Both rules apply at once, and a tool switched off outweighs a list. Only w is cited, since
    // changing the list of app would not help.
    EXPECT_EQ(*error, ResolutionError::toolOff(Provider::claude, {ref(w)}));

    // A named profile's blockers come in the same order: the origin's project first.
    error = errorOf([&] { resolve({src, x}, "claude-b"); });
    ASSERT_TRUE(error);
    // The origin x lies in w and the effective folder src in app. Each blocks claude-b for its own
    // reason: w is off, and app lists only claude-a.
    EXPECT_EQ(refPaths(error->blockers()), (std::vector<std::string>{w, app}));
    // Compares the first line only, because the commands after it contain temporary paths. If
    // there were no newline, find would return npos and substr would keep the whole text.
    EXPECT_EQ(error->description().substr(0, error->description().find('\n')),
              "claude-b isn't allowed in w and app. Use `--force` to launch it anyway, or change the list:");

    // The overridden projects come in the same order as the blockers of the refusal.
    const Resolution forced = resolve({src, x}, "claude-b", true);
    EXPECT_EQ(refPaths(forced.overridden), (std::vector<std::string>{w, app}));
}

TEST_F(ProfileResolverTest, ExplicitChecksInTheirOrder) {
    configure([&](ZumbrelConfig& c) { addProject(c, app).rules[Provider::claude] = Rule::only({ProfileID("claude-a")}); });
    struct Case {
        std::string named;
        ResolutionError expected;
    };
    // The checks run in the order existence, tool, readiness, list. Like claude-p, codex-c is also
    // missing from the list, so wrongTool has to be decided before notAllowed.
    const Case cases[] = {
        {"claude-nope", ResolutionError::unknownProfile("claude-nope")},
        {"Claude-A", ResolutionError::unknownProfile("Claude-A")},  // used exactly as given
        {"codex-c", ResolutionError::wrongTool(ProfileID("codex-c"), Provider::claude)},
        // Pending and also not allowed: not ready comes first.
        {"claude-p", ResolutionError::notReady(ProfileID("claude-p"), ProfileState::pending)},
        {"claude-b", ResolutionError::notAllowed(ProfileID("claude-b"), Provider::claude, {ref(app)}, true)},
    };
    for (const auto& c : cases) {
        auto error = errorOf([&] { resolve({src}, c.named); });
        ASSERT_TRUE(error) << c.named;
        EXPECT_EQ(*error, c.expected) << c.named << ": " << error->what();
    }
}

TEST_F(ProfileResolverTest, DriftedAccountsStayOutEvenWithForce) {
    configure([&](ZumbrelConfig& c) {
        addProject(c, app).rules[Provider::claude] = Rule::only({ProfileID("claude-a"), ProfileID("claude-b")});
    });
    // Both accounts are listed and claude-b would rank first, so getting claude-a below shows that
    // the drift took claude-b out.
    const IdentityState identities = driftedRecord("claude-b", "other@example.com");

    // Force sets aside a project's rules, but an account signed into the wrong place is no rule,
    // so both rounds must end the same way.
    for (bool force : {false, true}) {
        const Resolution r = resolve({src}, std::nullopt, force, identities);
        EXPECT_EQ(r.profile.id.rawValue, "claude-a") << force;
        auto error = errorOf([&] { resolve({src}, "claude-b", force, identities); });
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, ResolutionError::drifted(ProfileID("claude-b"), Account("other@example.com", std::nullopt),
                                                   {ref(app)}));
    }
    // Outside the list the drift is not asked about at all.
    EXPECT_EQ(resolve({plain}, "claude-b", false, identities).profile.id.rawValue, "claude-b");

    // Drifted and not listed: refused as not allowed, and `--force` would not help.
    configure([&](ZumbrelConfig& c) { c.projects[0].rules[Provider::claude] = Rule::only({ProfileID("claude-a")}); });
    // Two refusals apply and the list is reported first. The final false records that drift would
    // still stop a forced launch, so the message must not suggest one.
    auto error = errorOf([&] { resolve({src}, "claude-b", false, identities); });
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, ResolutionError::notAllowed(ProfileID("claude-b"), Provider::claude, {ref(app)}, false));

    // A mapped profile that drifted becomes a warning.
    configure([&](ZumbrelConfig& c) {
        c.projects[0].rules[Provider::claude] = Rule::only({ProfileID("claude-a"), ProfileID("claude-b")});
        c.projects[0].mapping[Provider::claude] = Mapping::makeProfile(ProfileID("claude-b"));
    });
    // Drift shares its warning with removed and hidden profiles. Auto then leaves claude-b out as
    // well, which makes claude-a at 30% the best one left.
    const Resolution mapped = resolve({src}, std::nullopt, false, identities);
    EXPECT_EQ(mapped.profile.id.rawValue, "claude-a");
    EXPECT_EQ(mapped.warnings, std::vector<std::string>{"claude-b is no longer available (removed, hidden or not "
                                                        "logged in); using auto."});
}

TEST_F(ProfileResolverTest, UnreadableIdentitiesMatterOnlyWhereAccountsAreListed) {
    const IdentityState broken = IdentityState::unreadable("disk on fire");
    configure([&](ZumbrelConfig& c) {
        addProject(c, w).rules[Provider::claude] = Rule::off();
        addProject(c, app).rules[Provider::claude] = Rule::only({ProfileID("claude-a")});
    });
    // No project covers this folder, so the unreadable ledger has no bearing on the choice and the
    // usual winner comes back.
    EXPECT_EQ(resolve({plain}, std::nullopt, false, broken).profile.id.rawValue, "claude-b");
    EXPECT_EQ(resolve({plain}, "claude-a", false, broken).profile.id.rawValue, "claude-a");
    EXPECT_EQ(resolve({x}, "claude-a", true, broken).profile.id.rawValue, "claude-a");  // `off` lists nobody

    const auto expected = ResolutionError::identityUnreadable("disk on fire");
    // Ranking and naming must both fail here. Without the ledger, drift can't be ruled out, and
    // going ahead could let an account through that the list is meant to keep out.
    for (const auto& named : {std::optional<std::string>(), std::optional<std::string>("claude-a")}) {
        auto error = errorOf([&] { resolve({src}, named, false, broken); });
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, expected);
        // Unreadable data has its own kind, apart from a wrong argument and from having no usable
        // account.
        EXPECT_EQ(error->kind(), ResolutionError::Kind::state);
    }
    EXPECT_STREQ(expected.what(), "Couldn't read which account each profile is signed into (disk on fire), and a "
                                  "project limits the accounts here.");
}

TEST_F(ProfileResolverTest, IdentityStateReadsTheLedger) {
    // The fixture hasn't written a ledger yet. A missing file reads as loaded without records and
    // not as a failure, so a new installation can resolve.
    EXPECT_EQ(IdentityState::read(paths), IdentityState::loaded());
    writeFile(paths.stateFile("identities.json"), "{ not json");
    const IdentityState broken = IdentityState::read(paths);
    // Asserted first, because std::get throws when the state holds records. The text is only
    // required to be non-empty, since its wording isn't what this test is about.
    ASSERT_FALSE(broken.records());
    EXPECT_FALSE(std::get<IdentityState::Unreadable>(broken.value).text.empty());
}

TEST_F(ProfileResolverTest, LowOrStaleWarnings) {
    // These replace the fixture's snapshots. At 0.9 used, each is past the 0.8 floor, yet auto
    // still picks a profile and just warns.
    for (const char* id : {"claude-a", "claude-b", "claude-h"}) store(snapshot(id, 0.9));
    EXPECT_EQ(resolve({plain}).warnings, std::vector<std::string>{"Every Claude profile is low or stale."});

    configure([&](ZumbrelConfig& c) {
        Project& p = addProject(c, app);
        p.rules[Provider::claude] = Rule::only({ProfileID("claude-a"), ProfileID("claude-b")});
        // The mapped profile is hidden as well as unlisted. The expected warning speaks of the
        // list, so that check comes before the one for availability.
        p.mapping[Provider::claude] = Mapping::makeProfile(ProfileID("claude-h"));
    });
    const Resolution r = resolve({src});
    EXPECT_TRUE(r.viaAuto);
    // Warnings keep the order of the steps: first why the mapping was dropped, then what ranking
    // among the listed accounts found.
    EXPECT_EQ(r.warnings, (std::vector<std::string>{
                              "claude-h isn't allowed here; using auto among the allowed accounts.",
                              "Every allowed Claude profile is low or stale.",
                          }));
    // Forced, the list no longer counts, but claude-h is still hidden and can't be used through a
    // mapping, so auto runs over every account and the sentence loses the word allowed. Only the
    // last warning is compared, as one about the mapping can come before it.
    EXPECT_EQ(resolve({src}, std::nullopt, true).warnings.back(), "Every Claude profile is low or stale.");

    // Stale data also counts, even for an account with room left.
    UsageSnapshot old = snapshot("codex-c", 0.0);
    // Two hours old, where the helper's snapshots are one minute old. With 0% of the week used,
    // age alone must cause the warning.
    old.fetchedAt = kNow - hours(2);
    store(old);
    EXPECT_EQ(resolve({plain}, std::nullopt, false, IdentityState::loaded(), Provider::codex).warnings,
              std::vector<std::string>{"Every Codex profile is low or stale."});
}

TEST_F(ProfileResolverTest, NothingRankedFailsWithTheSortedExclusions) {
    // Only claude-a and claude-b lose their standing here. The reasons for claude-h and claude-p
    // come from their state, which takes precedence over missing usage data.
    clearSnapshots();
    // Without a list to blame, the scorer's own exception reaches the caller, and errorOf would
    // not catch it.
    try {
        resolve({plain});
        ADD_FAILURE() << "nothing thrown";
    } catch (const Scorer::NoEligibleProfile& error) {
        EXPECT_EQ(error.excluded(), (std::vector<Scorer::Exclusion>{
                                        {ProfileID("claude-a"), "no usage data yet"},
                                        {ProfileID("claude-b"), "no usage data yet"},
                                        {ProfileID("claude-h"), "hidden"},
                                        {ProfileID("claude-p"), "not logged in yet"},
                                    }));
    }

    configure([&](ZumbrelConfig& c) {
        // Listed with claude-b first on purpose: the message names claude-a first, so the
        // exclusions are sorted by id and don't follow the rule.
        addProject(c, app).rules[Provider::claude] = Rule::only({ProfileID("claude-b"), ProfileID("claude-a")});
    });
    // After the clearing above, claude-b lacks usage data and has drifted too. The message gives
    // the drift.
    auto error = errorOf([&] { resolve({src}, std::nullopt, false, driftedRecord("claude-b", "other@example.com")); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), Case::noAllowedProfile);
    EXPECT_EQ(error->kind(), ResolutionError::Kind::noEligible);
    // The temporary path differs from run to run, so the expected command is put together with
    // Shell::quote instead of being written out.
    EXPECT_EQ(error->description(), "No allowed Claude account is usable in app.\n"
                                    "  claude-a: no usage data yet\n"
                                    "  claude-b: signed into other@example.com, not its own account\n"
                                    "Use `--force` to choose from every account, or change the list:\n"
                                    "  zumbrel project claude only … --path " +
                                        Shell::quote(app));

    // With `force` the scorer's own failure, over every account of the tool.
    EXPECT_THROW(resolve({src}, std::nullopt, true), Scorer::NoEligibleProfile);
}

TEST_F(ProfileResolverTest, DirectoryFormNeverNeedsTheLedger) {
    configure([&](ZumbrelConfig& c) {
        addProject(c, app).rules[Provider::claude] = Rule::only({ProfileID("claude-a"), ProfileID("claude-b")});
    });
    // This overload takes a single folder and no identity state. Even where accounts are listed it
    // must resolve, instead of failing as it would with an unreadable ledger.
    EXPECT_EQ(resolver().resolve(Provider::claude, src, std::nullopt).profile.id.rawValue, "claude-b");

    // The snapshot alone shows claude-b signed into another account.
    UsageSnapshot moved = snapshot("claude-b", 0.1);
    // The address reported with the usage data differs from the profile's own account, and that is
    // enough to detect drift.
    moved.identity = Identity{"other@example.com", std::nullopt, std::nullopt};
    store(moved);
    // The drift has the same effect as one from the ledger: auto moves on to claude-a, and asking
    // for claude-b by name is refused.
    EXPECT_EQ(resolver().resolve(Provider::claude, src, std::nullopt).profile.id.rawValue, "claude-a");
    auto error = errorOf([&] { resolver().resolve(Provider::claude, src, "claude-b"); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), Case::drifted);
}

// A folder whose name carries an escape sequence (ESC [ 3 1 m) is named cleaned in every sentence,
// and its path is never put into a command; the same for what the tool reported.
TEST_F(ProfileResolverTest, EscapeSequencesInOutsideTextAreShownCleaned) {
    // The hex escape stops at the bracket, which is no hex digit. The name is therefore red, one
    // ESC byte, then [31mapp.
    const fs::path red = temp / "w" / "red\x1b[31mapp";
    fs::create_directories(red);
    const std::string redPath = PathMatcher::normalize(red.string(), user);
    configure([&](ZumbrelConfig& c) { addProject(c, redPath).rules[Provider::claude] = Rule::off(); });

    auto error = errorOf([&] { resolve({redPath}); });
    ASSERT_TRUE(error);
    // One control byte becomes one question mark and the printable rest stays, so the name remains
    // recognisable but a terminal no longer acts on it.
    const std::string cleanedPath = w + "/red?[31mapp";
    EXPECT_EQ(error->description(), "Claude is off in red?[31mapp (Settings → Projects, or:\n"
                                    "  (no command for " +
                                        cleanedPath +
                                        ": its path holds control characters; use Settings → Projects))");
    EXPECT_EQ(error->blockers()[0].name, "red\x1b[31mapp");  // the value keeps the real name

    error = errorOf([&] { resolve({redPath}, "claude-a"); });
    ASSERT_TRUE(error);
    // Searches the whole description, including the part about commands, not just the sentence
    // that names the folder.
    EXPECT_EQ(error->description().find('\x1b'), std::string::npos);
    EXPECT_NE(error->description().find("isn't allowed in red?[31mapp."), std::string::npos);

    // A window label from the tool reaches the scorer's reason line.
    store(snapshot("claude-b", 0.1, "Week\x1b]0;pwned\x07"));
    // The label stored above holds ESC and BEL, and each turns into a question mark. The reason
    // line also writes the label's first letter small, so Week is looked for as week.
    const Resolution r = resolve({plain});
    ASSERT_TRUE(r.reason);
    EXPECT_EQ(r.reason->find('\x1b'), std::string::npos);
    EXPECT_NE(r.reason->find("week?]0;pwned?"), std::string::npos);
}

// Makes a reference without a configured project, so a test can choose a name that differs from
// the last part of the path.
ProjectRef blocker(std::string path, std::string name) {
    return ProjectRef(std::move(path), std::move(name));
}

TEST(ResolutionErrorText, EverySentenceWithItsCommands) {
    const ProfileID a("claude-a");
    // Sentences use the name and commands the path, which the second project shows by spelling
    // them differently. Its path has a space and must be quoted; /w needs no quotes.
    const std::vector<ProjectRef> two = {blocker("/w", "w"), blocker("/w/my app", "My App")};
    // The kind is usage when the named profile is the problem, noEligible when nothing may be
    // chosen, and state when stored data can't be read. A newline counts as a control character,
    // so a newline followed by ESC shows as two question marks. In /w/it's the quoting closes
    // before the apostrophe, adds an escaped one and opens again. Commands call Antigravity agy,
    // unlike the sentences.
    const struct {
        ResolutionError error;
        ResolutionError::Kind kind;
        std::string text;
    } cases[] = {
        {ResolutionError::unknownProfile("claude-nope"), ResolutionError::Kind::usage,
         "No profile 'claude-nope'. See `zumbrel profile ls`."},
        {ResolutionError::wrongTool(ProfileID("codex-c"), Provider::claude), ResolutionError::Kind::usage,
         "codex-c isn't a Claude profile."},
        {ResolutionError::notReady(ProfileID("claude-p"), ProfileState::pending), ResolutionError::Kind::usage,
         "claude-p isn't logged in yet: `zumbrel profile login claude-p`."},
        {ResolutionError::notReady(ProfileID("claude-r"), ProfileState::removing), ResolutionError::Kind::usage,
         "claude-r is being removed."},
        {ResolutionError::notAllowed(a, Provider::claude, two, true), ResolutionError::Kind::usage,
         "claude-a isn't allowed in w and My App. Use `--force` to launch it anyway, or change the list:\n"
         "  zumbrel project claude only … --path /w\n"
         "  zumbrel project claude only … --path '/w/my app'"},
        {ResolutionError::notAllowed(ProfileID("codex-c"), Provider::codex, {blocker("/w", "w")}, false),
         ResolutionError::Kind::usage,
         "codex-c isn't allowed in w. Change the list:\n"
         "  zumbrel project codex only … --path /w"},
        {ResolutionError::toolOff(Provider::antigravity, two), ResolutionError::Kind::noEligible,
         "Antigravity is off in w and My App (Settings → Projects, or:\n"
         "  zumbrel project agy all --path /w\n"
         "  zumbrel project agy all --path '/w/my app')"},
        {ResolutionError::noAllowedProfile(Provider::codex, {blocker("/w/it's", "a\nb")},
                                           {{ProfileID("codex-a"), "logged out"},
                                            {ProfileID("codex-b"), "usage unavailable (\x1b[2Jgone)"}}),
         ResolutionError::Kind::noEligible,
         "No allowed Codex account is usable in a?b.\n"
         "  codex-a: logged out\n"
         "  codex-b: usage unavailable (?[2Jgone)\n"
         "Use `--force` to choose from every account, or change the list:\n"
         "  zumbrel project codex only … --path '/w/it'\\''s'"},
        {ResolutionError::drifted(ProfileID("claude-b"), Account("other@example.com", "Org"), {blocker("/w", "w")}),
         ResolutionError::Kind::usage,
         "claude-b is signed into other@example.com, not its own account, so it can't be used in w. Log in again: "
         "`zumbrel profile login claude-b`."},
        {ResolutionError::drifted(ProfileID("claude-b"), Account("x@y.z\n\x1b[1m", std::nullopt), two),
         ResolutionError::Kind::usage,
         "claude-b is signed into x@y.z??[1m, not its own account, so it can't be used in w and My App. Log in "
         "again: `zumbrel profile login claude-b`."},
        {ResolutionError::identityUnreadable("Couldn't read /h/state/identities.json\n"),
         ResolutionError::Kind::state,
         "Couldn't read which account each profile is signed into (Couldn't read /h/state/identities.json?), and a "
         "project limits the accounts here."},
        // Outside text that would hide in a command: no command, a pointer to the settings instead.
        {ResolutionError::toolOff(Provider::claude, {blocker("/w/x\ny", "x\ny")}), ResolutionError::Kind::noEligible,
         "Claude is off in x?y (Settings → Projects, or:\n"
         "  (no command for /w/x?y: its path holds control characters; use Settings → Projects))"},
        {ResolutionError::unknownProfile("claude-\x1b[31mx"), ResolutionError::Kind::usage,
         "No profile 'claude-?[31mx'. See `zumbrel profile ls`."},
        {ResolutionError::notReady(ProfileID("claude-\x1b"), ProfileState::pending), ResolutionError::Kind::usage,
         "claude-? isn't logged in yet."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.description(), c.text);
        // Code that catches a plain std::exception must print the same sentence as code that asks
        // for the description.
        EXPECT_STREQ(c.error.what(), c.text.c_str());
        EXPECT_EQ(c.error.kind(), c.kind) << c.text;
    }
}

TEST(ResolutionErrorEquality, CaseAndPayload) {
    const std::vector<ProjectRef> w = {blocker("/w", "w")};
    EXPECT_EQ(ResolutionError::toolOff(Provider::claude, w), ResolutionError::toolOff(Provider::claude, w));
    EXPECT_FALSE(ResolutionError::toolOff(Provider::claude, w) == ResolutionError::toolOff(Provider::codex, w));
    // These differ only in whether force would help. The flag changes the advice given, so it has
    // to take part in the comparison.
    EXPECT_FALSE(ResolutionError::notAllowed(ProfileID("claude-a"), Provider::claude, w, true) ==
                 ResolutionError::notAllowed(ProfileID("claude-a"), Provider::claude, w, false));
    // Both carry the same text, so comparing payloads without the case would make them equal.
    EXPECT_FALSE(ResolutionError::unknownProfile("x") == ResolutionError::identityUnreadable("x"));
}

TEST(ChosenFromResolution, ScoringFirstThenTheSource) {
    const Profile p = profile(Provider::claude, "a");
    // Ranking is looked at before the source, so a project or fallback lookup that ended in auto
    // counts as auto. A flag source is listed only without ranking, since a named profile isn't
    // ranked.
    const struct {
        Source source;
        bool viaAuto;
        Chosen chosen;
    } cases[] = {
        {Source::project("/w"), true, Chosen::auto_},  {Source::fallback(), true, Chosen::auto_},
        {Source::project("/w"), false, Chosen::project}, {Source::fallback(), false, Chosen::fallback},
        {Source::flag(), false, Chosen::explicit_},
    };
    for (const auto& c : cases) {
        // The other members keep their defaults, because the category depends on the source and
        // viaAuto alone.
        Resolution r{p, c.source, c.viaAuto};
        EXPECT_EQ(chosenFromResolution(r), c.chosen) << WeekCounters::rawValue(c.chosen);
    }
}

}  // namespace
}  // namespace zumbrel
