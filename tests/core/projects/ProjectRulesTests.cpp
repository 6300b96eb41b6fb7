/*
 * Checks how the folders of a launch select projects, and how the rules of those projects sort
 * accounts into allowed and blocked. The fixture tests build a ZumbrelConfig in memory over real
 * folders, ask ProjectRules for the projects or for one tool's RuleSet, and read the result back
 * through the set's queries. A launch folder contributes at most its innermost project, and the
 * rule set holds one entry for each project found. Expected paths can be compared as plain text
 * because SetUp normalises them first. The last test needs no folders and covers the names and
 * equality of ProjectRef.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/model/Profile.hpp"
#include "core/model/Project.hpp"
#include "core/platform/RealUser.hpp"
#include "core/projects/LaunchFolders.hpp"
#include "core/projects/ProjectRef.hpp"
#include "core/projects/ProjectRules.hpp"
#include "core/projects/RuleSet.hpp"
#include "core/store/PathMatcher.hpp"
#include "core/store/ZumbrelConfig.hpp"
#include "support/TempDir.hpp"

namespace zumbrel {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// The slug doubles as the display name, and the ID joins provider and slug: Provider::claude with
// "b" gives "claude-b", which the assertions below rely on.
Profile profile(Provider provider, const char* slug, bool hidden = false,
                ProfileState state = ProfileState::active) {
    return Profile::make(provider, slug, slug, ProfileHome::makeDefault(), state, hidden, Time{});
}

Project project(std::string path, std::map<Provider, Rule> rules = {}, std::optional<std::string> name = {}) {
    Project p;
    p.path = std::move(path);
    p.name = std::move(name);
    p.rules = std::move(rules);
    return p;
}

std::vector<std::string> paths(const std::vector<Project>& projects) {
    std::vector<std::string> out;
    for (const auto& p : projects) out.push_back(p.path);
    return out;
}

// Both overloads keep the order of their input, so comparing their results checks the order of
// projects as well as which ones were found.
std::vector<std::string> paths(const std::vector<ProjectRef>& refs) {
    std::vector<std::string> out;
    for (const auto& r : refs) out.push_back(r.path);
    return out;
}

// Real folders under a temporary one (canonical, since the lookups canonicalise what they are
// asked about): w, w/app, w/app/src, w/other, w/x.
class ProjectRulesTest : public ::testing::Test {
protected:
    TempDir temp;
    // The home lies inside the temporary folder, so a "~" in a test path expands there and not to
    // the home of whoever runs the tests.
    RealUser user{temp / "home", "/bin/sh", "tester"};
    std::string w, app, src, other, x;

    void SetUp() override {
        fs::create_directories(temp / "home");
        for (const char* sub : {"w/app/src", "w/other", "w/x"}) fs::create_directories(temp / sub);
        // The temporary path may itself run through a link, so w has to be resolved before it can
        // equal what a lookup returns. The other paths only append plain folders created above, so
        // they need no normalising of their own.
        w = PathMatcher::normalize((temp / "w").string(), user);
        app = w + "/app";
        src = app + "/src";
        other = w + "/other";
        x = w + "/x";
    }
};

TEST_F(ProjectRulesTest, InnermostProjectContainsTheFolder) {
    ZumbrelConfig config;
    // The outer project stands before the inner one and "/" comes last, so neither the first nor
    // the last match in list order would give the expected answers.
    config.projects = {project(w), project(app), project("/")};
    // The folder text is resolved before it is compared: src + "/../.." climbs from w/app/src to
    // w, so w is expected although the text begins with app's path. The temporary folder lies
    // above w, which leaves "/" as its only project.
    const std::pair<std::string, std::string> cases[] = {
        {src, app}, {app, app}, {app + "/", app}, {src + "/../..", w}, {x, w}, {temp.path().string(), "/"},
    };
    for (const auto& [folder, expected] : cases) {
        auto found = ProjectRules::projectContaining(config, folder, user);
        ASSERT_TRUE(found) << folder;
        EXPECT_EQ(found->path, expected) << folder;
    }
    // Without the "/" project a folder outside w has no container, and the lookup gives an empty
    // result instead of a nearest guess.
    config.projects = {project(w)};
    EXPECT_FALSE(ProjectRules::projectContaining(config, temp.path().string(), user));
    EXPECT_FALSE(ProjectRules::projectContaining(config, w + "x", user));  // a sibling named like a prefix
}

TEST_F(ProjectRulesTest, LinksAndTildeReachTheProject) {
    // None of the three texts below begins with app's path, so a match depends on expanding "~"
    // and following the link first.
    fs::create_directory_symlink(app, temp / "home" / "link");
    ZumbrelConfig config;
    config.projects = {project(w), project(app)};
    for (const std::string& folder : {(temp / "home" / "link").string(), (temp / "home" / "link" / "src").string(),
                                     std::string("~/link/src")}) {
        auto found = ProjectRules::projectContaining(config, folder, user);
        ASSERT_TRUE(found) << folder;
        EXPECT_EQ(found->path, app) << folder;
    }
}

TEST_F(ProjectRulesTest, ProjectsForASessionOriginFirstWithoutRepeats) {
    ZumbrelConfig config;
    config.projects = {project(w), project(app)};
    struct Case {
        LaunchFolders folders;
        std::vector<std::string> expected;
    };
    // The first folder is the effective one, the second the optional origin. In {src, x}, x leads
    // to w and src to app, so the result is w, then app. A folder outside all projects adds
    // nothing: with the temporary folder as effective and src as origin, app alone remains.
    const Case cases[] = {
        {{src}, {app}},                  // the enclosing /w does not apply
        {{src, x}, {w, app}},            // two projects: the origin's first
        {{src, app}, {app}},             // both folders in one project: once
        {{temp.path().string(), src}, {app}},
        {{temp.path().string()}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(paths(ProjectRules::projects(config, c.folders, user)), c.expected)
            << c.folders.effective << " from " << c.folders.origin.value_or("-");
}

TEST_F(ProjectRulesTest, RuleSetPerToolWithNestedProjects) {
    const ProfileID a("claude-a"), b("claude-b"), cx("codex-main");
    ZumbrelConfig config;
    config.projects = {
        project(w, {{Provider::claude, Rule::only({a})}, {Provider::codex, Rule::off()}}),
        project(app, {{Provider::claude, Rule::only({a, b})}}),
    };
    // A session in w/app/src whose conversation began in w/x: both projects, w first.
    const LaunchFolders folders{src, x};

    const RuleSet claude = ProjectRules::rules(config, Provider::claude, folders, user);
    EXPECT_EQ(claude.provider, Provider::claude);
    ASSERT_EQ(claude.entries.size(), 2u);
    EXPECT_EQ(claude.entries[0].project, config.projects[0]);
    EXPECT_EQ(claude.entries[0].rule, Rule::only({a}));
    EXPECT_EQ(claude.entries[1].rule, Rule::only({a, b}));
    // An account must pass every entry. Both lists name a, but b appears in app's list alone, so w
    // blocks it; claude-c is in neither list and is blocked by both.
    EXPECT_TRUE(claude.allows(a));
    EXPECT_FALSE(claude.allows(b));
    EXPECT_EQ(paths(claude.blockers(b)), std::vector<std::string>{w});
    EXPECT_EQ(paths(claude.blockers(ProfileID("claude-c"))), (std::vector<std::string>{w, app}));
    EXPECT_EQ(paths(claude.restrictedIn()), (std::vector<std::string>{w, app}));
    EXPECT_TRUE(claude.offIn().empty());
    EXPECT_TRUE(claude.isRestricted());
    EXPECT_TRUE(claude.limitsAccounts());

    // Codex: off in w; app stores no rule, which is an `all` entry that restricts nothing.
    const RuleSet codex = ProjectRules::rules(config, Provider::codex, folders, user);
    ASSERT_EQ(codex.entries.size(), 2u);
    EXPECT_EQ(codex.entries[1].rule, Rule::all());
    EXPECT_FALSE(codex.allows(cx));
    EXPECT_EQ(paths(codex.blockers(cx)), std::vector<std::string>{w});
    EXPECT_EQ(paths(codex.offIn()), std::vector<std::string>{w});
    EXPECT_EQ(paths(codex.restrictedIn()), std::vector<std::string>{w});
    // An off rule counts as a restriction, as restrictedIn shows, but not as a limit on accounts;
    // the `only` rules of the claude set count as both.
    EXPECT_FALSE(codex.limitsAccounts());

    // Antigravity: two `all` entries.
    const RuleSet agy = ProjectRules::rules(config, Provider::antigravity, folders, user);
    EXPECT_EQ(agy.entries.size(), 2u);
    EXPECT_TRUE(agy.allows(ProfileID("agy-x")));
    EXPECT_FALSE(agy.isRestricted());

    // Without the origin only the inner project applies: b is allowed, codex is on.
    EXPECT_TRUE(ProjectRules::rules(config, Provider::claude, LaunchFolders{src}, user).allows(b));
    EXPECT_TRUE(ProjectRules::rules(config, Provider::codex, LaunchFolders{src}, user).offIn().empty());
}

TEST_F(ProjectRulesTest, EmptyRuleSetAllowsEverything) {
    // With no projects there is no entry that could object, so even an ID that no profile has is
    // allowed.
    const RuleSet none = ProjectRules::rules(ZumbrelConfig{}, Provider::claude, LaunchFolders{src}, user);
    EXPECT_TRUE(none.entries.empty());
    EXPECT_TRUE(none.allows(ProfileID("claude-anything")));
    EXPECT_TRUE(none.blockers(ProfileID("claude-anything")).empty());
    EXPECT_FALSE(none.isRestricted());
    EXPECT_FALSE(none.limitsAccounts());
}

TEST_F(ProjectRulesTest, AllowedProfilesSplitsTheToolsProfilesInOrder) {
    ZumbrelConfig config;
    // The order b, a, p is not alphabetical, so the checks below show that configuration order is
    // kept. The codex profile must appear in neither half of the split.
    config.profiles = {profile(Provider::claude, "b"), profile(Provider::codex, "c"),
                       profile(Provider::claude, "a", true), profile(Provider::claude, "p", false, ProfileState::pending)};
    config.projects = {project(app, {{Provider::claude, Rule::only({ProfileID("claude-a")})}})};
    const RuleSet rules = ProjectRules::rules(config, Provider::claude, LaunchFolders{src}, user);

    const auto split = ProjectRules::allowedProfiles(config, Provider::claude, rules, false);
    ASSERT_EQ(split.allowed.size(), 1u);
    EXPECT_EQ(split.allowed[0].id.rawValue, "claude-a");  // hidden, still allowed by the rules
    ASSERT_EQ(split.excluded.size(), 2u);
    EXPECT_EQ(split.excluded[0].id.rawValue, "claude-b");
    EXPECT_EQ(split.excluded[1].id.rawValue, "claude-p");

    // Passing true overrides the rules: all three claude profiles move to the allowed half, still
    // in configured order, including the pending one.
    const auto forced = ProjectRules::allowedProfiles(config, Provider::claude, rules, true);
    ASSERT_EQ(forced.allowed.size(), 3u);
    EXPECT_EQ(forced.allowed[0].id.rawValue, "claude-b");
    EXPECT_EQ(forced.allowed[1].id.rawValue, "claude-a");
    EXPECT_EQ(forced.allowed[2].id.rawValue, "claude-p");
    EXPECT_TRUE(forced.excluded.empty());
}

TEST(ProjectRef, NameOrLastComponentShownCleaned) {
    EXPECT_EQ(ProjectRef(project("/w/app")).name, "app");
    EXPECT_EQ(ProjectRef(project("/w/app", {}, "My App")).name, "My App");
    EXPECT_EQ(ProjectRef(project("/")).name, "/");
    // The name keeps its raw characters and only shownName replaces them. The newline and the
    // escape character become one "?" each, while the printable "[31m" stays.
    const ProjectRef odd(project("/w/a\nb\x1b[31m"));
    EXPECT_EQ(odd.name, "a\nb\x1b[31m");
    EXPECT_EQ(odd.shownName(), "a?b?[31m");

    // Equality and hash take in the name as well as the path: the two "/p", "n" entries collapse
    // into one and "/p", "m" stays separate, leaving 2.
    std::unordered_set<ProjectRef> set{ProjectRef("/p", "n"), ProjectRef("/p", "n"), ProjectRef("/p", "m")};
    EXPECT_EQ(set.size(), 2u);
}

}  // namespace
}  // namespace zumbrel
