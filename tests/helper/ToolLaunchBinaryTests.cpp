// End-to-end runs of the built `zumbrel` with fake `claude` and `codex` executables on a temporary
// home: what the tool is started with, and what the launch leaves in the home folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "helper/HelperProcess.hpp"
#include "helper/ToolLaunchSetup.hpp"
#include "core/launch/LaunchLog.hpp"
#include "core/process/LiveProcessInspector.hpp"
#include "core/sessions/SessionOrigins.hpp"
#include "core/support/Shell.hpp"
#include "support/TempDir.hpp"

namespace zumbrel {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using zumbrel::testing::finishHelper;
using zumbrel::testing::HelperRun;
using zumbrel::testing::HelperStart;
using zumbrel::testing::readFile;
using zumbrel::testing::startHelper;
using zumbrel::testing::ToolLaunchSetup;

// Writes what it was started with to $FAKE_LOG: its process id, each argument and its
// environment. With $FAKE_WAIT set it then says it is ready and waits until that file appears.
constexpr const char* fakeTool = R"sh(#!/bin/sh
{
  echo "pid=$$"
  echo "ignored=$(sed -n 's/^SigIgn:[[:space:]]*//p' /proc/$$/status)"
  for a in "$@"; do printf 'arg=%s\n' "$a"; done
  env | sed 's/^/env=/'
} > "$FAKE_LOG"
if [ -n "$FAKE_WAIT" ]; then
  : > "$FAKE_WAIT.ready"
  while [ ! -e "$FAKE_WAIT" ]; do sleep 0.02; done
fi
exit 0
)sh";

class ToolLaunchBinaryTest : public ::testing::Test {
protected:
    ToolLaunchSetup setup;
    std::map<std::string, std::string> environment;

    void SetUp() override {
        setup.writeTool("claude", fakeTool);
        setup.writeTool("codex", fakeTool);
        environment = {{"HOME", setup.user.home.string()},
                       {"ZUMBREL_HOME", setup.paths.root().string()},
                       {"XDG_CONFIG_HOME", (setup.root.path() / "xdg").string()},
                       {"XDG_DATA_HOME", (setup.root.path() / "xdg-data").string()},
                       {"PATH", setup.bin.string() + ":/usr/bin:/bin"},
                       {"ANTHROPIC_API_KEY", "sk-ant-secret"},
                       {"CLAUDE_CODE_OAUTH_TOKEN", "token"},
                       {"OPENAI_API_KEY", "sk-openai-secret"},
                       {"CODEX_API_KEY", "sk-codex-secret"},
                       {"FAKE_LOG", log("run").string()},
                       {"ZUMBREL_TEST_REAL_HOME", setup.user.home.string()}};
    }

    fs::path log(const std::string& name) const { return setup.root.path() / (name + ".log"); }

    // How the helper runs in the setup's folder with `environment` plus `extra`, its outputs going
    // to files named after `name`.
    HelperStart helper(const std::vector<std::string>& arguments, const std::string& name,
                       const std::map<std::string, std::string>& extra = {}) const {
        auto variables = environment;
        for (const auto& [key, value] : extra) variables[key] = value;
        return HelperStart{ZUMBREL_TEST_HELPER_BINARY, arguments, variables, setup.folder, "/dev/null",
                           setup.root.path() / (name + ".out"), setup.root.path() / (name + ".err")};
    }

    // Starts the helper; gives its process id.
    pid_t start(const std::vector<std::string>& arguments, const std::string& name,
                const std::map<std::string, std::string>& extra = {}) {
        return startHelper(helper(arguments, name, extra));
    }

    HelperRun finish(pid_t pid, const std::string& name) const { return finishHelper(pid, helper({}, name)); }

    HelperRun run(const std::vector<std::string>& arguments, const std::string& name = "run",
                  const std::map<std::string, std::string>& extra = {}) {
        return finish(start(arguments, name, extra), name);
    }

    // What the fake tool recorded: "pid", and every "arg" and "env" line in order.
    static std::multimap<std::string, std::string> seen(const fs::path& file) {
        std::multimap<std::string, std::string> lines;
        std::istringstream text(readFile(file));
        for (std::string line; std::getline(text, line);) {
            const auto equals = line.find('=');
            if (equals != std::string::npos) lines.emplace(line.substr(0, equals), line.substr(equals + 1));
        }
        return lines;
    }
    static std::vector<std::string> values(const std::multimap<std::string, std::string>& lines, const std::string& key) {
        std::vector<std::string> found;
        for (auto [at, end] = lines.equal_range(key); at != end; ++at) found.push_back(at->second);
        return found;
    }
    static std::optional<std::string> variable(const std::multimap<std::string, std::string>& lines,
                                               const std::string& name) {
        for (const auto& line : values(lines, "env")) {
            if (line.starts_with(name + "=")) return line.substr(name.size() + 1);
        }
        return std::nullopt;
    }

    std::vector<LaunchRecord> records() const {
        return LaunchLog(setup.paths, std::make_shared<LiveProcessInspector>()).records();
    }
};

TEST_F(ToolLaunchBinaryTest, TheToolRunsAsTheRecordedProcessWithItsProfileEnvironment) {
    const Profile claude = setup.addProfile(Provider::claude, "work");
    const Profile codex = setup.addProfile(Provider::codex, "work");

    const HelperRun first = run({"claude", "--profile", "claude-work", "--", "--model", "opus"});
    ASSERT_EQ(first.status, 0) << first.err;
    const auto lines = seen(log("run"));
    EXPECT_EQ(variable(lines, "CLAUDE_CONFIG_DIR"), *claude.home.path());
    for (const char* name : {"ANTHROPIC_API_KEY", "CLAUDE_CODE_OAUTH_TOKEN"}) {
        EXPECT_EQ(variable(lines, name), std::nullopt) << name;
    }
    const auto arguments = values(lines, "arg");
    ASSERT_GE(arguments.size(), 2u);
    EXPECT_EQ(std::vector(arguments.end() - 2, arguments.end()), (std::vector<std::string>{"--model", "opus"}));
    EXPECT_THAT(arguments, Contains("--settings"));
    EXPECT_THAT(arguments, Contains("--session-id"));
    // The record names the process the tool ran in.
    const auto launches = records();
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(std::to_string(launches[0].process.pid), values(lines, "pid").at(0));
    EXPECT_EQ(launches[0].folder, setup.folder);
    EXPECT_EQ(launches[0].executable, (setup.bin / "claude").string());
    EXPECT_THAT(first.err, HasSubstr("ANTHROPIC_API_KEY is set in your shell."));
    // The helper ignores SIGPIPE; the tool must not inherit that.
    const auto ignored = std::stoull(values(lines, "ignored").at(0), nullptr, 16);
    EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u);

    const HelperRun second = run({"codex", "--profile", "codex-work"});
    ASSERT_EQ(second.status, 0) << second.err;
    const auto codexLines = seen(log("run"));
    EXPECT_EQ(variable(codexLines, "CODEX_HOME"), *codex.home.path());
    EXPECT_EQ(variable(codexLines, "OPENAI_API_KEY"), std::nullopt);
    EXPECT_EQ(variable(codexLines, "CODEX_API_KEY"), std::nullopt);
    EXPECT_TRUE(values(codexLines, "arg").empty());
    EXPECT_THAT(second.err, HasSubstr("OPENAI_API_KEY is set in your shell."));
    EXPECT_THAT(second.err, HasSubstr("CODEX_API_KEY is set in your shell."));
    EXPECT_THAT(second.err, Not(HasSubstr("ANTHROPIC_API_KEY")));
}

TEST_F(ToolLaunchBinaryTest, ASecondLaunchOfAnOpenConversationIsRefused) {
    setup.addProfile(Provider::claude, "work");
    setup.addProfile(Provider::claude, "home");
    const fs::path wait = setup.root.path() / "release";

    const pid_t first = start({"claude", "--profile", "claude-work", "--", "--resume", "abc-123"}, "first",
                              {{"FAKE_WAIT", wait.string()}, {"FAKE_LOG", log("first").string()}});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(wait.string() + ".ready") && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(fs::exists(wait.string() + ".ready")) << readFile(setup.root.path() / "first.err");

    const HelperRun second = run({"claude", "--profile", "claude-home", "--", "--resume", "ABC-123"}, "second");
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.err, "This conversation is already open in another session (claude-work, pid " +
                              std::to_string(first) + "), so it wasn't opened again. Quit it there first.\n");
    EXPECT_FALSE(fs::exists(log("run")));

    testing::writeFile(wait, "");
    EXPECT_EQ(finish(first, "first").status, 0);
    // Now that it has ended, the conversation opens again.
    EXPECT_EQ(run({"claude", "--profile", "claude-home", "--", "--resume", "ABC-123"}).status, 0);
    EXPECT_EQ(records().size(), 2u);
}

TEST_F(ToolLaunchBinaryTest, ContinueResumesTheConversationOnAnotherAccount) {
    const Profile work = setup.addProfile(Provider::claude, "work");
    const Profile home = setup.addProfile(Provider::claude, "home");
    setup.setUsage(work.id, 0.95, systemNow());
    setup.setUsage(home.id, 0.4, systemNow());
    setup.addClaudeConversation("conv-1", setup.folder, "make it faster", fs::file_time_type::clock::now());
    SessionOrigins(setup.paths).record("conv-1", work.id, systemNow());

    const HelperRun continued = run({"claude", "--continue"});
    ASSERT_EQ(continued.status, 0) << continued.err;
    const auto lines = seen(log("run"));
    EXPECT_EQ(variable(lines, "CLAUDE_CONFIG_DIR"), *home.home.path());
    const auto arguments = values(lines, "arg");
    ASSERT_GE(arguments.size(), 2u);
    EXPECT_EQ(std::vector(arguments.end() - 2, arguments.end()), (std::vector<std::string>{"--resume", "conv-1"}));
    // Remembered by the launch's detached bookkeeping, which may still be at work.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (SessionOrigins(setup.paths).origin("conv-1") != home.id && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(SessionOrigins(setup.paths).origin("conv-1"), home.id);
}

TEST_F(ToolLaunchBinaryTest, ProjectRulesRefuseWithTheResolversSentenceAndForceAdmits) {
    const Profile work = setup.addProfile(Provider::claude, "work");
    const Profile home = setup.addProfile(Provider::claude, "home");
    setup.addProject(setup.folder, Provider::claude, Rule::only({work.id}));

    const HelperRun refused = run({"claude", "--profile", "claude-home"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "claude-home isn't allowed in app. Use `--force` to launch it anyway, or change the "
                           "list:\n  zumbrel project claude only … --path " +
                               Shell::quote(setup.folder) + "\n");
    EXPECT_FALSE(fs::exists(log("run")));
    EXPECT_TRUE(records().empty());

    const HelperRun forced = run({"claude", "--profile", "claude-home", "--force"});
    ASSERT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(variable(seen(log("run")), "CLAUDE_CONFIG_DIR"), *home.home.path());
}

TEST_F(ToolLaunchBinaryTest, UsageErrorsAndHelp) {
    EXPECT_EQ(run({"claude", "--profile"}).status, 2);
    EXPECT_EQ(run({"claude", "--model", "opus"}).status, 2);
    const HelperRun help = run({"codex", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_THAT(help.out, HasSubstr("--continue"));
    EXPECT_FALSE(fs::exists(log("run")));
}

}  // namespace
}  // namespace zumbrel
