#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>

#include "HelperContext.hpp"
#include "ResumePicker.hpp"
#include "ToolLauncher.hpp"
#include "ToolSessionArguments.hpp"
#include "helper/ToolLaunchSetup.hpp"
#include "core/launch/LaunchLog.hpp"
#include "core/profiles/OperationLock.hpp"
#include "core/resolution/ResolutionError.hpp"
#include "core/scoring/Scorer.hpp"
#include "core/sessions/SessionFolders.hpp"
#include "core/sessions/SessionOrigins.hpp"
#include "core/store/ConfigStore.hpp"
#include "core/store/StateStore.hpp"
#include "core/store/WeekCounters.hpp"
#include "core/support/Shell.hpp"
#include "support/TempDir.hpp"

namespace zumbrel::helper {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using zumbrel::testing::EnvVar;
using zumbrel::testing::ToolLaunchSetup;
using zumbrel::testing::writeFile;

// The process table as a test has it: the processes in `alive` run, every other id is gone.
class FakeInspector final : public ProcessInspecting {
public:
    std::map<std::int32_t, ProcessFingerprint> alive;

    std::optional<ProcessFingerprint> fingerprint(std::int32_t pid) const override {
        const auto found = alive.find(pid);
        if (found == alive.end()) return std::nullopt;
        return found->second;
    }
    std::optional<std::string> executablePath(std::int32_t) const override { return std::nullopt; }
    bool hasTerminal(std::int32_t) const override { return true; }
    std::vector<std::int32_t> allPIDs() const override {
        std::vector<std::int32_t> pids;
        for (const auto& [pid, fingerprint] : alive) pids.push_back(pid);
        return pids;
    }
    std::optional<bool> processExists(std::int32_t pid) const override { return alive.contains(pid); }
};

const Time now = Time(std::chrono::seconds(1'750'000'000));

class ToolLaunchTest : public ::testing::Test {
protected:
    ToolLaunchSetup setup;
    EnvVar xdgConfig{"XDG_CONFIG_HOME", (setup.root.path() / "xdg").string()};
    std::shared_ptr<FakeInspector> inspector = std::make_shared<FakeInspector>();
    ProcessFingerprint self{static_cast<std::int32_t>(getpid()), 4242.5};
    std::ostringstream out;
    std::ostringstream err;
    std::istringstream input;
    std::vector<ToolExecution> executions;
    std::map<std::string, std::string> environment;
    bool interactive = false;

    void SetUp() override {
        OperationLock::useBaseFolder(setup.root.path() / "locks");
        inspector->alive[self.pid] = self;
        setup.writeTool("claude", "#!/bin/sh\nexit 0\n");
        setup.writeTool("codex", "#!/bin/sh\nexit 0\n");
        environment = {{"PATH", setup.bin.string() + ":/usr/bin:/bin"},
                       {"ANTHROPIC_API_KEY", "sk-ant-secret"},
                       {"OPENAI_API_KEY", "sk-openai-secret"},
                       {"TERM_PROGRAM", "ghostty"}};
    }
    void TearDown() override { OperationLock::useBaseFolder(std::nullopt); }

    // One launch in the setup's folder; gives what it would have run.
    ToolExecution launch(ToolLauncher::Options options) {
        HelperContext context{setup.user, setup.paths, environment, out, err, "/opt/Zumbrel.app/Contents/Helpers/zumbrel",
                              interactive};
        ToolLauncher::Dependencies dependencies;
        dependencies.inspector = inspector;
        dependencies.now = [] { return now; };
        dependencies.exec = [this](const ToolExecution& execution) { executions.push_back(execution); };
        dependencies.input = &input;
        dependencies.folder = setup.folder;
        const std::size_t before = executions.size();
        ToolLauncher(context, dependencies).launch(options);
        EXPECT_EQ(executions.size(), before + 1);
        return executions.back();
    }

    static ToolLauncher::Options options(Provider provider, std::optional<std::string> profile = std::nullopt,
                                         std::vector<std::string> arguments = {}) {
        ToolLauncher::Options options;
        options.provider = provider;
        options.profile = std::move(profile);
        options.arguments = std::move(arguments);
        return options;
    }

    std::vector<LaunchRecord> records() const {
        return LaunchLog(setup.paths, inspector).records();
    }
    WeekCounters::Counts counts() const { return WeekCounters(setup.paths, [] { return true; }).read(); }
};

// The value after `name` in a list of arguments.
std::optional<std::string> after(const std::vector<std::string>& arguments, const std::string& name) {
    const auto found = std::find(arguments.begin(), arguments.end(), name);
    if (found == arguments.end() || std::next(found) == arguments.end()) return std::nullopt;
    return *std::next(found);
}

TEST_F(ToolLaunchTest, ClaudeRunsWithTheProfileEnvironmentAndIsRecordedForThisProcess) {
    const Profile work = setup.addProfile(Provider::claude, "work");

    const ToolExecution execution = launch(options(Provider::claude, "claude-work", {"--model", "opus"}));

    EXPECT_EQ(execution.executable, setup.bin / "claude");
    EXPECT_EQ(execution.environment.at("CLAUDE_CONFIG_DIR"), *work.home.path());
    EXPECT_FALSE(execution.environment.contains("ANTHROPIC_API_KEY"));
    EXPECT_TRUE(execution.environment.at("PATH").starts_with(setup.bin.string() + ":"));
    // Our settings and a new conversation id first, the user's own arguments last.
    const auto& arguments = execution.arguments;
    ASSERT_GE(arguments.size(), 6u);
    EXPECT_EQ(arguments[0], "--settings");
    EXPECT_EQ(arguments[1],
              R"({"statusLine":{"command":"/opt/Zumbrel.app/Contents/Helpers/zumbrel statusline --profile claude-work","type":"command"}})");
    EXPECT_EQ(arguments[2], "--session-id");
    const std::string session = arguments[3];
    EXPECT_THAT(session, ::testing::MatchesRegex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[0-9a-f]{4}-[0-9a-f]{12}"));
    EXPECT_THAT(std::vector(arguments.end() - 2, arguments.end()), ElementsAre("--model", "opus"));

    const auto stored = records();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].profileID, work.id);
    EXPECT_EQ(stored[0].provider, Provider::claude);
    EXPECT_EQ(stored[0].folder, setup.folder);
    EXPECT_EQ(stored[0].at, now);
    EXPECT_EQ(stored[0].launcher, "ghostty");
    EXPECT_EQ(stored[0].process, self);
    EXPECT_EQ(stored[0].executable, (setup.bin / "claude").string());
    EXPECT_EQ(stored[0].sessionID, session);
    EXPECT_EQ(stored[0].startedInTerminal, true);

    EXPECT_EQ(SessionOrigins(setup.paths).origin(session), work.id);
    EXPECT_EQ(SessionFolders(setup.paths).origin(Provider::claude, session, now),
              SessionFolders::Lookup::found(setup.folder));
    const auto week = counts();
    EXPECT_EQ(week.at("launch.claude"), 1);
    EXPECT_EQ(week.at("chosen.explicit"), 1);
    EXPECT_FALSE(week.contains("switch"));
}

TEST_F(ToolLaunchTest, ShellKeysAreMentionedOnceAndOnlyTheToolsOwn) {
    setup.addProfile(Provider::claude, "work");
    const std::string note =
        "ANTHROPIC_API_KEY is set in your shell. Zumbrel sessions leave it out and use claude-work's "
        "subscription; your key isn't changed.\n";

    launch(options(Provider::claude, "claude-work"));
    EXPECT_EQ(err.str(), note);
    err.str("");
    launch(options(Provider::claude, "claude-work"));
    EXPECT_EQ(err.str(), "");
}

TEST_F(ToolLaunchTest, CodexRunsInItsProfileHomeWithoutClaudeArguments) {
    const Profile work = setup.addProfile(Provider::codex, "work");
    setup.setUsage(work.id, 0.3, now);

    const ToolExecution execution = launch(options(Provider::codex, std::nullopt, {"resume", "0199-abc"}));

    EXPECT_EQ(execution.executable, setup.bin / "codex");
    EXPECT_EQ(execution.environment.at("CODEX_HOME"), *work.home.path());
    EXPECT_FALSE(execution.environment.contains("OPENAI_API_KEY"));
    EXPECT_THAT(execution.arguments, ElementsAre("resume", "0199-abc"));
    EXPECT_EQ(records().at(0).sessionID, "0199-abc");
    const auto week = counts();
    EXPECT_EQ(week.at("launch.codex"), 1);
    EXPECT_EQ(week.at("chosen.auto"), 1);
    // Auto says which account it chose and why.
    EXPECT_THAT(err.str(), HasSubstr("codex-work: 70% weekly left"));
}

TEST_F(ToolLaunchTest, ClaudeArgumentsFollowWhatTheUserPassed) {
    setup.addProfile(Provider::claude, "work");
    writeFile(setup.user.home / ".claude.json", R"({"mcpServers":{}})");
    const std::string mcp = "--mcp-config=" + (setup.user.home / ".claude.json").string();

    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> expected;  // empty: a new session id is expected before the arguments
        std::optional<std::string> session;
    };
    const std::vector<Case> cases = {
        // Their own settings: no status line of ours.
        {{"--settings", "my.json", "--resume", "abc-1"}, {mcp, "--settings", "my.json", "--resume", "abc-1"}, "abc-1"},
        // Their own MCP configuration: none of ours, and Claude's own continue gets no id.
        {{"--mcp-config", "x.json", "--continue"}, {"--settings", "*", "--mcp-config", "x.json", "--continue"}, std::nullopt},
        {{"mcp", "list"}, {mcp, "--settings", "*", "mcp", "list"}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const auto execution = launch(options(Provider::claude, "claude-work", c.arguments));
        ASSERT_EQ(execution.arguments.size(), c.expected.size());
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            if (c.expected[i] != "*") {
                EXPECT_EQ(execution.arguments[i], c.expected[i]);
            }
        }
        EXPECT_EQ(records().back().sessionID, c.session);
    }
}

TEST_F(ToolLaunchTest, AConversationOpenInARunningSessionIsNotOpenedAgain) {
    setup.addProfile(Provider::claude, "work");
    setup.addProfile(Provider::claude, "home");
    const ProcessFingerprint other{self.pid + 1, 17.0};
    inspector->alive[other.pid] = other;
    LaunchLog(setup.paths, inspector)
        .record(LaunchRecord{ProfileID("claude-home"), Provider::claude, setup.folder, now, "terminal", other,
                             "/bin/claude", "abc-123", true},
                [] {}, [] {});

    HelperContext context{setup.user, setup.paths, environment, out, err, "/zumbrel", false};
    ToolLauncher::Dependencies dependencies;
    dependencies.inspector = inspector;
    dependencies.now = [] { return now; };
    dependencies.exec = [this](const ToolExecution& execution) { executions.push_back(execution); };
    dependencies.folder = setup.folder;
    try {
        ToolLauncher(context, dependencies).launch(options(Provider::claude, "claude-work", {"--resume", "ABC-123"}));
        FAIL() << "launched";
    } catch (const Error& error) {
        EXPECT_EQ(std::string(error.what()),
                     "This conversation is already open in another session (claude-home, pid " +
                         std::to_string(other.pid) + "), so it wasn't opened again. Quit it there first.");
    }
    EXPECT_TRUE(executions.empty());
    EXPECT_EQ(records().size(), 1u);
    EXPECT_TRUE(counts().empty());

    // Once that session has ended, the conversation opens here.
    inspector->alive.erase(other.pid);
    launch(options(Provider::claude, "claude-work", {"--resume", "ABC-123"}));
    EXPECT_EQ(records().size(), 2u);
}

TEST_F(ToolLaunchTest, ProjectRulesRefuseWithTheResolversSentenceAndForceAdmits) {
    const Profile work = setup.addProfile(Provider::claude, "work");
    const Profile home = setup.addProfile(Provider::claude, "home");
    setup.addProject(setup.folder, Provider::claude, Rule::only({work.id}));
    const std::string name = fs::path(setup.folder).filename().string();

    HelperContext context{setup.user, setup.paths, environment, out, err, "/zumbrel", false};
    ToolLauncher::Dependencies dependencies;
    dependencies.inspector = inspector;
    dependencies.now = [] { return now; };
    dependencies.exec = [this](const ToolExecution& execution) { executions.push_back(execution); };
    dependencies.folder = setup.folder;
    try {
        ToolLauncher(context, dependencies).launch(options(Provider::claude, "claude-home"));
        FAIL() << "launched";
    } catch (const ResolutionError& error) {
        EXPECT_EQ(error.description(),
                  "claude-home isn't allowed in " + name +
                      ". Use `--force` to launch it anyway, or change the list:\n  zumbrel project claude only … "
                      "--path " +
                      Shell::quote(setup.folder));
    }
    EXPECT_TRUE(executions.empty());
    EXPECT_TRUE(records().empty());

    auto forced = options(Provider::claude, "claude-home");
    forced.force = true;
    const auto execution = launch(forced);
    EXPECT_EQ(execution.environment.at("CLAUDE_CONFIG_DIR"), *home.home.path());
    EXPECT_EQ(records().at(0).profileID, home.id);
}

TEST_F(ToolLaunchTest, AnAccountBeingWorkedOnIsNotLaunched) {
    setup.addProfile(Provider::claude, "work");
    const OperationLock held = OperationLock::accountNow(ProfileID("claude-work"), setup.paths);

    HelperContext context{setup.user, setup.paths, environment, out, err, "/zumbrel", false};
    ToolLauncher::Dependencies dependencies;
    dependencies.inspector = inspector;
    dependencies.now = [] { return now; };
    dependencies.exec = [this](const ToolExecution& execution) { executions.push_back(execution); };
    dependencies.folder = setup.folder;
    EXPECT_THROW(ToolLauncher(context, dependencies).launch(options(Provider::claude, "claude-work")),
                 OperationLock::Busy);
    EXPECT_TRUE(executions.empty());
    EXPECT_TRUE(records().empty());
}

class ContinueTest : public ToolLaunchTest {
protected:
    Profile work;
    Profile home;

    void SetUp() override {
        ToolLaunchTest::SetUp();
        work = setup.addProfile(Provider::claude, "work");
        home = setup.addProfile(Provider::claude, "home");
        // The conversation's own account is the better one: --continue must still move.
        setup.setUsage(work.id, 0.1, now);
        setup.setUsage(home.id, 0.5, now);
    }
    ToolLauncher::Options continuing() {
        auto options = ToolLaunchTest::options(Provider::claude);
        options.continueConversation = true;
        return options;
    }
};

TEST_F(ContinueTest, ResumesTheNewestConversationOnAnotherAccount) {
    const auto t = fs::file_time_type::clock::now();
    setup.addClaudeConversation("old-1", setup.folder, "older", t - std::chrono::hours(2));
    setup.addClaudeConversation("new-2", setup.folder, "newer", t - std::chrono::minutes(5));
    SessionOrigins(setup.paths).record("new-2", work.id, now);
    // The project maps Claude to the conversation's account: that mapping gives way quietly.
    setup.addProject(setup.folder, Provider::claude, Rule::all(), Mapping::makeProfile(work.id));

    const auto execution = launch(continuing());

    EXPECT_EQ(execution.environment.at("CLAUDE_CONFIG_DIR"), *home.home.path());
    EXPECT_THAT(std::vector(execution.arguments.end() - 2, execution.arguments.end()), ElementsAre("--resume", "new-2"));
    EXPECT_EQ(after(execution.arguments, "--session-id"), std::nullopt);
    EXPECT_EQ(records().at(0).sessionID, "new-2");
    EXPECT_EQ(SessionOrigins(setup.paths).origin("new-2"), home.id);
    EXPECT_THAT(err.str(), Not(HasSubstr("no longer available")));
    const auto week = counts();
    EXPECT_EQ(week.at("switch"), 1);
    EXPECT_EQ(week.at("chosen.auto"), 1);
    EXPECT_FALSE(week.contains("resumePicker"));
}

TEST_F(ContinueTest, TheAccountOfAConversationOpenedByIdComesFromTheLaunchLog) {
    setup.addClaudeConversation("abc-9", setup.folder, "hi", fs::file_time_type::clock::now());
    LaunchLog(setup.paths, inspector)
        .record(LaunchRecord{work.id, Provider::claude, setup.folder, now, "terminal", {1, 1.0}, "/bin/claude",
                             "ABC-9", true},
                [] {}, [] {});

    EXPECT_EQ(launch(continuing()).environment.at("CLAUDE_CONFIG_DIR"), *home.home.path());
}

TEST_F(ContinueTest, SeveralConversationsOnATerminalAreOfferedByNumber) {
    const auto t = fs::file_time_type::clock::now();
    setup.addClaudeConversation("old-1", setup.folder, "fix the\nparser", t - std::chrono::hours(3));
    setup.addClaudeConversation("new-2", setup.folder, "add tests", t - std::chrono::minutes(1));
    interactive = true;
    input.str("x\n2\n");

    const auto execution = launch(continuing());

    EXPECT_THAT(std::vector(execution.arguments.end() - 2, execution.arguments.end()), ElementsAre("--resume", "old-1"));
    EXPECT_THAT(err.str(), HasSubstr("  1. add tests · "));
    EXPECT_THAT(err.str(), HasSubstr("  2. fix the parser · "));
    EXPECT_EQ(counts().at("resumePicker"), 1);
    // The account it ran on is unknown: the best one is taken.
    EXPECT_EQ(execution.environment.at("CLAUDE_CONFIG_DIR"), *work.home.path());
    EXPECT_FALSE(counts().contains("switch"));
}

TEST_F(ContinueTest, RefusalsNameWhatIsMissing) {
    HelperContext context{setup.user, setup.paths, environment, out, err, "/zumbrel", false};
    ToolLauncher::Dependencies dependencies;
    dependencies.inspector = inspector;
    dependencies.now = [] { return now; };
    dependencies.exec = [this](const ToolExecution& execution) { executions.push_back(execution); };
    dependencies.folder = setup.folder;
    const ToolLauncher launcher(context, dependencies);

    try {
        launcher.launch(continuing());
        FAIL() << "launched";
    } catch (const Error& error) {
        EXPECT_EQ(std::string(error.what()), "No Claude conversation to continue in " + setup.folder + ".");
    }

    // No other account has usage to go by: the conversation's own is listed with the others.
    setup.addClaudeConversation("s-1", setup.folder, "hi", fs::file_time_type::clock::now());
    SessionOrigins(setup.paths).record("s-1", work.id, now);
    StateStore(setup.paths).snapshots().update(
        [&](std::map<ProfileID, UsageSnapshot>& snapshots) { snapshots.erase(home.id); });
    try {
        launcher.launch(continuing());
        FAIL() << "launched";
    } catch (const Scorer::NoEligibleProfile& error) {
        EXPECT_EQ(std::string(error.what()),
                  "No eligible Claude profile for auto.\n  claude-home: no usage data yet\n"
                  "  claude-work: this conversation ran on it");
    }
    // Named explicitly, the conversation's own account is used.
    auto named = continuing();
    named.profile = "claude-work";
    launcher.launch(named);
    EXPECT_EQ(executions.back().environment.at("CLAUDE_CONFIG_DIR"), *work.home.path());
}

TEST(ToolSessionArguments, FindsTheConversationTheArgumentsOpen) {
    struct Case {
        Provider provider;
        std::vector<std::string> arguments;
        std::optional<std::string> conversation;
        bool acceptsSessionID;
    };
    const std::vector<Case> cases = {
        {Provider::claude, {}, std::nullopt, true},
        {Provider::claude, {"fix the tests"}, std::nullopt, true},
        {Provider::claude, {"--resume", "abc-1"}, "abc-1", false},
        {Provider::claude, {"-r", "abc-1", "--model", "opus"}, "abc-1", false},
        {Provider::claude, {"--resume=abc-1"}, "abc-1", false},
        {Provider::claude, {"--resume"}, std::nullopt, false},
        {Provider::claude, {"--resume", "--verbose"}, std::nullopt, false},
        {Provider::claude, {"--session-id", "abc-2"}, "abc-2", false},
        {Provider::claude, {"--resume", "abc-1", "--fork-session"}, std::nullopt, false},
        {Provider::claude, {"--resume", "abc-1", "--fork-session", "--session-id", "abc-3"}, "abc-3", false},
        {Provider::claude, {"--resume", "../../etc"}, std::nullopt, false},
        {Provider::claude, {"--", "--resume", "abc-1"}, std::nullopt, true},
        {Provider::claude, {"-c"}, std::nullopt, false},
        {Provider::claude, {"--version"}, std::nullopt, false},
        {Provider::claude, {"mcp", "add", "x"}, std::nullopt, false},
        {Provider::codex, {"resume", "0199-a"}, "0199-a", true},
        {Provider::codex, {"resume", "--last"}, std::nullopt, true},
        {Provider::codex, {"--full-auto", "resume", "0199-a"}, "0199-a", true},
        {Provider::codex, {"fix", "resume"}, std::nullopt, true},
        {Provider::antigravity, {"resume", "x"}, std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        EXPECT_EQ(ToolSessionArguments::conversation(c.provider, c.arguments), c.conversation);
        if (c.provider == Provider::claude) {
            EXPECT_EQ(ToolSessionArguments::acceptsSessionID(c.arguments), c.acceptsSessionID);
        }
    }
}

TEST(ResumePicker, ReadsANumberOrTakesTheNewest) {
    const std::vector<SessionSummary> sessions = {{"a", "first", now - std::chrono::minutes(3)},
                                                  {"b", std::nullopt, now - std::chrono::hours(5)},
                                                  {"c", "third", now - std::chrono::hours(24 * 4)}};
    struct Case {
        std::string input;
        std::optional<std::size_t> chosen;  // none: refused
    };
    for (const auto& c : std::vector<Case>{{"\n", 0}, {"2\n", 1}, {" 3 \n", 2}, {"0\n4\nb\n1\n", 0}, {"", std::nullopt},
                                           {"9\n", std::nullopt}}) {
        SCOPED_TRACE(c.input);
        std::istringstream in(c.input);
        std::ostringstream shown;
        if (c.chosen) {
            EXPECT_EQ(ResumePicker::choose(sessions, in, shown, now), *c.chosen);
        } else {
            EXPECT_THROW(ResumePicker::choose(sessions, in, shown, now), Error);
        }
        EXPECT_THAT(shown.str(), HasSubstr("  1. first · 3m ago\n  2. (no title) · 5h ago\n  3. third · 4d ago\n"));
    }
}

}  // namespace
}  // namespace zumbrel::helper
