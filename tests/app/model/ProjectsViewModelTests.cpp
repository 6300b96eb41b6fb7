/*
 * Checks how ProjectsViewModel turns a config, usage snapshots and a fixed clock into project
 * rows, and how it sorts projects into those an account may and may not be launched in. Small
 * builders make profiles, windows, snapshots and projects; the ProjectRows fixture combines them
 * into one set of accounts, to which its tests add projects. Expected rows are written out in full
 * and compared whole. The remaining tests need no fixture: they cover a row's allowed tools, the
 * shortening of paths, and the disk check that rows() uses when given no fileExists.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/model/ProjectsViewModel.hpp"
#include "support/TempDir.hpp"

namespace zumbrel {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Row = ProjectsViewModel::Row;
using ToolLine = ProjectsViewModel::ToolLine;
using Option = ProjectsViewModel::Option;

// A fixed moment, so no result depends on the day the tests run. The builders place their dates
// around it: profiles 48 hours before, projects 24 hours before, window resets 100 hours after.
const Time now = Time{} + 24h * 365 * 50;
// This home differs from the "/src" that the row tests pass for shortening paths, so "~/plain" can
// come from that argument alone.
const RealUser user{"/home/real", "/bin/sh", "real"};

Profile profile(Provider provider, const std::string& slug, ProfileState state = ProfileState::active,
                bool hidden = false) {
    return Profile::make(provider, slug, slug, ProfileHome::makePath("/profiles/" + slug), state, hidden, now - 48h);
}

// The window is made with a fraction of 0 and the real one is assigned afterwards, so values
// outside 0 to 1 reach the code under test unchanged whatever make() does with them.
LimitWindow window(const std::string& id, double used, LimitWindow::Kind kind = LimitWindow::Kind::longWindow) {
    LimitWindow w = LimitWindow::make(id, std::nullopt, id, 0, now + 100h, 604800, kind);
    w.usedFraction = used;  // as the snapshots document stores it, unchecked
    return w;
}

// A successful poll taken at `now`. An empty `windows` still means the account was polled, which
// is a different input from having no snapshot at all.
UsageSnapshot measured(const Profile& p, std::vector<LimitWindow> windows) {
    UsageSnapshot s;
    s.profileID = p.id;
    s.fetchedAt = now;
    s.windows = std::move(windows);
    s.outcome = FetchOutcome::ok();
    return s;
}

// Without a name the row falls back on the last component of the path: "/src/plain" shows as
// "plain". Rules and mappings left out stay absent from the project, which the rows must read as
// "all accounts" and "automatic".
Project project(const std::string& path, std::map<Provider, Rule> rules = {}, std::map<Provider, Mapping> mapping = {},
                std::optional<std::string> name = std::nullopt) {
    Project p;
    p.path = path;
    p.addedAt = now - 24h;
    p.name = std::move(name);
    p.rules = std::move(rules);
    p.mapping = std::move(mapping);
    return p;
}

// A row carries a rule for each tool even where the project stores none, so the expected rules are
// the stored ones with the gaps filled by Rule::all().
std::map<Provider, Rule> rulesWith(std::map<Provider, Rule> stored) {
    std::map<Provider, Rule> all;
    for (const Provider tool : provider::allCases) all.emplace(tool, stored.contains(tool) ? stored.at(tool) : Rule::all());
    return all;
}

// Three usable Claude accounts (one never polled), one Codex account whose windows are all
// per-model, and accounts that must never show: pending, hidden, and the only Antigravity one.
class ProjectRows : public ::testing::Test {
protected:
    const Profile a = profile(Provider::claude, "a");
    const Profile b = profile(Provider::claude, "b");
    const Profile c = profile(Provider::claude, "c");
    const Profile pending = profile(Provider::claude, "pen", ProfileState::pending);
    const Profile hidden = profile(Provider::claude, "hid", ProfileState::active, true);
    const Profile codex = profile(Provider::codex, "x");
    const Profile agy = profile(Provider::antigravity, "p", ProfileState::pending);

    // The Claude accounts are interleaved with the others and c comes last, so the options a, b, c
    // also show that config order is kept once the unusable accounts are dropped.
    ZumbrelConfig config{{a, pending, b, hidden, codex, agy, c}, {}, Settings{}};
    // The pending and hidden accounts have used nothing, so either would beat b on score if it
    // were wrongly considered. There is no entry for c, which makes it the account that was never
    // polled.
    ProjectsViewModel::Snapshots snapshots{
        {a.id, measured(a, {window("week", 0.25)})},
        {b.id, measured(b, {window("week", 0.125)})},  // most left: the automatic choice
        {pending.id, measured(pending, {window("week", 0)})},
        {hidden.id, measured(hidden, {window("week", 0)})},
        {codex.id, measured(codex, {window("o3", 0.5, LimitWindow::Kind::model)})},
    };

    // What is left is 1 minus the used fraction, as a rounded percentage: 0.125 used leaves 87.5,
    // shown as 88. An account without a snapshot keeps its place in the list.
    const std::vector<Option> claudeOptions{{a.id, "75% left"}, {b.id, "88% left"}, {c.id, "no data"}};
    // The account is chosen although its option reads "no data": it has a successful snapshot,
    // just no window that counts for the text. That differs from c, which has no snapshot and is
    // not chosen even when it is the sole account allowed.
    const ToolLine codexLine{Provider::codex, Mapping::makeAuto(), codex.id, true, {{codex.id, "no data"}}, false, 0};

    // `viaAuto` tells whether the score made the choice, not whether the stored mapping is
    // automatic: a mapping to a hidden account is kept in the line while `viaAuto` is true.
    ToolLine claude(std::optional<ProfileID> resolved, bool viaAuto, std::vector<Option> options, bool limited = false,
                    int disallowed = 0, Mapping mapping = Mapping::makeAuto()) const {
        return ToolLine{Provider::claude, std::move(mapping), std::move(resolved), viaAuto, std::move(options),
                        limited, disallowed};
    }
};

// All the cases become projects of one config and go through a single rows() call, so a project's
// rules or mapping leaking into its neighbour's row would show up here too.
TEST_F(ProjectRows, EachProjectShowsItsToolsChoicesAndOptions) {
    struct Case {
        const char* what;
        Project project;
        // What the fake disk check answers for this project's path; it must change the row's
        // `exists` and nothing else.
        bool exists;
        std::string name;
        std::string displayPath;
        std::vector<ToolLine> tools;
    };
    // The counts come from the usable accounts a, b and c. Rule::only({a, pending}) leaves a as
    // the one option and disallows b and c, hence 2; the pending account is neither offered nor
    // counted.
    const std::vector<Case> cases = {
        {"nothing stored: every tool with a usable account, chosen by score", project("/src/plain"), true, "plain",
         "~/plain", {claude(b.id, true, claudeOptions), codexLine}},
        {"a deleted folder is computed all the same", project("/src/gone"), false, "gone", "~/gone",
         {claude(b.id, true, claudeOptions), codexLine}},
        {"a tool without a usable account gets no line, whatever is stored",
         project("/src/agy", {{Provider::antigravity, Rule::only({agy.id})}},
                 {{Provider::antigravity, Mapping::makeProfile(agy.id)}}, "Agy work"),
         true, "Agy work", "~/agy", {claude(b.id, true, claudeOptions), codexLine}},
        {"a tool that is off gets no line", project("/src/quiet", {{Provider::codex, Rule::off()}}), true, "quiet",
         "~/quiet", {claude(b.id, true, claudeOptions)}},
        {"only one of three: the others are counted, pending and hidden ones are not",
         project("/src/one", {{Provider::claude, Rule::only({a.id, pending.id})}}), true, "one", "~/one",
         {claude(a.id, true, {{a.id, "75% left"}}, true, 2), codexLine}},
        {"the resolver finds no account: none, by score, options still listed",
         project("/src/unpolled", {{Provider::claude, Rule::only({c.id})}}), true, "unpolled", "~/unpolled",
         {claude(std::nullopt, true, {{c.id, "no data"}}, true, 2), codexLine}},
        {"a mapping to a usable account is the choice",
         project("/src/mapped", {}, {{Provider::claude, Mapping::makeProfile(a.id)}}), true, "mapped", "~/mapped",
         {claude(a.id, false, claudeOptions, false, 0, Mapping::makeProfile(a.id)), codexLine}},
        {"a mapping to a hidden account still shows, the score chooses",
         project("/src/stale-map", {}, {{Provider::claude, Mapping::makeProfile(hidden.id)}}), true, "stale-map",
         "~/stale-map", {claude(b.id, true, claudeOptions, false, 0, Mapping::makeProfile(hidden.id)), codexLine}},
        {"outside the home the path shows as stored", project("/srcs/sibling"), true, "sibling", "/srcs/sibling",
         {claude(b.id, true, claudeOptions), codexLine}},
    };
    std::set<std::string> existing;
    for (const Case& c : cases) {
        config.projects.push_back(c.project);
        if (c.exists) existing.insert(c.project.path);
    }
    // Records the paths in the order they are asked about. Matching them by index below shows that
    // the check gets the stored path, not the shortened one, in project order.
    std::vector<std::string> asked;
    const auto fileExists = [&](const std::string& path) {
        asked.push_back(path);
        return existing.contains(path);
    };

    const std::vector<Row> rows = ProjectsViewModel::rows(config, snapshots, now, "/src", user, fileExists);
    // Must stop the test on a mismatch, since the loop indexes `rows` by case.
    ASSERT_EQ(rows.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        const Row expected{c.project.path, c.project.addedAt, c.name, c.displayPath, c.exists, c.tools,
                           rulesWith(c.project.rules)};
        // Comparing the tool lines on their own first tells a wrong choice or option apart from a
        // difference in the row's other fields.
        EXPECT_EQ(rows[i].tools, expected.tools);
        EXPECT_EQ(rows[i], expected);
        EXPECT_EQ(asked[i], c.project.path);
    }
}

// The account's tightest window is the one with the highest used fraction, per-model windows
// aside. With 0.2, 0.6 and a per-model 0.99, the text is 40% left, not 1%.
TEST_F(ProjectRows, AnOptionShowsWhatIsLeftOfItsTightestWindow) {
    struct Case {
        const char* what;
        // No value means the account gets no snapshot; an empty list means a snapshot without
        // windows. Both must read "no data".
        std::optional<std::vector<LimitWindow>> windows;
        std::string detail;
    };
    // 0.125 and 0.375 are exact in binary, so 87.5 and 62.5 are true halves and really test the
    // rounding. The 1e300 cases need the value brought into range before it becomes a whole
    // number, as no integer type could hold it.
    const std::vector<Case> cases = {
        {"never polled", std::nullopt, "no data"},
        {"no windows", std::vector<LimitWindow>{}, "no data"},
        {"only per-model windows", std::vector{window("o3", 0.1, LimitWindow::Kind::model)}, "no data"},
        {"a quarter used", std::vector{window("week", 0.25)}, "75% left"},
        {"nothing used", std::vector{window("week", 0)}, "100% left"},
        {"all used", std::vector{window("week", 1)}, "0% left"},
        {"87.5 left rounds up", std::vector{window("week", 0.125)}, "88% left"},
        {"62.5 left rounds up", std::vector{window("week", 0.375)}, "63% left"},
        {"the least left of the account's windows",
         std::vector{window("5h", 0.2, LimitWindow::Kind::shortWindow), window("week", 0.6),
                     window("o3", 0.99, LimitWindow::Kind::model)},
         "40% left"},
        {"a stored fraction far above 1", std::vector{window("week", 1e300)}, "0% left"},
        {"a stored fraction far below 0", std::vector{window("week", -1e300)}, "100% left"},
    };
    // With one account and one project there is exactly one row holding one tool line, so each
    // case can look at index 0.
    config = ZumbrelConfig{{a}, {project("/src/app")}, Settings{}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProjectsViewModel::Snapshots only;
        if (c.windows) only.emplace(a.id, measured(a, *c.windows));
        const auto rows = ProjectsViewModel::rows(config, only, now, "", user, [](const std::string&) { return true; });
        ASSERT_EQ(rows.size(), 1u);
        ASSERT_EQ(rows[0].tools.size(), 1u);
        EXPECT_EQ(rows[0].tools[0].options, (std::vector<Option>{{a.id, c.detail}}));
    }
}

// The accounts are still configured here, so an empty result follows from the missing projects and
// not from missing accounts.
TEST_F(ProjectRows, NoProjectsGiveNoRowsAndNoLaunchProjects) {
    EXPECT_TRUE(ProjectsViewModel::rows(config, snapshots, now, "/src", user).empty());
    EXPECT_EQ(ProjectsViewModel::launchProjects(a, config), ProjectsViewModel::LaunchProjects{});
}

// By the projects' rules alone: the account's state, its hidden flag, the folder and the mapping
// play no part.
TEST_F(ProjectRows, LaunchProjectsFollowTheRulesAlone) {
    // "others" is mapped to a but its rule names b alone, so it must land among the projects a may
    // not use. "off" turns Claude off while limiting Codex to its one account.
    config.projects = {
        project("/src/open"),
        project("/src/others", {{Provider::claude, Rule::only({b.id})}}, {{Provider::claude, Mapping::makeProfile(a.id)}}),
        project("/src/mine", {{Provider::claude, Rule::only({a.id, b.id})}}, {}, "Mine"),
        project("/src/off", {{Provider::claude, Rule::off()}, {Provider::codex, Rule::only({codex.id})}}),
    };
    // Permitted projects come as name and path, the rest as names alone, each list in config
    // order. A stored name such as "Mine" takes the place of the folder's.
    const ProjectsViewModel::LaunchProjects expected{{{"open", "/src/open"}, {"Mine", "/src/mine"}}, {"others", "off"}};
    for (const auto& [state, hide] : {std::pair{ProfileState::active, false}, std::pair{ProfileState::pending, true},
                                      std::pair{ProfileState::removing, false}}) {
        // The copy keeps a's id, which is what the rules match on, so state and hidden flag are
        // all that vary.
        Profile account = a;
        account.state = state;
        account.hidden = hide;
        EXPECT_EQ(ProjectsViewModel::launchProjects(account, config), expected);
    }
    // Three of the projects store no Codex rule and the fourth names this very account, so all
    // four are permitted and the second list is empty.
    EXPECT_EQ(ProjectsViewModel::launchProjects(codex, config),
              (ProjectsViewModel::LaunchProjects{
                  {{"open", "/src/open"}, {"others", "/src/others"}, {"Mine", "/src/mine"}, {"off", "/src/off"}}, {}}));
}

// The flag beside each tool says whether its rule limits the accounts. Rule::off() removes the
// tool from the list instead of marking it, with or without a reason.
TEST(ProjectsAllowedTools, LeaveOutToolsThatAreOffAndMarkLimitedOnes) {
    using Allowed = Row::AllowedTool;
    struct Case {
        const char* what;
        std::map<Provider, Rule> rules;
        std::vector<Allowed> allowed;
    };
    const std::vector<Case> cases = {
        {"all allowed", rulesWith({}),
         {{Provider::claude, false}, {Provider::codex, false}, {Provider::antigravity, false}}},
        {"one off, one limited", rulesWith({{Provider::claude, Rule::off()}, {Provider::antigravity, Rule::only({ProfileID("agy-p")})}}),
         {{Provider::codex, false}, {Provider::antigravity, true}}},
        {"an off rule with a reason", rulesWith({{Provider::codex, Rule::off(Rule::OffReason::noAccountsLeft)}}),
         {{Provider::claude, false}, {Provider::antigravity, false}}},
        {"a missing entry counts as all", {{Provider::codex, Rule::only({ProfileID("codex-x")})}},
         {{Provider::claude, false}, {Provider::codex, true}, {Provider::antigravity, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Nothing but the rules is filled in, so the answer cannot rest on the row's tool lines or
        // path.
        Row row;
        row.rules = c.rules;
        EXPECT_EQ(row.allowedTools(), c.allowed);
    }
}

// A matching prefix is not enough: after the home the path must end or go on with a slash.
// "/home/anna/src" starts with "/home/ann" but the next character is "a", so it stays as it is.
TEST(ProjectsAbbreviate, WritesTheHomeAsATildeOnlyAtAComponentBoundary) {
    struct Case {
        const char* path;
        const char* home;
        const char* shown;
    };
    const Case cases[] = {
        {"/etc", "", "/etc"},  // no home: nothing is shortened
        {"/home/ann", "/home/ann", "~"},
        {"/home/ann/src/app", "/home/ann", "~/src/app"},
        {"/home/anna/src", "/home/ann", "/home/anna/src"},
        {"/home/an", "/home/ann", "/home/an"},
        {"/srv/home/ann", "/home/ann", "/srv/home/ann"},
    };
    for (const Case& c : cases) EXPECT_EQ(ProjectsViewModel::abbreviate(c.path, c.home), c.shown) << c.path;
}

// Symbolic links are followed: a link to a folder exists, while one whose target is missing does
// not, although the link itself is on disk. Plain files count as well as folders, and an empty
// path does not exist.
TEST(ProjectsFolderTest, AnyExistingEntryExists) {
    testing::TempDir dir;
    fs::create_directories(dir / "folder");
    testing::writeFile(dir / "file", "x");
    fs::create_symlink(dir / "folder", dir / "link");
    fs::create_symlink(dir / "missing", dir / "dangling");
    struct Case {
        std::string path;
        bool exists;
    };
    const std::vector<Case> cases = {
        {(dir / "folder").string(), true}, {(dir / "file").string(), true}, {(dir / "link").string(), true},
        {(dir / "dangling").string(), false}, {(dir / "missing").string(), false}, {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(ProjectsViewModel::existsOnDisk(c.path), c.exists) << c.path;

    // The rows use it unless told otherwise.
    ZumbrelConfig config;
    config.projects = {project((dir / "folder").string()), project((dir / "missing").string())};
    // No fileExists is passed here, so the answers for the two folders come from the real disk.
    const auto rows = ProjectsViewModel::rows(config, {}, now, "", user);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows[0].exists);
    EXPECT_FALSE(rows[1].exists);
}

}  // namespace
}  // namespace zumbrel
