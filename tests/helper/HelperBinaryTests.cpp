// End-to-end runs of the built helper (the test build, which takes the real user's home from
// $ZUMBREL_TEST_REAL_HOME) on a temporary home, with a fake `claude` on PATH: exit statuses, the
// project commands, the status line, the command-line link, the profile commands and sign-ins that
// a signal cuts short.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "helper/HelperProcess.hpp"
#include "core/model/Rule.hpp"
#include "core/platform/Files.hpp"
#include "core/process/LiveProcessInspector.hpp"
#include "core/profiles/LoginAttempts.hpp"
#include "core/profiles/ProfileManager.hpp"
#include "core/store/ConfigStore.hpp"
#include "support/OnTerminal.hpp"
#include "support/TempDir.hpp"
#include "support/Waiting.hpp"

namespace zumbrel {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using zumbrel::testing::finishHelper;
using zumbrel::testing::HelperRun;
using zumbrel::testing::HelperStart;
using zumbrel::testing::readFile;
using zumbrel::testing::startHelper;
using zumbrel::testing::TempDir;
using zumbrel::testing::writeFile;

// A fake Claude Code: every call is appended to $FAKE_STATE/calls; its login prints a line and
// signs the folder in as the account in $FAKE_STATE/account (or exits with $FAKE_STATE/login-status
// when that file exists); its sign-in check answers from the folder; its logout signs it out (or
// exits with $FAKE_STATE/logout-status when that file exists).
// With $FAKE_STATE/login-hangs or status-hangs the login or the check hangs instead (see `hang`),
// or, with $FAKE_STATE/raw-keys, the login waits for a key as the real one does (see `keys`).
constexpr const char* fakeClaude = R"sh(#!/bin/sh
echo "$*" >> "$FAKE_STATE/calls"
ulimit -c 0
# Ignores its input and SIGTERM and runs until killed (for a minute at the most), with a child of
# its own when $FAKE_STATE/with-child exists, as Codex has its native program. Each process is
# listed in $FAKE_STATE/running, then $FAKE_STATE/ready appears.
hang() {
  trap '' TERM
  if [ -e "$FAKE_STATE/with-child" ]; then sleep 60 & echo $! >> "$FAKE_STATE/running"; fi
  echo $$ >> "$FAKE_STATE/running"
  : > "$FAKE_STATE/ready"
  i=0; while [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done
  exit 1
}
# Reads the keyboard itself, as Claude Code does while it waits: the terminal in raw mode, so that
# Ctrl-C and Ctrl-\ come as keys, not signals; it ends on the first with 130, on the second with
# 131, and puts the terminal back as it found it.
keys() {
  saved=$(stty -g)
  stty raw -echo
  echo $$ >> "$FAKE_STATE/running"
  : > "$FAKE_STATE/ready"
  while key=$(dd bs=1 count=1 2>/dev/null | od -An -tx1) && [ -n "$key" ]; do
    case $key in
      *03) stty "$saved"; exit 130 ;;
      *1c) stty "$saved"; exit 131 ;;
    esac
  done
  exit 1
}
case "$1 $2" in
  'auth login')
    echo "Open this page to sign in"
    if [ -e "$FAKE_STATE/raw-keys" ]; then keys; fi
    if [ -e "$FAKE_STATE/login-hangs" ]; then hang; fi
    if [ -e "$FAKE_STATE/login-status" ]; then exit "$(cat "$FAKE_STATE/login-status")"; fi
    cp "$FAKE_STATE/account" "$CLAUDE_CONFIG_DIR/signed-in" ;;
  'auth status')
    if [ -e "$FAKE_STATE/status-hangs" ]; then hang; fi
    if [ -e "$CLAUDE_CONFIG_DIR/signed-in" ]; then cat "$CLAUDE_CONFIG_DIR/signed-in"; else echo '{"loggedIn":false}'; fi ;;
  'auth logout')
    if [ -e "$FAKE_STATE/logout-status" ]; then exit "$(cat "$FAKE_STATE/logout-status")"; fi
    rm -f "$CLAUDE_CONFIG_DIR/signed-in" ;;
esac
)sh";

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string accountJSON(const std::string& email) {
    return R"({"loggedIn":true,"email":")" + email + R"(","subscriptionType":"max","orgName":"Analytical"})";
}

class HelperBinaryTest : public ::testing::Test {
protected:
    TempDir root;
    fs::path home = root / "home";
    fs::path zumbrelHome = root / "zumbrel";
    fs::path bin = root / "bin";
    fs::path state = root / "state";
    fs::path work = root / "work";
    std::string helper = ZUMBREL_TEST_HELPER_BINARY;
    // When set, standard input is read from this file instead of the `input` text.
    fs::path inputFile;

    void SetUp() override {
        for (const auto& folder : {home, bin, state, work}) fs::create_directories(folder);
        writeFile(bin / "claude", fakeClaude);
        fs::permissions(bin / "claude", fs::perms::owner_all);
        writeFile(state / "account", accountJSON("ada@example.com"));
    }

    std::map<std::string, std::string> environment() const {
        return {{"HOME", home.string()},
                {"ZUMBREL_TEST_REAL_HOME", home.string()},
                {"ZUMBREL_HOME", zumbrelHome.string()},
                {"XDG_CONFIG_HOME", (root / "xdg").string()},
                {"XDG_DATA_HOME", (root / "data").string()},
                {"PATH", bin.string() + ":/usr/bin:/bin"},
                {"FAKE_STATE", state.string()}};
    }

    HelperRun run(std::vector<std::string> arguments, const std::map<std::string, std::string>& extra = {},
                  const std::string& input = "") const {
        return runProgram(helper, std::move(arguments), extra, input);
    }

    // How `program` runs in `work` with the test environment plus `extra`, standard input read
    // from `input`, in a session of its own (no controlling terminal whose width it could read).
    HelperStart helperStart(const std::string& program, std::vector<std::string> arguments,
                            const std::map<std::string, std::string>& extra = {}, const std::string& input = "") const {
        auto variables = environment();
        for (const auto& [key, value] : extra) variables[key] = value;
        const fs::path in = inputFile.empty() ? root / "run.in" : inputFile;
        if (inputFile.empty()) writeFile(in, input);
        return HelperStart{program, std::move(arguments), variables, work, in, root / "run.out", root / "run.err", true};
    }

    // Runs `program` as helperStart says; gives its exit status and outputs.
    HelperRun runProgram(const std::string& program, std::vector<std::string> arguments,
                         const std::map<std::string, std::string>& extra = {}, const std::string& input = "") const {
        const HelperStart start = helperStart(program, std::move(arguments), extra, input);
        return finishHelper(startHelper(start), start);
    }

    ZumbrelPaths paths() const { return ZumbrelPaths(zumbrelHome, RealUser{home, "/bin/sh", "tester"}); }
    // A pending Claude profile, as the app's sign-in sheet makes it before the login.
    void createPending(const std::string& slug) const {
        paths().prepare();
        ProfileManager(paths(), std::make_shared<LiveProcessInspector>()).createPending(Provider::claude, "Work", slug);
    }
    ZumbrelConfig config() const { return ConfigStore(paths()).load(); }
    std::string calls() const { return fs::exists(state / "calls") ? readFile(state / "calls") : ""; }
    std::optional<LoginAttempts::Result> attempt(const std::string& id) const {
        return LoginAttempts(paths()).read(id);
    }

    // Makes the fake's login or its check (`what`: "login" or "status") hang from now on, with a
    // child of its own or not; clears what an earlier hang left.
    void hangIn(const std::string& what, bool withChild) const {
        for (const char* name : {"login-hangs", "status-hangs", "raw-keys", "with-child", "running", "ready", "calls"})
            fs::remove(state / name);
        writeFile(state / (what + "-hangs"), "");
        if (withChild) writeFile(state / "with-child", "");
    }
    // Makes the fake's login read the keyboard in raw mode until a Ctrl-C or Ctrl-\ (see `keys`).
    void readKeysInLogin() const {
        hangIn("login", false);
        writeFile(state / "raw-keys", "");
    }
    void stopHanging() const {
        for (const char* name : {"login-hangs", "status-hangs", "raw-keys", "with-child"}) fs::remove(state / name);
    }
    // Waits for the hanging fake to be ready; gives the processes it runs.
    std::vector<ProcessFingerprint> hanging() const {
        std::vector<ProcessFingerprint> processes;
        if (!testing::waitFor([&] { return fs::exists(state / "ready"); }, std::chrono::seconds(20))) return processes;
        std::istringstream pids(readFile(state / "running"));
        for (int pid = 0; pids >> pid;)
            if (auto process = LiveProcessInspector().fingerprint(pid)) processes.push_back(*process);
        // Past the trap that makes it deaf to SIGTERM.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return processes;
    }
    // Whether each of them has ended (a moment is allowed for the last one to go).
    static bool allGone(const std::vector<ProcessFingerprint>& processes) {
        const LiveProcessInspector inspector;
        return testing::waitFor(
            [&] {
                return std::none_of(processes.begin(), processes.end(),
                                    [&](const auto& p) { return inspector.isAlive(p); });
            },
            std::chrono::seconds(2));
    }
    // The test environment as NAME=value texts.
    std::vector<std::string> environmentTexts() const {
        std::vector<std::string> texts;
        for (const auto& [key, value] : environment()) texts.push_back(key + "=" + value);
        return texts;
    }
    // The wait status of the program on the terminal once it has ended (20 seconds at the most),
    // with all it showed taken.
    static std::optional<int> endOf(testing::OnTerminal& terminal) {
        std::optional<int> status;
        testing::waitFor(
            [&] {
                terminal.drain();
                return (status = terminal.ended()).has_value();
            },
            std::chrono::seconds(20));
        terminal.drain();
        return status;
    }
    bool loginRecorded(const std::string& id) const {
        return ProfileManager(paths(), std::make_shared<LiveProcessInspector>()).logins().read().contains(ProfileID(id));
    }
};

// --- exit statuses ---

TEST_F(HelperBinaryTest, HelpExitsZeroOnEveryCommand) {
    const std::vector<std::vector<std::string>> commands = {
        {"--help"},           {"statusline", "--help"},     {"add", "--help"},          {"rm", "--help"},
        {"project", "--help"}, {"link", "--help"},          {"profile", "--help"},      {"profile", "ls", "--help"},
        {"profile", "add", "--help"}, {"profile", "adopt", "--help"}, {"profile", "login", "--help"},
        {"profile", "unhide", "--help"}, {"profile", "rm", "--help"},
    };
    for (const auto& command : commands) {
        const auto result = run(command);
        EXPECT_EQ(result.status, 0) << command.front() << " " << command.back() << ": " << result.err;
        EXPECT_THAT(result.out, HasSubstr("Usage:"));
    }
}

TEST_F(HelperBinaryTest, UsageErrorsExitTwo) {
    const std::vector<std::vector<std::string>> commands = {
        {},                                       // no command
        {"nonsense"},                             // unknown command
        {"statusline"},                           // --profile missing
        {"profile"},                              // no profile subcommand
        {"profile", "add", "claude"},             // --name missing
        {"profile", "add", "vim", "--name", "X"}, // unknown tool
        {"profile", "login", "claude-work", "--attempt", "ABC"},  // not an attempt id
        {"project", "claude"},                    // no choice
        {"project", "claude", "only"},            // no accounts
        {"project", "claude", "some", "--path", "."},
        {"project", "claude", "all", "claude-x"},
    };
    for (const auto& command : commands) {
        const auto result = run(command);
        std::string shown;
        for (const auto& word : command) shown += word + " ";
        EXPECT_EQ(result.status, 2) << shown << result.out << result.err;
        EXPECT_THAT(result.err, Not(IsEmpty())) << shown;
    }
    EXPECT_EQ(calls(), "");
}

TEST_F(HelperBinaryTest, FailuresPrintTheSentenceAndExitOne) {
    const auto result = run({"profile", "unhide", "claude-nobody"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "No profile 'claude-nobody'. See `zumbrel profile ls`.\n");
    EXPECT_EQ(result.out, "");
}

// --- projects ---

TEST_F(HelperBinaryTest, ProjectsAreAddedRuledAndRemoved) {
    fs::create_directories(work / "app" / "src");
    const std::string app = fs::canonical(work / "app").string();

    auto result = run({"add", "app"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "Added " + app + " as a project.\n");
    result = run({"add", app + "/"});
    EXPECT_EQ(result.out, app + " is already a project.\n");
    ASSERT_EQ(config().projects.size(), 1u);

    // Rules go to the innermost project containing the folder; an unknown account is refused
    // with the registry's sentence and changes nothing.
    result = run({"project", "claude", "only", "claude-ghost", "--path", app + "/src"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "No profile 'claude-ghost'. See `zumbrel profile ls`.\n");
    EXPECT_EQ(config().projects[0].ruleFor(Provider::claude), Rule::all());

    result = run({"project", "codex", "off", "--path", app + "/src"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "app (" + app + "): Codex is off.\n");
    EXPECT_EQ(config().projects[0].ruleFor(Provider::codex), Rule::off());
    result = run({"project", "codex", "all", "--path", app});
    EXPECT_EQ(result.out, "app (" + app + "): Codex may use any of its accounts.\n");
    EXPECT_TRUE(config().projects[0].rules.empty());

    result = run({"project", "claude", "all", "--path", (work / "elsewhere").string()});
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.err, HasSubstr("isn't in a registered project. Run `zumbrel add` there first."));

    // `rm` without a path removes the current folder's project.
    result = run({"rm"}, {});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, fs::canonical(work).string() + " isn't a registered project.\n");
    result = run({"rm", "app"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "Removed the project " + app + ".\n");
    EXPECT_TRUE(config().projects.empty());
}

TEST_F(HelperBinaryTest, FolderNamesAreCleanedBeforeTheyArePrinted) {
    const fs::path odd = work / "evil\x1b]0;owned\x07name";
    fs::create_directories(odd);
    const auto result = run({"add", odd.string()});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "Added " + fs::canonical(work).string() + "/evil?]0;owned?name as a project.\n");
    EXPECT_EQ(config().projects.at(0).path, fs::canonical(odd).string());
}

// --- status line ---

// What Claude passes: the session's details, five-hour window 93.2% used, weekly 40%.
std::string statusInput() { return readFile(fs::path(ZUMBREL_TEST_FIXTURES) / "statusline" / "near-limit.json"); }

TEST_F(HelperBinaryTest, StatusLinePrintsTheTipNearALimit) {
    const std::map<std::string, std::string> plain{{"NO_COLOR", "1"}, {"COLUMNS", "80"}};
    auto result = run({"statusline", "--profile", "claude-work"}, plain, statusInput());
    EXPECT_EQ(result.status, 0) << result.err;
    // Right-aligned two columns before the edge: 78 columns of room, 52 of them the tip.
    EXPECT_EQ(result.out, std::string(26, ' ') + "◐ claude-work 93% 5-hour · zumbrel claude --continue\n");

    result = run({"statusline", "--profile", "claude-work"}, {{"COLUMNS", "0"}}, statusInput());
    EXPECT_EQ(result.out,
              "\x1b[2m◐ claude-work \x1b[0;33m93%\x1b[0;2m 5-hour · zumbrel claude --continue\x1b[0m\n");

    // Below the threshold, or with input Claude didn't send as documented: nothing.
    result = run({"statusline", "--profile", "claude-work"}, plain,
                 R"({"rate_limits":{"five_hour":{"used_percentage":89.5}}})");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    result = run({"statusline", "--profile", "claude-work"}, plain, "not json");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
}

TEST_F(HelperBinaryTest, StatusLineKeepsTheUsersOwnRowsAndHonoursTheSwitch) {
    // The profile's settings name the user's own status line, which gets Claude's input.
    const fs::path folder = zumbrelHome / "profiles" / "claude" / "work";
    fs::create_directories(folder);
    writeFile(folder / "settings.json",
              R"({"statusLine":{"type":"command","command":"printf 'own %s\\nsecond\\n' \"$(wc -c)\""}})");
    const std::string input = statusInput();
    writeFile(zumbrelHome / "config.json",
              R"({"schemaVersion":2,"profiles":[{"id":"claude-work","provider":"claude","name":"Work",)"
              R"("home":{"path":{"_0":")" + folder.string() + R"("}},"state":"active","hidden":false,)"
              R"("createdAt":"2025-01-01T00:00:00.000Z"}],"projects":[],"settings":{}})");
    const std::map<std::string, std::string> plain{{"NO_COLOR", "1"}, {"COLUMNS", "100"}};

    auto result = run({"statusline", "--profile", "claude-work"}, plain, input);
    EXPECT_EQ(result.status, 0) << result.err;
    const std::string own = "own " + std::to_string(input.size());
    const std::string tip = "◐ claude-work 93% 5-hour · zumbrel claude --continue";
    EXPECT_EQ(result.out, own + std::string(98 - own.size() - 52, ' ') + tip + "\nsecond\n");

    // With the tip switched off only the user's rows are printed.
    ConfigStore(paths()).update([](ZumbrelConfig& value) { value.settings.statusLineTip = false; });
    result = run({"statusline", "--profile", "claude-work"}, plain, input);
    EXPECT_EQ(result.out, own + "\nsecond\n");
}

TEST_F(HelperBinaryTest, StatusLineRefusesAnInvalidProfileID) {
    const auto result = run({"statusline", "--profile", "../x"}, {}, statusInput());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "No profile '../x'. See `zumbrel profile ls`.\n");
}

TEST_F(HelperBinaryTest, StatusLineReadsAtMostOneMebibyteOfInput) {
    // The user's own status line, which counts the input it is given.
    const fs::path folder = home / ".claude";
    fs::create_directories(folder);
    writeFile(folder / "settings.json", R"({"statusLine":{"type":"command","command":"printf 'own %s\\n' \"$(wc -c)\""}})");
    const std::map<std::string, std::string> plain{{"NO_COLOR", "1"}, {"COLUMNS", "80"}};
    const std::string tip = std::string(26, ' ') + "◐ claude-work 93% 5-hour · zumbrel claude --continue\n";
    const std::string input = statusInput();
    constexpr std::size_t limit = 1 << 20;

    // Padded to exactly the limit, Claude's input is read and passed on whole.
    auto result = run({"statusline", "--profile", "claude-work"}, plain, input + std::string(limit - input.size(), ' '));
    EXPECT_EQ(result.status, 0) << result.err;
    const std::string own = "own " + std::to_string(limit);
    EXPECT_EQ(result.out, own + std::string(78 - own.size() - 52, ' ') + tip.substr(26));

    // One byte more is unreadable input: no tip, and the user's command gets nothing.
    result = run({"statusline", "--profile", "claude-work"}, plain, input + std::string(limit - input.size() + 1, ' '));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "own 0\n");

    // An input without end is not read to its end.
    inputFile = "/dev/zero";
    result = runProgram("/usr/bin/timeout", {"20", helper, "statusline", "--profile", "claude-work"}, plain);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "own 0\n");
}

TEST_F(HelperBinaryTest, ANamedPipeInPlaceOfTheConfigurationEndsCommandsAtOnce) {
    fs::create_directories(zumbrelHome);
    const fs::path config = zumbrelHome / "config.json";
    ASSERT_EQ(::mkfifo(config.c_str(), 0600), 0);
    // Under `timeout`, so that waiting on the pipe ends as status 124 instead of hanging the test.
    const auto bounded = [&](std::vector<std::string> arguments, const std::string& input = "") {
        arguments.insert(arguments.begin(), {"20", helper});
        return runProgram("/usr/bin/timeout", std::move(arguments), {{"NO_COLOR", "1"}, {"COLUMNS", "80"}}, input);
    };
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"profile", "ls"}, {"profile", "add", "claude", "--name", "Work"}, {"claude"}}) {
        const auto result = bounded(arguments);
        EXPECT_EQ(result.status, 1) << arguments.back();
        EXPECT_EQ(result.err, config.string() + ": cannot read file\n") << arguments.back();
    }
    // The status line shows what it can without the configuration (the tip, with the default
    // settings) rather than failing Claude's screen.
    const auto result = bounded({"statusline", "--profile", "claude-work"}, statusInput());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, std::string(26, ' ') + "◐ claude-work 93% 5-hour · zumbrel claude --continue\n");
    EXPECT_EQ(fs::symlink_status(config).type(), fs::file_type::fifo);
}

// --- command-line link ---

TEST_F(HelperBinaryTest, LinkWorksFromInsideTheBundleOnly) {
    const fs::path bundled = root / "Apps" / "Zumbrel.app" / "Contents" / "Helpers" / "zumbrel";
    fs::create_directories(bundled.parent_path());
    fs::copy_file(helper, bundled);
    const fs::path link = home / ".local" / "bin" / "zumbrel";

    auto result = run({"link"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, helper + " isn't the CLI inside Zumbrel.app. Run Zumbrel.app/Contents/Helpers/zumbrel link instead.\n");
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));

    const auto inBundle = [&](std::vector<std::string> arguments) {
        return runProgram(bundled.string(), std::move(arguments));
    };
    result = inBundle({"link"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "Linked " + link.string() + " → " + bundled.string() + ".\n");
    EXPECT_EQ(fs::read_symlink(link), bundled);
    result = inBundle({"link"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, link.string() + " already points at this zumbrel.\n");

    // Someone else's file is replaced only with --force, and kept beside the link.
    fs::remove(link);
    writeFile(link, "#!/bin/sh\necho mine\n");
    result = inBundle({"link"});
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.err, HasSubstr("isn't Zumbrel's. Nothing was changed; use --force to replace it."));
    EXPECT_EQ(readFile(link), "#!/bin/sh\necho mine\n");
    result = inBundle({"link", "--force"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(fs::read_symlink(link), bundled);
    EXPECT_EQ(readFile(link.string() + ".before-zumbrel"), "#!/bin/sh\necho mine\n");
    EXPECT_THAT(result.out, HasSubstr("wasn't deleted: it's now at " + link.string() + ".before-zumbrel"));
}

// --- profiles ---

TEST_F(HelperBinaryTest, ProfileAddSignsInThroughTheToolAndRecordsTheAccount) {
    auto result = run({"profile", "ls"});
    EXPECT_EQ(result.out,
              "No profiles yet. Add an account in Zumbrel's Settings → Profiles, or run "
              "`zumbrel profile add claude --name Work`.\n");

    result = run({"profile", "add", "claude", "--name", "Work"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "Signing in claude-work…\nOpen this page to sign in\nAdded claude-work as ada@example.com.\n");
    const auto profile = config().profile(ProfileID("claude-work"));
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->state, ProfileState::active);
    ASSERT_TRUE(profile->account);
    EXPECT_EQ(profile->account->email, "ada@example.com");
    ASSERT_NE(profile->home.path(), nullptr);
    EXPECT_EQ(fs::path(*profile->home.path()), zumbrelHome / "profiles" / "claude" / "work");
    EXPECT_TRUE(fs::exists(zumbrelHome / "profiles" / "claude" / "work" / "signed-in"));
    EXPECT_EQ(calls(), "auth login\nauth status --json\n");

    result = run({"profile", "ls"});
    EXPECT_EQ(result.out, "claude-work  Work  active  ada@example.com\n");

    result = run({"profile", "add", "claude", "--name", "work"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "claude-work already exists.\n");
}

TEST_F(HelperBinaryTest, ProfileAddGivesUpAnAccountThatIsAlreadyThere) {
    ASSERT_EQ(run({"profile", "add", "claude", "--name", "Work"}).status, 0);
    writeFile(state / "calls", "");

    // The same account again: refused, signed out of the new folder and the profile given up.
    auto result = run({"profile", "add", "claude", "--name", "Second"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "ada@example.com is already in Zumbrel as claude-work.\n");
    EXPECT_EQ(calls(), "auth login\nauth status --json\nauth logout\n");
    EXPECT_FALSE(config().profile(ProfileID("claude-second")));
    EXPECT_FALSE(fs::exists(zumbrelHome / "profiles" / "claude" / "second"));

    // A login that fails leaves nothing behind either.
    writeFile(state / "login-status", "3");
    result = run({"profile", "add", "claude", "--name", "Third"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "Login exited with status 3.\n");
    EXPECT_FALSE(config().profile(ProfileID("claude-third")));
    EXPECT_FALSE(fs::exists(zumbrelHome / "profiles" / "claude" / "third"));

    // A folder the tool can't log out of isn't thrown away with the account in it: the profile is
    // kept pending and the helper says so, with the way on.
    fs::remove(state / "login-status");
    writeFile(state / "logout-status", "4");
    result = run({"profile", "add", "claude", "--name", "Fourth"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "ada@example.com is already in Zumbrel as claude-work.\n"
              "Kept pending claude-fourth: Couldn't log claude-fourth out, so it's kept (pending) to try again: "
              "`zumbrel profile rm claude-fourth` once its tool works.\n");
    const auto kept = config().profile(ProfileID("claude-fourth"));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->state, ProfileState::pending);
    fs::remove(state / "logout-status");
    result = run({"profile", "rm", "claude-fourth"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_FALSE(config().profile(ProfileID("claude-fourth")));
}

// A new account that signed in and was accepted but couldn't be made ready (a folder or a named
// pipe where the session hub's or the shared setup's lock goes) is kept pending, and the helper
// says so with the ways on; once the obstacle is gone, `profile login` finishes it.
TEST_F(HelperBinaryTest, ProfileAddThatCantBeFinishedSaysWhatItKept) {
    struct Case {
        const char* name;
        const char* lock;
        bool namedPipe;
        std::string detail;
    };
    const Case cases[] = {
        {"a folder at the session hub's lock", "session-hub.lock", false, files::errnoText(EISDIR)},
        {"a named pipe at the shared setup's lock", "shared-setup.lock", true, "not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path lock = zumbrelHome / "state" / c.lock;
        fs::create_directories(lock.parent_path());
        fs::remove(lock);  // the lock file an earlier sign-in left
        if (c.namedPipe) {
            ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0);
        } else {
            fs::create_directory(lock);
        }

        auto result = run({"profile", "add", "claude", "--name", "Work"});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "Signing in claude-work…\nOpen this page to sign in\n");
        EXPECT_EQ(result.err, "Kept pending claude-work: " + lock.string() + ": " + c.detail +
                                  "\nSign it in with `zumbrel profile login claude-work`, or remove it with "
                                  "`zumbrel profile rm claude-work`.\n");
        const auto kept = config().profile(ProfileID("claude-work"));
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->state, ProfileState::pending);

        fs::remove(lock);
        result = run({"profile", "login", "claude-work"});
        EXPECT_EQ(result.status, 0) << result.err;
        const auto finished = config().profile(ProfileID("claude-work"));
        ASSERT_TRUE(finished);
        EXPECT_EQ(finished->state, ProfileState::active);
        ASSERT_TRUE(finished->account);
        EXPECT_EQ(finished->account->email, "ada@example.com");
        ASSERT_EQ(run({"profile", "rm", "claude-work"}).status, 0);
    }
}

// config.json moved away while its backup holds the accounts: the home lost its configuration.
// Every command that needs it says so with the command that restores the backup, and every change
// is refused, so the backup stays byte for byte as it was. Copied back, it brings the accounts back.
TEST_F(HelperBinaryTest, AConfigurationGoneBesideItsBackupIsReportedAndNeverWrittenOver) {
    ASSERT_EQ(run({"profile", "add", "claude", "--name", "Work"}).status, 0);
    writeFile(state / "account", accountJSON("bob@example.com"));
    ASSERT_EQ(run({"profile", "add", "claude", "--name", "Home"}).status, 0);
    ASSERT_EQ(run({"add", work.string()}).status, 0);
    const fs::path file = zumbrelHome / "config.json";
    const fs::path backup = zumbrelHome / "config.json.bak";
    const std::string backedUp = readFile(backup);
    ASSERT_THAT(backedUp, HasSubstr("claude-home"));
    fs::rename(file, root / "moved-away.json");

    const std::string sentence = file.string() + " is missing. Restore the previous version with: cp " +
                                 backup.string() + " " + file.string() + "\n";
    fs::create_directories(root / "other");
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"profile", "ls"},
             {"add", (root / "other").string()},
             {"project", "claude", "only", "claude-work", "--path", work.string()},
             {"rm", work.string()},
             {"profile", "add", "claude", "--name", "Third"},
             {"profile", "rm", "claude-home"},
             {"claude"}}) {
        SCOPED_TRACE(arguments.front() + (arguments.size() > 1 ? " " + arguments[1] : ""));
        const auto result = run(arguments);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, sentence);
        EXPECT_FALSE(fs::exists(file));
        EXPECT_EQ(readFile(backup), backedUp);
    }
    EXPECT_FALSE(fs::exists(zumbrelHome / "profiles" / "claude" / "third"));
    EXPECT_TRUE(fs::exists(zumbrelHome / "profiles" / "claude" / "home"));

    fs::copy_file(backup, file);
    const auto result = run({"profile", "ls"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out,
              "claude-work  Work  active  ada@example.com\n"
              "claude-home  Home  active  bob@example.com\n");
}

TEST_F(HelperBinaryTest, TerminalLoginIsCheckedAndRecordedAsTheAppsAttempt) {
    ASSERT_EQ(run({"profile", "add", "claude", "--name", "Work"}).status, 0);

    auto result = run({"profile", "login", "claude-work", "--terminal", "--attempt", "0123456789abcdef"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "Open this page to sign in\nLogged in claude-work as ada@example.com.\n");
    EXPECT_EQ(attempt("0123456789abcdef"), LoginAttempts::Result::ok);

    // Another account in the profile's folder is refused and signed out again.
    writeFile(state / "account", accountJSON("bob@example.com"));
    writeFile(state / "calls", "");
    result = run({"profile", "login", "claude-work", "--terminal", "--attempt", "00000000000000aa"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "That signed in as bob@example.com, but claude-work is ada@example.com. Log in as ada@example.com.\n");
    EXPECT_EQ(calls(), "auth login\nauth status --json\nauth logout\n");
    EXPECT_FALSE(fs::exists(zumbrelHome / "profiles" / "claude" / "work" / "signed-in"));
    EXPECT_EQ(attempt("00000000000000aa"), LoginAttempts::Result::failed);
    EXPECT_EQ(config().profile(ProfileID("claude-work"))->account->email, "ada@example.com");

    // A failed login and an unknown profile count as failed attempts too.
    writeFile(state / "login-status", "1");
    result = run({"profile", "login", "claude-work", "--attempt", "00000000000000bb"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "Login exited with status 1.\n");
    EXPECT_EQ(attempt("00000000000000bb"), LoginAttempts::Result::failed);
    result = run({"profile", "login", "claude-gone", "--terminal", "--attempt", "00000000000000cc"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(attempt("00000000000000cc"), LoginAttempts::Result::failed);
}

TEST_F(HelperBinaryTest, TerminalLoginActivatesAPendingProfile) {
    // The app's sign-in sheet made the pending profile and hands the login to the terminal.
    createPending("work");

    const auto result = run({"profile", "login", "claude-work", "--terminal", "--attempt", "0123456789abcdef"});
    EXPECT_EQ(result.status, 0) << result.err;
    const auto profile = config().profile(ProfileID("claude-work"));
    EXPECT_EQ(profile->state, ProfileState::active);
    EXPECT_EQ(profile->account->email, "ada@example.com");
    EXPECT_EQ(attempt("0123456789abcdef"), LoginAttempts::Result::ok);
}

TEST_F(HelperBinaryTest, ProfilesAreAdoptedUnhiddenAndRemoved) {
    ASSERT_EQ(run({"profile", "add", "claude", "--name", "Work"}).status, 0);

    auto result = run({"profile", "adopt", "claude"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "Claude accounts get their own folder so /login elsewhere can't change them. Add it with "
                          "`zumbrel profile add claude --name Work` (signs in once).\n");
    result = run({"profile", "adopt", "agy"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "Adopted Antigravity's own login as agy-main.\n");

    ConfigStore(paths()).update([](ZumbrelConfig& value) {
        for (auto& profile : value.profiles) profile.hidden = profile.id.rawValue == "claude-work";
    });
    result = run({"profile", "ls"});
    EXPECT_EQ(result.out,
              "claude-work  Work  active  ada@example.com  hidden\n"
              "agy-main     Main  active\n");
    result = run({"profile", "unhide", "claude-work"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_FALSE(config().profile(ProfileID("claude-work"))->hidden);

    // Removal signs out and moves the folder to the user's Trash; an adopted one is only unlisted.
    writeFile(state / "calls", "");
    result = run({"profile", "rm", "claude-work"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "Removed claude-work and moved its folder to the Trash.\n");
    EXPECT_EQ(calls(), "auth logout\n");
    EXPECT_FALSE(fs::exists(zumbrelHome / "profiles" / "claude" / "work"));
    EXPECT_TRUE(fs::exists(root / "data" / "Trash" / "files" / "work"));
    result = run({"profile", "rm", "agy-main"});
    EXPECT_EQ(result.out, "Removed agy-main from Zumbrel; Antigravity's own login was left as it is.\n");
    EXPECT_TRUE(config().profiles.empty());
}

TEST_F(HelperBinaryTest, RemovingAPendingProfileGivesItUp) {
    createPending("work");

    const auto result = run({"profile", "rm", "claude-work"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "Removed claude-work, which wasn't signed in yet.\n");
    EXPECT_TRUE(config().profiles.empty());
    EXPECT_FALSE(fs::exists(zumbrelHome / "profiles" / "claude" / "work"));
}

// --- interrupted sign-ins ---

// A signal sent to the helper while a new account signs in, or while the sign-in is checked, ends
// the tool (and a child of its own) instead of leaving it running; the new profile is given up
// (signed out first) and nothing stays recorded, so the same name can be added again at once. The
// status is the one a shell gives for the signal.
TEST_F(HelperBinaryTest, ASignalEndsTheSignInOfANewAccountAndGivesItUp) {
    struct Case {
        const char* name;
        std::string hangs;
        bool withChild;
        int signal;
    };
    const Case cases[] = {
        {"SIGTERM during the login", "login", false, SIGTERM},
        {"SIGHUP during the login of a tool with a child", "login", true, SIGHUP},
        {"SIGINT during the check", "status", false, SIGINT},
        {"SIGQUIT during the login", "login", false, SIGQUIT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hangIn(c.hangs, c.withChild);
        const HelperStart start = helperStart(helper, {"profile", "add", "claude", "--name", "Work"});
        const pid_t pid = startHelper(start);
        const auto processes = hanging();
        ASSERT_FALSE(processes.empty()) << readFile(root / "run.err");
        ASSERT_EQ(processes.size(), c.withChild ? 2u : 1u);

        const auto sent = std::chrono::steady_clock::now();
        ASSERT_EQ(::kill(pid, c.signal), 0);
        const HelperRun result = finishHelper(pid, start);
        EXPECT_LT(secondsSince(sent), 10.0) << "the tool gets its grace, not its own time";
        EXPECT_EQ(result.status, 128 + c.signal);
        EXPECT_EQ(result.err, "The login was cancelled.\n");
        EXPECT_TRUE(allGone(processes));
        EXPECT_FALSE(config().profile(ProfileID("claude-work")));
        EXPECT_FALSE(fs::exists(zumbrelHome / "profiles" / "claude" / "work"));
        EXPECT_FALSE(loginRecorded("claude-work"));
        EXPECT_THAT(calls(), ::testing::EndsWith("auth logout\n")) << "credentials may have been stored";

        stopHanging();
        const HelperRun again = run({"profile", "add", "claude", "--name", "Work"});
        EXPECT_EQ(again.status, 0) << again.err;
        ASSERT_EQ(run({"profile", "rm", "claude-work"}).status, 0);
    }
}

// Signing an account in again, in process or attached to the terminal: a signal ends the tool and
// the attempt is recorded as failed for the app; the profile stays as it was. SIGQUIT, sent to the
// helper alone, counts as much as the others while the attached tool runs.
TEST_F(HelperBinaryTest, ASignalEndsTheSignInOfAnAccountAndFailsTheAttempt) {
    ASSERT_EQ(run({"profile", "add", "claude", "--name", "Work"}).status, 0);
    struct Case {
        const char* name;
        bool terminal;
        int signal;
        std::string attempt;
    };
    const Case cases[] = {
        {"in process, SIGTERM", false, SIGTERM, "00000000000000bb"},
        {"attached, SIGTERM", true, SIGTERM, "00000000000000aa"},
        {"in process, SIGQUIT", false, SIGQUIT, "00000000000000bc"},
        {"attached, SIGQUIT", true, SIGQUIT, "00000000000000ac"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hangIn("login", false);
        std::vector<std::string> arguments{"profile", "login", "claude-work", "--attempt", c.attempt};
        if (c.terminal) arguments.push_back("--terminal");
        const HelperStart start = helperStart(helper, arguments);
        const pid_t pid = startHelper(start);
        const auto processes = hanging();
        ASSERT_EQ(processes.size(), 1u) << readFile(root / "run.err");

        const auto sent = std::chrono::steady_clock::now();
        ASSERT_EQ(::kill(pid, c.signal), 0);
        const HelperRun result = finishHelper(pid, start);
        EXPECT_LT(secondsSince(sent), 10.0) << "the tool gets its grace, not its own time";
        EXPECT_EQ(result.status, 128 + c.signal);
        EXPECT_EQ(result.err, "The login was cancelled.\n");
        EXPECT_TRUE(allGone(processes));
        EXPECT_EQ(attempt(c.attempt), LoginAttempts::Result::failed);
        const auto profile = config().profile(ProfileID("claude-work"));
        ASSERT_TRUE(profile);
        EXPECT_EQ(profile->state, ProfileState::active);
        EXPECT_EQ(profile->account->email, "ada@example.com");
    }
}

// At a terminal: a Ctrl-C typed there, or the terminal closed, ends the sign-in the same way. Also
// when the tool is attached to the terminal, where the key reaches the tool and ends it: as a
// signal when the tool leaves the terminal alone, as a key it reads itself when it has put the
// terminal in raw mode (and no signal reaches the helper). Either way the sign-in is cut short by
// the user, not failed by the tool, and Ctrl-\ is taken as Ctrl-C is. A new account is given up;
// the attempt of an account signed in again is recorded as failed, and the account stays as it
// was.
TEST_F(HelperBinaryTest, CtrlCOrAClosedTerminalEndsTheSignIn) {
    ASSERT_EQ(run({"profile", "add", "claude", "--name", "Main"}).status, 0);
    enum class Tool { inProcess, attached, attachedRaw };
    struct Case {
        const char* name;
        // `profile login --terminal` of the account there is; else `profile add` of a new one.
        Tool tool;
        // The key typed; none: the terminal is closed.
        char key;
        int status;
        const char* attempt;
    };
    constexpr char hangUp = 0;
    const Case cases[] = {
        {"adding, Ctrl-C", Tool::inProcess, '\x03', 130, nullptr},
        {"adding, Ctrl-\\", Tool::inProcess, '\x1c', 131, nullptr},
        {"adding, the terminal closed", Tool::inProcess, hangUp, 129, nullptr},
        {"signing in again attached, Ctrl-C", Tool::attached, '\x03', 130, "00000000000000c1"},
        {"signing in again attached, Ctrl-\\", Tool::attached, '\x1c', 131, "00000000000000c2"},
        {"signing in again attached, the terminal closed", Tool::attached, hangUp, 129, "00000000000000c3"},
        {"signing in again attached in raw mode, Ctrl-C", Tool::attachedRaw, '\x03', 130, "00000000000000c4"},
        {"signing in again attached in raw mode, Ctrl-\\", Tool::attachedRaw, '\x1c', 131, "00000000000000c5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool attached = c.tool != Tool::inProcess;
        // A tool run in process has a child of its own; an attached one is alone in the terminal's
        // group with us (a child of a script would ignore the Ctrl-C, as background jobs do).
        if (c.tool == Tool::attachedRaw) {
            readKeysInLogin();
        } else {
            hangIn("login", !attached);
        }
        const std::vector<std::string> arguments =
            attached ? std::vector<std::string>{helper, "profile", "login", "claude-main", "--terminal", "--attempt",
                                                c.attempt}
                     : std::vector<std::string>{helper, "profile", "add", "claude", "--name", "Work"};
        testing::OnTerminal terminal(testing::OnTerminal::Maker::forkpty, arguments, environmentTexts());
        ASSERT_TRUE(terminal.started());
        const auto processes = hanging();
        ASSERT_EQ(processes.size(), attached ? 1u : 2u);

        const auto sent = std::chrono::steady_clock::now();
        if (c.key == hangUp) {
            terminal.hangUp();
        } else {
            terminal.drain();
            ASSERT_TRUE(terminal.type(c.key));
        }
        const std::optional<int> status = endOf(terminal);
        ASSERT_TRUE(status) << terminal.screen;
        EXPECT_LT(secondsSince(sent), 10.0) << "the tool gets its grace, not its own time";
        EXPECT_TRUE(WIFEXITED(*status)) << *status;
        EXPECT_EQ(WEXITSTATUS(*status), c.status) << terminal.screen;
        if (c.key != hangUp) {
            EXPECT_THAT(terminal.screen, HasSubstr("The login was cancelled."));
            EXPECT_THAT(terminal.screen, Not(HasSubstr("Login exited with status")));
        }
        EXPECT_TRUE(allGone(processes));
        if (attached) {
            EXPECT_EQ(attempt(c.attempt), LoginAttempts::Result::failed);
            const auto profile = config().profile(ProfileID("claude-main"));
            ASSERT_TRUE(profile);
            EXPECT_EQ(profile->state, ProfileState::active);
            EXPECT_EQ(profile->account->email, "ada@example.com");
        } else {
            EXPECT_FALSE(config().profile(ProfileID("claude-work")));
            EXPECT_FALSE(loginRecorded("claude-work"));
        }
    }
}

}  // namespace
}  // namespace zumbrel
