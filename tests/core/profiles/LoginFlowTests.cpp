#include "core/profiles/LoginFlow.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/model/Identity.hpp"
#include "core/process/CLILocator.hpp"
#include "core/process/LiveProcessInspector.hpp"
#include "core/process/LiveProcessRunner.hpp"
#include "core/process/ProcessError.hpp"
#include "core/process/ProcessRunner.hpp"
#include "core/profiles/OperationLock.hpp"
#include "core/profiles/ProfileManager.hpp"
#include "core/store/ConfigStore.hpp"
#include "core/store/IdentityLedger.hpp"
#include "core/store/WeekCounters.hpp"
#include "core/store/ZumbrelPaths.hpp"
#include "support/OnTerminal.hpp"
#include "support/TempDir.hpp"
#include "support/Waiting.hpp"

namespace zumbrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::EnvVar;
using testing::OnTerminal;
using testing::readFile;
using testing::TempDir;
using testing::waitFor;
using testing::writeFile;
using Outcome = LoginFlow::Outcome;
using Mode = LoginFlow::Mode;

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// What a fake tool does for each of its commands: shell text run with the command's arguments.
// Every fake appends its arguments to $FAKE_STATE/calls. The default sign-in status answers from
// $CLAUDE_CONFIG_DIR/signed-in, which a fake login writes, so a login that ran in another folder
// than the profile's is not verified.
struct FakeTool {
    std::string login = "exit 0";
    std::string status = R"(if [ -e "$CLAUDE_CONFIG_DIR/signed-in" ]; then cat "$CLAUDE_CONFIG_DIR/signed-in"; )"
                         R"(else echo '{"loggedIn":false}'; fi)";
    std::string logout = "exit 0";
    // Codex's "login"; its sign-in check is not faked.
    std::string codexLogin = "exit 0";
};

constexpr const char* signIn =
    R"(echo '{"loggedIn":true,"email":"ada@example.com","subscriptionType":"max","orgName":"Analytical"}' )"
    R"(> "$CLAUDE_CONFIG_DIR/signed-in")";

const Identity ada{std::string("ada@example.com"), std::string("max"), std::string("Analytical")};

class LoginFlowTest : public ::testing::Test {
protected:
    LoginFlowTest()
        : xdg_("XDG_CONFIG_HOME", (tmp_ / "xdg").string()),
          user_{tmp_ / "home", "/bin/sh", "tester"},
          paths_(tmp_ / "zumbrel", user_),
          runner_(std::make_shared<LiveProcessRunner>()) {
        fs::create_directories(user_.home);
        fs::create_directories(state());
        fs::create_directories(tmp_ / "bin");
        paths_.prepare();
        OperationLock::useBaseFolder(tmp_ / "locks");
    }
    ~LoginFlowTest() override { OperationLock::useBaseFolder(std::nullopt); }

    fs::path state() const { return tmp_ / "state"; }
    fs::path calls() const { return state() / "calls"; }

    // Writes the fake claude (and codex) and makes the flow that runs them.
    LoginFlow flow(const FakeTool& tool, LoginFlow::RunAttached runAttached = LoginFlow::attachedProcess) {
        const fs::path claude = tmp_ / "bin" / "claude";
        writeFile(claude, "#!/bin/sh\n"
                          "echo \"$*\" >> \"$FAKE_STATE/calls\"\n"
                          "case \"$1 $2\" in\n"
                          "  'auth login') " + tool.login + " ;;\n"
                          "  'auth status') " + tool.status + " ;;\n"
                          "  'auth logout') " + tool.logout + " ;;\n"
                          "esac\n");
        const fs::path codex = tmp_ / "bin" / "codex";
        writeFile(codex, "#!/bin/sh\n"
                         "echo \"$*\" >> \"$FAKE_STATE/calls\"\n"
                         "case \"$1\" in\n"
                         "  login) " + tool.codexLogin + " ;;\n"
                         "  logout) " + tool.logout + " ;;\n"
                         "esac\n");
        fs::permissions(claude, fs::perms::owner_all);
        fs::permissions(codex, fs::perms::owner_all);
        return flowWith({{Provider::claude, claude}, {Provider::codex, codex}}, std::move(runAttached));
    }

    LoginFlow flowWith(std::map<Provider, fs::path> overrides, LoginFlow::RunAttached runAttached) {
        auto locator = std::make_shared<CLILocator>(runner_, std::move(overrides), "/nonexistent/shell", user_.home,
                                                    "tester", std::vector<fs::path>{}, std::string());
        AdapterContext context(runner_, locator,
                               {{"PATH", "/usr/bin:/bin"}, {"FAKE_STATE", state().string()}, {"LC_ALL", "C"}},
                               user_.home, nullptr, 30s, tmp_ / "cwd");
        return LoginFlow(std::move(context), manager(), std::move(runAttached));
    }

    ProfileManager manager() const { return ProfileManager(paths_, std::make_shared<LiveProcessInspector>()); }

    Profile pending(Provider provider = Provider::claude) {
        return manager().createPending(provider, "Work", "work");
    }

    // Marks the stored profile active with a recorded account, as onboarding does.
    void activateWithAccount(const ProfileID& id) {
        ConfigStore(paths_).update([&](ZumbrelConfig& config) {
            for (Profile& p : config.profiles)
                if (p.id == id) {
                    p.state = ProfileState::active;
                    p.account = Account("ada@example.com", std::string("Analytical"));
                }
        });
    }

    WeekCounters::Counts counts() const { return WeekCounters(paths_).read(); }
    std::string callLog() const { return fs::exists(calls()) ? readFile(calls()) : std::string(); }
    ProfileManager::Logins logins() const { return manager().logins().read(); }

    TempDir tmp_;
    EnvVar xdg_;
    RealUser user_;
    ZumbrelPaths paths_;
    std::shared_ptr<LiveProcessRunner> runner_;
};

TEST_F(LoginFlowTest, LoginArgumentsPerTool) {
    EXPECT_EQ(LoginFlow::loginArguments(Provider::claude), (std::vector<std::string>{"auth", "login"}));
    EXPECT_EQ(LoginFlow::loginArguments(Provider::codex), (std::vector<std::string>{"login"}));
    EXPECT_EQ(LoginFlow::loginArguments(Provider::antigravity), (std::vector<std::string>{"-p", "/usage"}));
}

TEST_F(LoginFlowTest, MayHaveStoredCredentialsIsFalseOnlyForFailed) {
    EXPECT_FALSE(Outcome::failed("x").mayHaveStoredCredentials());
    EXPECT_TRUE(Outcome::verificationFailed("x").mayHaveStoredCredentials());
    EXPECT_TRUE(Outcome::cancelled().mayHaveStoredCredentials());
    EXPECT_TRUE(Outcome::loggedIn(std::nullopt).mayHaveStoredCredentials());
}

// The tool's lines reach the callback while it runs (the fake waits for the test to react to the
// address before it goes on), the address printed only on the error output included, and the
// partial last line at the end. Then the sign-in is verified in the profile's folder.
TEST_F(LoginFlowTest, InProcessStreamsBothOutputsLineByLineAndVerifies) {
    FakeTool tool;
    tool.login = std::string("echo 'Opening browser to sign in'; echo 'https://sign-in.example/oauth?state=1' >&2; ") +
                 "i=0; while [ ! -e \"$FAKE_STATE/go\" ] && [ $i -lt 1000 ]; do sleep 0.01; i=$((i+1)); done; "
                 "if [ -e \"$FAKE_STATE/go\" ]; then echo 'saw the reaction'; else echo 'no reaction'; fi; " +
                 signIn + "; printf 'done, no line end'";
    const LoginFlow login = flow(tool);
    const Profile profile = pending();

    std::vector<std::string> lines;
    const Outcome outcome = login.login(profile, Mode::inProcess([&](const std::string& line) {
                                            lines.push_back(line);
                                            if (line.starts_with("https://")) writeFile(state() / "go", "");
                                        }),
                                        false);

    EXPECT_EQ(outcome, Outcome::loggedIn(ada));
    EXPECT_EQ(lines, (std::vector<std::string>{"Opening browser to sign in", "https://sign-in.example/oauth?state=1",
                                               "saw the reaction", "done, no line end"}));
    EXPECT_EQ(callLog(), "auth login\nauth status --json\n");
    EXPECT_TRUE(logins().empty());  // the running login's record is cleared
    EXPECT_EQ(counts(), (WeekCounters::Counts{{"login.started.claude", 1}}));
}

// What Claude Code and Codex print when their login starts with the input closed, as they printed
// it: Claude on its standard output, ending in a prompt without a line end, Codex all on its error
// output, its local callback server's address before the sign-in address. Both then wait for the
// browser. The caller finds the sign-in address in either, and closing the sheet ends the tool.
TEST_F(LoginFlowTest, TheSignInAddressIsFoundWhereTheRealToolsPrintIt) {
    struct Case {
        Provider provider;
        std::string stream;
        std::string transcript;
        std::string address;
    };
    const std::string claudeAddress = "https://claude.ai/oauth/authorize?z-Pxxk92eGj6okfbK_VY4IRT6cS3BhhGfawJw8Ox1Vcu0";
    const std::string codexAddress =
        "https://auth.openai.com/oauth/authorize?response_type=code&client_id=app_EMoamEEZ73f0CkXaXp7hrann"
        "&redirect_uri=http%3A%2F%2F127.0.0.1%3A1455%2Fauth%2Fcallback&code_challenge=XN5I1zhAcfA_Xp"
        "&code_challenge_method=S256&state=brY50cbGu5-kVKY&scope=openid+profile+email+offline_access"
        "&id_token_add_organizations=true&codex_cli_simplified_flow=true&originator=codex_cli_rs";
    const Case cases[] = {
        {Provider::claude, "1",
         "Opening browser to sign in\xE2\x80\xA6\nIf the browser didn't open, visit:\n" + claudeAddress +
             "\nPaste code here if prompted > ",
         claudeAddress},
        {Provider::codex, "2",
         "Starting local login server on http://localhost:1455.\n"
         "If your browser did not open, navigate to this URL to authenticate:\n\n" +
             codexAddress + "\n\nOn a remote or headless machine? Use `codex login --device-auth` instead.\n",
         codexAddress},
    };
    for (const Case& c : cases) {
        writeFile(state() / "transcript", c.transcript);
        const std::string script = "cat \"$FAKE_STATE/transcript\" >&" + c.stream + "; exec sleep 30";
        FakeTool tool;
        tool.login = script;
        tool.codexLogin = script;
        const LoginFlow login = flow(tool);
        const Profile profile = manager().createPending(c.provider, "Work", "address");

        std::stop_source closeSheet;
        std::vector<std::string> lines;
        std::optional<std::string> found;
        std::chrono::steady_clock::time_point closed;
        const Outcome outcome = login.login(profile, Mode::inProcess([&](const std::string& line) {
                                                lines.push_back(line);
                                                if (!found && line.starts_with("https://")) {
                                                    found = line;
                                                    closed = std::chrono::steady_clock::now();
                                                    closeSheet.request_stop();
                                                }
                                            }),
                                            false, closeSheet.get_token());

        EXPECT_EQ(found, c.address) << provider::cliName(c.provider);
        EXPECT_EQ(outcome, Outcome::cancelled());
        // The tool ends on SIGTERM, well within the grace (a tool that ignores it gets killed
        // after the grace; see below).
        if (found) {
            EXPECT_LT(secondsSince(closed), 1.9);
        }
        // Every line, the unfinished prompt included once the tool has ended.
        std::string joined;
        for (const std::string& line : lines) joined += line + "\n";
        EXPECT_EQ(joined, c.transcript.ends_with("\n") ? c.transcript : c.transcript + "\n");
        EXPECT_TRUE(logins().empty());
    }
}

TEST_F(LoginFlowTest, InProcessToolGetsTheProfileEnvironmentNoInputAndOurWorkingFolder) {
    FakeTool tool;
    tool.login = "env > \"$FAKE_STATE/env\"; pwd > \"$FAKE_STATE/pwd\"; "
                 "if read line; then echo read >\"$FAKE_STATE/stdin\"; else echo eof >\"$FAKE_STATE/stdin\"; fi; " +
                 std::string(signIn);
    const LoginFlow login = flow(tool);
    const Profile profile = pending();

    EXPECT_EQ(login.login(profile, Mode::inProcess({}), false), Outcome::loggedIn(ada));
    const std::string env = readFile(state() / "env");
    EXPECT_NE(env.find("CLAUDE_CONFIG_DIR=" + std::get<ProfileHome::Path>(profile.home.value).path + "\n"),
              std::string::npos);
    EXPECT_NE(env.find("PATH=" + (tmp_ / "bin").string() + ":/usr/bin:/bin\n"), std::string::npos);
    EXPECT_EQ(readFile(state() / "pwd"), (tmp_ / "cwd").string() + "\n");
    EXPECT_EQ(readFile(state() / "stdin"), "eof\n");
}

// A non-zero status fails with the exact sentence, counts a failure and verifies nothing.
TEST_F(LoginFlowTest, FailsWithTheToolsExitStatusInBothModes) {
    const std::pair<std::string, std::int32_t> cases[] = {
        {"exit 1", 1},
        {"exit 3", 3},
        {"kill -TERM $$", 143},
    };
    for (const bool terminal : {false, true}) {
        for (const auto& [script, status] : cases) {
            fs::remove(calls());
            FakeTool tool;
            tool.login = script;
            const LoginFlow login = flow(tool);
            const Profile profile{ProfileID("claude-x" + std::to_string(status)), Provider::claude, "X",
                                  ProfileHome::makePath((tmp_ / "x").string()), ProfileState::pending,
                                  false, {}, std::nullopt};
            const Mode mode = terminal ? Mode::terminal() : Mode::inProcess({});
            const Outcome outcome = login.login(profile, mode, true);
            EXPECT_EQ(outcome, Outcome::failed("Login exited with status " + std::to_string(status) + "."))
                << script << " terminal " << terminal;
            EXPECT_FALSE(outcome.mayHaveStoredCredentials());
            EXPECT_EQ(callLog(), "auth login\n") << "no verification after a failed login";
        }
    }
    EXPECT_EQ(counts(), (WeekCounters::Counts{{"login.started.claude", 6}, {"login.failed.claude", 6}}));
}

// What the sign-in check says after a login that ended with status 0, and on its own.
TEST_F(LoginFlowTest, VerificationOutcomes) {
    struct Case {
        std::string status;
        Outcome afterLogin;
        Outcome alone;
    };
    const Case cases[] = {
        {R"(echo '{"loggedIn":true,"email":"ada@example.com","subscriptionType":"max","orgName":"Analytical"}')",
         Outcome::loggedIn(ada), Outcome::loggedIn(ada)},
        {R"(echo '{"loggedIn":false}')", Outcome::verificationFailed("Still not logged in."),
         Outcome::failed("Still not logged in.")},
        {"echo 'Something odd'", Outcome::verificationFailed("Couldn't verify the login: Unrecognized claude auth status output"),
         Outcome::failed("Couldn't verify the login: Unrecognized claude auth status output")},
    };
    const Profile profile = pending();
    for (const Case& c : cases) {
        FakeTool tool;
        tool.status = c.status;
        const LoginFlow login = flow(tool);
        EXPECT_EQ(login.login(profile, Mode::inProcess({}), false), c.afterLogin) << c.status;
        EXPECT_EQ(login.verify(profile), c.alone) << c.status;
    }
    EXPECT_EQ(counts(), (WeekCounters::Counts{{"login.started.claude", 3}, {"login.failed.claude", 2}}));
}

// The identity is recorded only for the profile stored with the same creation time and a
// recorded account.
TEST_F(LoginFlowTest, VerifiedIdentityReachesTheLedgerOnlyForTheSameProfileWithAnAccount) {
    FakeTool tool;
    tool.login = signIn;
    const LoginFlow login = flow(tool);
    const Profile profile = pending();
    const IdentityLedger ledger(paths_);

    ASSERT_EQ(login.login(profile, Mode::inProcess({}), false), Outcome::loggedIn(ada));
    EXPECT_TRUE(ledger.read().empty()) << "a pending profile has no account to compare with";

    activateWithAccount(profile.id);
    Profile older = profile;
    older.createdAt -= 5s;
    ASSERT_EQ(login.login(older, Mode::inProcess({}), false), Outcome::loggedIn(ada));
    EXPECT_TRUE(ledger.read().empty()) << "the id belongs to a newer profile now";

    // The caller's copy keeps microseconds; the stored one milliseconds.
    ASSERT_EQ(login.login(profile, Mode::inProcess({}), false), Outcome::loggedIn(ada));
    const auto records = ledger.read();
    ASSERT_EQ(records.count(profile.id), 1u);
    EXPECT_EQ(records.at(profile.id).observed, Account("ada@example.com", std::string("Analytical")));
    EXPECT_TRUE(records.at(profile.id).mismatched.empty());
}

// Something the tool left running outside its process group (a browser it started, say) keeps
// the output open; the login still ends shortly after the tool.
TEST_F(LoginFlowTest, AnOutputHeldOpenAfterTheToolExitedDoesNotHoldTheLogin) {
    FakeTool tool;
    // The tool exits only once the leftover leads a session of its own (field 6 of its stat), so
    // that ending the tool's group cannot take it along.
    tool.login = std::string(signIn) +
                 "; setsid sleep 30 & p=$!; echo $p > \"$FAKE_STATE/leftover\"; "
                 "i=0; while [ \"$(cut -d' ' -f6 /proc/$p/stat)\" != \"$p\" ] && [ $i -lt 500 ]; do "
                 "sleep 0.01; i=$((i+1)); done; echo bye";
    const LoginFlow login = flow(tool);
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::string> lines;
    EXPECT_EQ(login.login(pending(), Mode::inProcess([&](const std::string& line) { lines.push_back(line); }), false),
              Outcome::loggedIn(ada));
    EXPECT_LT(secondsSince(start), 10.0);
    EXPECT_EQ(lines, std::vector<std::string>{"bye"});
    const pid_t leftover = std::stoi(readFile(state() / "leftover"));
    EXPECT_EQ(::kill(leftover, 0), 0) << "the leftover still holds the output";
    ::kill(leftover, SIGKILL);
}

// A tool that ignores SIGTERM is killed once the grace has passed, and so is a child it started
// (as Codex starts its native program); the record is cleared and the login is not counted as
// failed.
TEST_F(LoginFlowTest, CancellingEndsTheToolWithinTheGrace) {
    FakeTool tool;
    tool.login = "trap '' TERM; sleep 1000 & echo $! > \"$FAKE_STATE/child\"; echo $$ > \"$FAKE_STATE/pid\"; "
                 "echo started; while :; do sleep 0.05; done";
    const LoginFlow login = flow(tool);
    const Profile profile = pending();

    std::stop_source stop;
    std::promise<void> started;
    auto running = std::async(std::launch::async, [&] {
        return login.login(profile, Mode::inProcess([&](const std::string& line) {
                               if (line == "started") started.set_value();
                           }),
                           false, stop.get_token());
    });
    ASSERT_EQ(started.get_future().wait_for(10s), std::future_status::ready);
    const int pid = std::stoi(readFile(state() / "pid"));
    const auto child = LiveProcessInspector().fingerprint(std::stoi(readFile(state() / "child")));
    ASSERT_TRUE(child);
    ASSERT_TRUE(logins().contains(profile.id)) << "the running login is recorded";
    EXPECT_TRUE(LiveProcessInspector().isAlive(logins().at(profile.id)));

    const auto start = std::chrono::steady_clock::now();
    stop.request_stop();
    ASSERT_EQ(running.wait_for(10s), std::future_status::ready);
    const double took = secondsSince(start);
    EXPECT_EQ(running.get(), Outcome::cancelled());
    EXPECT_GE(took, 1.8);
    EXPECT_LT(took, 5.0);
    EXPECT_EQ(::kill(pid, 0), -1) << "the tool is gone";
    EXPECT_FALSE(LiveProcessInspector().isAlive(*child)) << "and so is its child";
    EXPECT_TRUE(logins().empty());
    EXPECT_EQ(counts(), (WeekCounters::Counts{{"login.started.claude", 1}}));
}

// A stop also ends a login attached to the terminal, and the check that follows a login in either
// mode (the tool asked who signed in): the outcome is `cancelled` at once instead of when the
// tool gives up, nothing of the tool is left, and nothing is counted as failed.
TEST_F(LoginFlowTest, AStopEndsAnAttachedLoginAndTheCheckAfterALogin) {
    // Ignores SIGTERM and runs until killed, for 20 seconds at the most so that a stop that does
    // nothing fails the test rather than hanging it.
    const std::string hangs = "echo $$ >> \"$FAKE_STATE/pids\"; trap '' TERM; "
                              "i=0; while [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done";
    struct Case {
        const char* name;
        Mode mode;
        std::string login;
        std::string status;
    };
    const Case cases[] = {
        {"attached login", Mode::terminal(), hangs, FakeTool{}.status},
        {"check after an in-process login", Mode::inProcess({}), signIn, hangs},
        {"check after an attached login", Mode::terminal(), signIn, hangs},
    };
    int made = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(state() / "pids");
        fs::remove(paths_.state() / "usage-week.json");
        FakeTool tool;
        tool.login = c.login;
        tool.status = c.status;
        const LoginFlow login = flow(tool);
        const Profile profile = manager().createPending(Provider::claude, "Work", "stop" + std::to_string(++made));

        std::stop_source stop;
        auto running = std::async(std::launch::async, [&] { return login.login(profile, c.mode, false, stop.get_token()); });
        ASSERT_TRUE(waitFor([&] { return fs::exists(state() / "pids"); }));
        std::this_thread::sleep_for(100ms);  // past the trap

        const auto start = std::chrono::steady_clock::now();
        stop.request_stop();
        ASSERT_EQ(running.wait_for(15s), std::future_status::ready);
        EXPECT_EQ(running.get(), Outcome::cancelled());
        EXPECT_LT(secondsSince(start), 5.0);
        std::istringstream pids(readFile(state() / "pids"));
        for (int pid = 0; pids >> pid;) EXPECT_TRUE(waitFor([&] { return ::kill(pid, 0) != 0; }, 2s)) << pid;
        EXPECT_EQ(counts(), (WeekCounters::Counts{{"login.started.claude", 1}}));
    }
}

TEST_F(LoginFlowTest, AntigravityInProcessFailsAtOnceAndCounts) {
    const LoginFlow login = flowWith({}, LoginFlow::attachedProcess);
    const Profile profile{ProfileID("agy-main"), Provider::antigravity, "Main", ProfileHome::makeDefault(),
                          ProfileState::active, false, {}, std::nullopt};
    const Outcome outcome = login.login(profile, Mode::inProcess({}), false);
    EXPECT_EQ(outcome, Outcome::failed("Antigravity login needs a terminal (use --terminal)."));
    EXPECT_EQ(counts(),
              (WeekCounters::Counts{{"login.started.antigravity", 1}, {"login.failed.antigravity", 1}}));
}

TEST_F(LoginFlowTest, ToolNotFoundFailsWithTheLocatorsSentence) {
    const LoginFlow login = flowWith({}, LoginFlow::attachedProcess);
    const Profile profile = pending();
    for (const Mode& mode : {Mode::inProcess({}), Mode::terminal()}) {
        const Outcome outcome = login.login(profile, mode, false);
        EXPECT_EQ(outcome, Outcome::failed(CLILocatorError::notFound(Provider::claude).what()));
    }
}

// Someone else's lock: the lock's own sentence, and nothing counted, recorded or run.
TEST_F(LoginFlowTest, HeldLocksRefuseTheLoginWithTheirSentence) {
    const LoginFlow login = flow(FakeTool{});
    const Profile profile = pending();
    {
        const OperationLock other = OperationLock::accountNow(profile.id, paths_);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(login.login(profile, Mode::inProcess({}), false),
                  Outcome::failed("Something else is working on claude-work right now. Try again in a moment."));
        EXPECT_GE(secondsSince(start), 1.9) << "the account lock is awaited for 2 seconds";
    }
    {
        const OperationLock uninstalling = OperationLock::uninstalling(paths_);
        EXPECT_EQ(login.login(profile, Mode::terminal(), false),
                  Outcome::failed("Zumbrel is being uninstalled, so this can't start."));
    }
    EXPECT_TRUE(counts().empty());
    EXPECT_EQ(callLog(), "");
    EXPECT_TRUE(logins().empty());
}

// The flow takes the locks itself; the tool holds none of their descriptors and they are free
// again afterwards.
TEST_F(LoginFlowTest, ToolInheritsNoLockDescriptorAndLocksAreReleased) {
    FakeTool tool;
    tool.login = "{ ls -l /proc/$$/fd; echo ---; } >> \"$FAKE_STATE/fds\"; " + std::string(signIn);
    const Profile profile = pending();
    for (const Mode& mode : {Mode::inProcess({}), Mode::terminal()}) {
        const LoginFlow login = flow(tool);
        ASSERT_EQ(login.login(profile, mode, false), Outcome::loggedIn(ada));
        EXPECT_NO_THROW(OperationLock::accountNow(profile.id, paths_));
        EXPECT_TRUE(OperationLock::uninstallIsFree(paths_));
    }
    const std::string fds = readFile(state() / "fds");
    EXPECT_EQ(fds.find(".lock"), std::string::npos) << fds;
    EXPECT_NE(fds.find("---\n"), fds.rfind("---\n")) << "both modes listed their descriptors";
}

// Attached: the caller is recorded as the running login (and stays so); the tool gets exactly the
// spec: arguments, environment, working folder, and the time-out and input are not used.
TEST_F(LoginFlowTest, TerminalModeRecordsTheCallerAndRunsTheSpecAttached) {
    std::optional<ProcessSpec> seen;
    FakeTool tool;
    tool.login = signIn;
    const LoginFlow login = flow(tool, [&](const ProcessSpec& spec, std::stop_token stop) {
        seen = spec;
        return LoginFlow::attachedProcess(spec, stop);
    });
    const Profile profile = pending();

    EXPECT_EQ(login.login(profile, Mode::terminal(), false), Outcome::loggedIn(ada));
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->executable, tmp_ / "bin" / "claude");
    EXPECT_EQ(seen->arguments, (std::vector<std::string>{"auth", "login"}));
    EXPECT_EQ(seen->environment.at("CLAUDE_CONFIG_DIR"), std::get<ProfileHome::Path>(profile.home.value).path);
    EXPECT_EQ(seen->currentDirectory, tmp_ / "cwd");
    EXPECT_EQ(seen->timeout, std::chrono::seconds(600));
    EXPECT_FALSE(seen->stdin);

    const auto recorded = logins();
    ASSERT_TRUE(recorded.contains(profile.id));
    EXPECT_EQ(recorded.at(profile.id), LiveProcessInspector().fingerprint(::getpid()));
}

TEST_F(LoginFlowTest, AttachedProcessStatusesAndEnvironment) {
    const auto shell = [&](const std::string& script) {
        ProcessSpec spec;
        spec.executable = "/bin/sh";
        spec.arguments = {"-c", script};
        spec.environment = {{"ONLY", "this"}};
        spec.currentDirectory = tmp_.path();
        return spec;
    };
    EXPECT_EQ(LoginFlow::attachedProcess(shell("exit 0")), 0);
    EXPECT_EQ(LoginFlow::attachedProcess(shell("exit 255")), 255);
    EXPECT_EQ(LoginFlow::attachedProcess(shell("kill -TERM $$")), 143);
    // The child starts with default dispositions although we ignore SIGINT meanwhile.
    EXPECT_EQ(LoginFlow::attachedProcess(shell("kill -INT $$; exit 0")), 130);
    EXPECT_EQ(LoginFlow::attachedProcess(shell("/usr/bin/tr '\\0' '\\n' < /proc/$$/environ > '" + (tmp_ / "env").string() +
                                               "'; pwd > '" + (tmp_ / "pwd").string() + "'")),
              0);
    EXPECT_EQ(readFile(tmp_ / "env"), "ONLY=this\n");
    EXPECT_EQ(readFile(tmp_ / "pwd"), tmp_.path().string() + "\n");

    ProcessSpec missing = shell("");
    missing.executable = tmp_ / "no-such-tool";
    EXPECT_EQ(LoginFlow::attachedProcess(missing), 127);

    struct sigaction now {};
    ::sigaction(SIGINT, nullptr, &now);
    EXPECT_NE(now.sa_handler, SIG_IGN) << "our SIGINT disposition is restored";
}

TEST_F(LoginFlowTest, SignOutRunsTheLogoutInTheProfilesEnvironment) {
    struct Case {
        Provider provider;
        std::string logout;
        std::optional<std::string> expected;
        std::string call;
    };
    const Case cases[] = {
        {Provider::claude, "echo \"$CLAUDE_CONFIG_DIR\" > \"$FAKE_STATE/logout-folder\"; exit 0", std::nullopt,
         "auth logout\n"},
        {Provider::claude, "printf '\\n\\r\\nCould not reach the server\\r\\nsecond line\\n' >&2; exit 1",
         "claude logout ended with exit status 1: Could not reach the server", "auth logout\n"},
        {Provider::codex, "echo 'Not logged in' >&1; exit 2", "codex logout ended with exit status 2", "logout\n"},
        {Provider::codex, "printf 'bad \\033[31mthing\\n' >&2; exit 4",
         "codex logout ended with exit status 4: bad ?[31mthing", "logout\n"},
    };
    for (const Case& c : cases) {
        fs::remove(calls());
        FakeTool tool;
        tool.logout = c.logout;
        const LoginFlow login = flow(tool);
        const Profile profile{ProfileID(std::string(provider::cliName(c.provider)) + "-work"), c.provider, "Work",
                              ProfileHome::makePath((tmp_ / "folder").string()), ProfileState::active, false, {},
                              std::nullopt};
        EXPECT_EQ(login.signOut(profile), c.expected) << c.logout;
        EXPECT_EQ(login.logout(profile), !c.expected.has_value());
        EXPECT_EQ(callLog(), c.call + c.call);
    }
    EXPECT_EQ(readFile(state() / "logout-folder"), (tmp_ / "folder").string() + "\n");
}

// A runner that answers every one-shot run with a fixed result, or fails every start.
class StubRunner final : public ProcessRunner {
public:
    ProcessResult result;
    std::optional<ProcessError> failure;
    std::vector<ProcessSpec> started;

    ProcessResult run(const ProcessSpec& spec, std::stop_token) override {
        started.push_back(spec);
        if (failure) throw *failure;
        return result;
    }
    std::unique_ptr<ProcessSession> session(const ProcessSpec& spec) override {
        started.push_back(spec);
        if (failure) throw *failure;
        throw ProcessError::spawnFailed(spec.executable.string(), ENOSYS);
    }
};

TEST_F(LoginFlowTest, ALogoutThatTimesOutOrCannotStartAndALoginThatCannotStart) {
    auto stub = std::make_shared<StubRunner>();
    LoginFlow login = flow(FakeTool{});
    login.context.runner = stub;
    const Profile codex{ProfileID("codex-work"), Provider::codex, "Work", ProfileHome::makePath((tmp_ / "f").string()),
                        ProfileState::active, false, {}, std::nullopt};

    stub->result = ProcessResult{137, "", "killed\n", true};
    EXPECT_EQ(login.signOut(codex), "codex didn't finish within 30 seconds");
    ASSERT_EQ(stub->started.size(), 1u);
    EXPECT_EQ(stub->started[0].arguments, std::vector<std::string>{"logout"});
    EXPECT_EQ(stub->started[0].timeout, std::chrono::seconds(30));
    EXPECT_FALSE(stub->started[0].stdin);
    EXPECT_EQ(stub->started[0].environment.at("CODEX_HOME"), (tmp_ / "f").string());

    const ProcessError cannotStart = ProcessError::spawnFailed((tmp_ / "bin" / "codex").string(), EACCES);
    stub->failure = cannotStart;
    EXPECT_EQ(login.signOut(codex), "codex couldn't run: " + std::string(cannotStart.what()));

    // In process, the child that cannot start fails the login with the process error's sentence.
    const Profile profile = pending();
    const ProcessError claudeCannotStart = ProcessError::spawnFailed((tmp_ / "bin" / "claude").string(), EACCES);
    stub->failure = claudeCannotStart;
    EXPECT_EQ(login.login(profile, Mode::inProcess({}), false), Outcome::failed(claudeCannotStart.what()));
    EXPECT_TRUE(logins().empty());
    EXPECT_EQ(counts(), (WeekCounters::Counts{{"login.started.claude", 1}, {"login.failed.claude", 1}}));
}

TEST_F(LoginFlowTest, SignOutWithoutALogoutOrATool) {
    const LoginFlow login = flowWith({}, LoginFlow::attachedProcess);
    const Profile agy{ProfileID("agy-main"), Provider::antigravity, "Main", ProfileHome::makeDefault(),
                      ProfileState::active, false, {}, std::nullopt};
    EXPECT_EQ(login.signOut(agy), std::nullopt);
    EXPECT_TRUE(login.logout(agy));

    const Profile claude{ProfileID("claude-work"), Provider::claude, "Work", ProfileHome::makeDefault(),
                         ProfileState::active, false, {}, std::nullopt};
    EXPECT_EQ(login.signOut(claude),
              "claude couldn't run: " + std::string(CLILocatorError::notFound(Provider::claude).what()));
    EXPECT_FALSE(login.logout(claude));
}

// The attached login in a real terminal: the helper-like probe runs the whole flow (taking the
// locks itself) on a terminal, the tool gets the terminal in its foreground group, and a Ctrl-C
// typed there ends the tool while the probe still records the result.
TEST_F(LoginFlowTest, AttachedLoginGetsTheTerminalAndSurvivesCtrlC) {
    FakeTool tool;
    tool.login = "t=none; [ -t 0 ] && [ -t 1 ] && [ -t 2 ] && t=terminal; "
                 "{ echo $t; cut -d' ' -f5-8 /proc/$$/stat; ls -l /proc/$$/fd; } > \"$FAKE_STATE/attached\"; "
                 "echo ready > \"$FAKE_STATE/ready\"; exec sleep 30";
    (void)flow(tool);
    const Profile profile = pending();
    const fs::path outcomeFile = tmp_ / "outcome";

    for (const OnTerminal::Maker maker : {OnTerminal::Maker::forkpty, OnTerminal::Maker::script}) {
        const char* name = maker == OnTerminal::Maker::script ? "under script" : "on forkpty";
        if (maker == OnTerminal::Maker::script && ::access("/usr/bin/script", X_OK) != 0) {
            ADD_FAILURE() << "util-linux script is not installed";
            continue;
        }
        fs::remove(state() / "ready");
        fs::remove(state() / "attached");
        fs::remove(outcomeFile);
        fs::remove(paths_.state() / "usage-week.json");
        manager().recordLogin(profile.id, std::nullopt);

        OnTerminal terminal(maker,
                            {ZUMBREL_ATTACHED_LOGIN_PROBE, paths_.root().string(), user_.home.string(),
                             (tmp_ / "bin" / "claude").string(), (tmp_ / "locks").string(), profile.id.rawValue,
                             outcomeFile.string()},
                            {"PATH=/usr/bin:/bin", "FAKE_STATE=" + state().string(),
                             "XDG_CONFIG_HOME=" + (tmp_ / "xdg").string(), "CWD=" + (tmp_ / "cwd").string()});
        ASSERT_TRUE(terminal.started()) << name;
        const bool ready = waitFor([&] {
            terminal.drain();
            return fs::exists(state() / "ready");
        });
        // The terminal turns it into SIGINT for its foreground group.
        if (ready) {
            EXPECT_TRUE(terminal.type('\x03')) << name;
        }
        std::optional<int> status;
        waitFor([&] {
            terminal.drain();
            return (status = terminal.ended()).has_value();
        });
        ASSERT_TRUE(ready) << name << ": " << terminal.screen;
        ASSERT_TRUE(status) << name << ": " << terminal.screen;
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
            << name << ": status " << *status << ": " << terminal.screen;

        // The probe recorded itself as the running login; it is the terminal's session leader.
        ASSERT_TRUE(logins().contains(profile.id)) << name;
        const long probe = logins().at(profile.id).pid;

        // The tool had the terminal on 0 to 2, in the probe's session and process group, as the
        // foreground group.
        const std::string attached = readFile(state() / "attached");
        std::istringstream fields(attached.substr(attached.find('\n') + 1));
        long pgrp = 0, session = 0, tty = 0, foreground = 0;
        fields >> pgrp >> session >> tty >> foreground;
        EXPECT_TRUE(attached.starts_with("terminal\n")) << name << ": " << attached;
        EXPECT_EQ(session, probe) << name;
        EXPECT_EQ(pgrp, probe) << name << ": no process group of its own";
        EXPECT_EQ(foreground, pgrp) << name;
        EXPECT_NE(tty, 0) << name;
        EXPECT_EQ(attached.find(".lock"), std::string::npos) << name << ": " << attached;

        EXPECT_EQ(readFile(outcomeFile), "failed: Login exited with status 130.\nSIGINT restored\n") << name;
        EXPECT_EQ(counts(), (WeekCounters::Counts{{"login.started.claude", 1}, {"login.failed.claude", 1}})) << name;
    }
}

}  // namespace
}  // namespace zumbrel
