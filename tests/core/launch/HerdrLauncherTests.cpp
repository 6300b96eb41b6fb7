/*
 * Checks the herdr launcher by running it against a generated shell script that plays the herdr
 * program and notes what it was given. A launch takes three steps in order: it asks for the
 * server's status, creates a tab, and runs the command in the pane whose id the tab's answer held.
 * A failed step ends the launch with an error, so the number of recorded calls tells how far it
 * came. Where nothing may start at all, a recording runner replaces the live one.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "core/launch/LaunchTestSupport.hpp"
#include "core/launch/HerdrLauncher.hpp"
#include "core/process/LiveProcessRunner.hpp"
#include "support/TempDir.hpp"

namespace zumbrel {
namespace {

namespace fs = std::filesystem;
using testing::expectLaunchError;
using testing::makeExecutable;
using testing::readFile;
using testing::recordingRunner;
using testing::TempDir;
using testing::writeFile;

// The launcher has to pass on p-7, the pane's id, and not the tab's. The text has no single quote,
// so the script can print it from a single-quoted string.
const std::string goodTab = R"({"id":"1","result":{"tab_id":"t-3","root_pane":{"pane_id":"p-7"}}})";

// A locale value that would do something if it ever reached a shell as text.
const std::string hostileLocale = "C.UTF-8'; touch \"$HOME/owned\" $(touch owned) #";

// A fake herdr program that appends each call's arguments, each in brackets, as one line of
// `calls`, with the environment and the working folder it saw in `environment`, and answers each
// step with the shell text given for it.
class FakeHerdr : public ::testing::Test {
protected:
    // Initialised first because the program path and the user's home are built from it.
    TempDir tmp;
    fs::path program = tmp / "bin" / "herdr";
    RealUser user{tmp / "home", "/bin/sh", "ann"};
    // The app's environment: the locale goes on, the display and the rest don't.
    std::map<std::string, std::string> app{
        {"LANG", "de_DE.UTF-8"}, {"LC_ALL", hostileLocale}, {"DISPLAY", ":0"}, {"OPENAI_API_KEY", "k"}};

    // The steps use the home as their working folder, so it has to exist before the first one
    // starts.
    void SetUp() override { fs::create_directories(user.home); }

    // Each parameter is shell text for one branch of the script, so a test can make that step
    // print, write to standard error or exit with a code. With the defaults all three steps
    // succeed.
    void install(const std::string& status = "echo 'status: running'",
                 const std::string& tab = "printf '%s' '" + goodTab + "'", const std::string& run = "exit 0") {
        // The calls file is appended to, while the environment file is overwritten and so keeps
        // just the last step's view. The form ${DISPLAY-none} prints none when the variable is
        // unset, but an empty string when it is set and empty, so the two can be told apart.
        makeExecutable(program, "#!/bin/sh\n"
                                "{ for a in \"$@\"; do printf '[%s]' \"$a\"; done; printf '\\n'; } >> '" +
                                    (tmp / "calls").string() +
                                    "'\n"
                                    "printf '%s|%s|%s|%s|%s|%s|%s|%s|%s\\n' \"$HOME\" \"$USER\" \"$TERM\" "
                                    "\"$PATH\" \"${DISPLAY-none}\" \"${OPENAI_API_KEY-none}\" \"$LANG\" \"$LC_ALL\" "
                                    "\"$(pwd)\" > '" +
                                    (tmp / "environment").string() +
                                    "'\n"
                                    "case \"$1 $2\" in\n"
                                    "  'status server') " + status + " ;;\n"
                                    "  'tab create') " + tab + " ;;\n"
                                    "  'pane run') " + run + " ;;\n"
                                    "esac\n");
    }

    HerdrLauncher launcher() {
        // The live runner starts a real process for each step, so the recorded arguments are what
        // a program would receive. The script is the single candidate, which keeps an installed
        // herdr out of the tests.
        return HerdrLauncher(std::make_shared<LiveProcessRunner>(), user, app, std::vector<fs::path>{program});
    }

    // No file means the script has not run since the file was last removed, and reads as an empty
    // string.
    std::string calls() { return fs::exists(tmp / "calls") ? readFile(tmp / "calls") : std::string(); }
};

TEST_F(FakeHerdr, CreatesAFocusedTabInTheFolderAndRunsTheCommandInItsPane) {
    install();
    // A semicolon is fine for herdr: the folder goes as one argument, the shell text is quoted.
    const TerminalCommand command{"/my proj;x", "zumbrel claude --profile claude-work",
                                  "claude \xC2\xB7 claude-work", std::nullopt};
    launcher().open(command);
    EXPECT_EQ(calls(),
              "[status][server]\n"
              "[tab][create][--label][claude \xC2\xB7 claude-work][--focus][--cwd][/my proj;x]\n"
              "[pane][run][p-7][cd '/my proj;x' && zumbrel claude --profile claude-work]\n");
    // The user's locale, as it is, and nothing else of the app's; the steps run in the home folder.
    EXPECT_EQ(readFile(tmp / "environment"), user.home.string() + "|ann|dumb|/usr/bin:/bin:/usr/sbin:/sbin|none|none|de_DE.UTF-8|" +
                                                 hostileLocale + "|" + fs::canonical(user.home).string() + "\n");
    // Both touch commands in the locale value would create this file, because the steps run in the
    // home folder.
    EXPECT_FALSE(fs::exists(user.home / "owned"));
}

// herdr's new tab starts in the folder of the program that asks for it: the user's home, where the
// app's own working folder may be anywhere.
TEST_F(FakeHerdr, WithoutAFolderSendsNoCwdAndNoCdAndAsksFromTheHomeFolder) {
    install();
    launcher().open({std::nullopt, "zumbrel codex", "codex \xC2\xB7 auto", std::nullopt});
    EXPECT_EQ(calls(),
              "[status][server]\n"
              "[tab][create][--label][codex \xC2\xB7 auto][--focus]\n"
              "[pane][run][p-7][zumbrel codex]\n");
    // Written by the pane step, the last one to run. Its final field is the working folder, in
    // canonical form because pwd may resolve links.
    const std::string seen = readFile(tmp / "environment");
    EXPECT_TRUE(seen.ends_with("|" + fs::canonical(user.home).string() + "\n")) << seen;
}

TEST_F(FakeHerdr, ServerCheckNeedsExitZeroAndStatusRunning) {
    const TerminalCommand command{std::nullopt, "zumbrel codex", "codex", std::nullopt};
    // The status line may stand among other lines; it need not come first.
    install("printf 'version: 0.4\\nstatus: running\\npid: 12\\n'");
    EXPECT_NO_THROW(launcher().open(command));

    // The second entry prints the right line but exits with 1, which shows that the output alone
    // is not enough.
    const std::string notRunning[] = {"echo 'status: stopped'", "echo 'status: running'; exit 1",
                                      "echo 'server not running' >&2; exit 2"};
    for (const auto& status : notRunning) {
        // The script appends to this file, so calls from the pass before would otherwise be
        // counted again.
        fs::remove(tmp / "calls");
        install(status);
        expectLaunchError([&] { launcher().open(command); }, LaunchError::notRunning(LauncherKind::herdr));
        // The launch stops at the check, before a tab is created.
        EXPECT_EQ(calls(), "[status][server]\n") << status;
    }
}

TEST_F(FakeHerdr, TabAndRunFailuresCarryTheStepsDetail) {
    const TerminalCommand command{"/p", "zumbrel codex", "codex", std::nullopt};
    struct Case {
        std::string tab;
        std::string run;
        std::string detail;
        int calls;
    };
    // The detail is what the step wrote to standard error, or the unusable answer with its outer
    // spaces and line feed trimmed, or the exit code when nothing was printed. A count of 2 means
    // the tab step ended the launch; 3 means the pane step was reached.
    const Case cases[] = {
        // A numeric pane id is no pane id; the answer itself is the detail.
        {R"(printf '  {"result":{"root_pane":{"pane_id":7}}}\n')", "exit 0",
         R"({"result":{"root_pane":{"pane_id":7}}})", 2},
        {"echo 'no workspace' >&2; exit 1", "exit 0", "no workspace", 2},
        {"printf 'not json'", "exit 0", "not json", 2},
        {"printf '%s' '" + goodTab + "'", "exit 4", "exit 4", 3},
        {"printf '%s' '" + goodTab + "'", "echo 'pane gone' >&2; exit 1", "pane gone", 3},
    };
    for (const auto& c : cases) {
        fs::remove(tmp / "calls");
        install("echo 'status: running'", c.tab, c.run);
        expectLaunchError([&] { launcher().open(command); }, LaunchError::failed(LauncherKind::herdr, c.detail));
        const std::string recorded = calls();
        // The script writes one line for each call, so counting line feeds counts calls.
        EXPECT_EQ(std::count(recorded.begin(), recorded.end(), '\n'), c.calls) << recorded;
    }
}

TEST_F(FakeHerdr, FoundOnlyAtAnExecutableCandidate) {
    install();
    const fs::path plainFile = tmp / "plain-herdr";
    writeFile(plainFile, "#!/bin/sh\n");
    auto runner = recordingRunner();
    const TerminalCommand command{std::nullopt, "zumbrel codex", "codex", std::nullopt};

    // The order matters: the missing path and the file without the execute bit are skipped before
    // the real program is reached.
    HerdrLauncher found(runner, user, {}, std::vector<fs::path>{tmp / "missing", plainFile, program});
    EXPECT_EQ(found.executable(), program);

    // The last candidate is a folder. Folders usually carry the execute bit too, so that bit alone
    // must not make one count as the program.
    HerdrLauncher absent(runner, user, {}, std::vector<fs::path>{tmp / "missing", plainFile, tmp / "bin"});
    EXPECT_EQ(absent.executable(), std::nullopt);
    expectLaunchError([&] { absent.open(command); }, LaunchError::notInstalled(LauncherKind::herdr));
    EXPECT_TRUE(runner->calls().empty());

    // The user's own install comes before the shared ones, so it wins when both are present.
    EXPECT_EQ(HerdrLauncher::defaultCandidates("/home/ann"),
              (std::vector<fs::path>{"/home/ann/.local/bin/herdr", "/opt/homebrew/bin/herdr",
                                     "/home/linuxbrew/.linuxbrew/bin/herdr", "/usr/local/bin/herdr"}));
}

TEST_F(FakeHerdr, UnsafeFolderOrHomeStartsNothing) {
    install();
    auto runner = recordingRunner();
    // The program exists here, so the errors below come from the unsafe text and not from a
    // missing install.
    HerdrLauncher herdr(runner, user, {}, std::vector<fs::path>{program});
    for (const TerminalCommand& command : {TerminalCommand{"/a\\b", "z", "l", std::nullopt},
                                           TerminalCommand{"/a\x1b[2Jb", "z", "l", std::nullopt},
                                           TerminalCommand{std::nullopt, "z", "l", "/h\nx"}})
        expectLaunchError([&] { herdr.open(command); }, LaunchError::unsafeFolder());
    // Even the status check is not made: the text is judged before the first step.
    EXPECT_TRUE(runner->calls().empty());
    EXPECT_EQ(calls(), "");
}

TEST(HerdrLauncherPaneID, OnlyAStringAtResultRootPanePaneID) {
    // An empty string is still a string and is returned as it is. A number, a missing key, an
    // array or text that isn't JSON gives nullopt instead of an exception, which lets the caller
    // report the answer itself.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {goodTab, "p-7"},
        {R"({"result":{"root_pane":{"pane_id":""}}})", ""},
        {R"({"result":{"root_pane":{"pane_id":7}}})", std::nullopt},
        {R"({"result":{"root_pane":{}}})", std::nullopt},
        {R"({"result":{"root_pane":"p-7"}})", std::nullopt},
        {R"({"result":[]})", std::nullopt},
        {R"({"pane_id":"p-7"})", std::nullopt},
        {R"([{"result":{"root_pane":{"pane_id":"p-7"}}}])", std::nullopt},
        {"not json", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [output, id] : cases) EXPECT_EQ(HerdrLauncher::paneID(output), id) << output;
}

}  // namespace
}  // namespace zumbrel
