/*
 * Pins down how a terminal command becomes AppleScript and how running that script can fail. The
 * text goes through two layers of quoting, first for the shell and then as an AppleScript literal,
 * and the tests compare the finished scripts character for character. Opening is checked through a
 * recording runner, which keeps the process calls and hands back queued results, so the order of
 * the steps and the point where they stop can be read from its calls.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/launch/LaunchTestSupport.hpp"
#include "core/launch/AppleScriptLauncher.hpp"
#include "core/launch/LaunchCommand.hpp"

namespace zumbrel {
namespace {

using testing::ann;
using testing::baseEnvironment;
using testing::expectLaunchError;
using testing::recordingRunner;
using testing::resultOf;

// Order matters for the input \" (two characters): doubling the backslash first and then escaping
// the quote gives \\\" between the outer quotes. The other way round, the backslash added for the
// quote would itself be doubled, and the quote would end the literal early.
TEST(AppleScriptString, EscapesBackslashesBeforeQuotes) {
    // Newlines and UTF-8 bytes pass through unchanged; only backslashes and double quotes are
    // escaped.
    const std::pair<std::string, std::string> cases[] = {
        {"", "\"\""},
        {"plain 'text'", "\"plain 'text'\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"a\\b", "\"a\\\\b\""},
        {"\\\"", "\"\\\\\\\"\""},
        {"line\nbreak \xC3\xA9", "\"line\nbreak \xC3\xA9\""},
    };
    for (const auto& [text, literal] : cases) EXPECT_EQ(AppleScript::string(text), literal);
}

TEST(AppleScriptLauncherScript, TerminalAndITermScriptsExactly) {
    auto runner = recordingRunner();
    // A folder with a double quote and an apostrophe: the shell quoting nests inside the AppleScript
    // quoting.
    const TerminalCommand command{"/p/\"x\" it's", "zumbrel claude --profile claude-work", "claude", std::nullopt};
    // The shell can't escape an apostrophe inside single quotes, so it's written as '\'' (close,
    // escaped apostrophe, reopen). The AppleScript layer then doubles that backslash, and the C++
    // literal doubles both again, hence the four here.
    const std::string quoted = "\"cd '/p/\\\"x\\\" it'\\\\''s' && zumbrel claude --profile claude-work\"";

    EXPECT_EQ(AppleScriptLauncher(LauncherKind::terminal, runner, ann()).script(command),
              "tell application \"Terminal\"\n"
              "    activate\n"
              "    do script " + quoted + "\n"
              "end tell");
    EXPECT_EQ(AppleScriptLauncher(LauncherKind::iterm, runner, ann()).script(command),
              "tell application \"iTerm\"\n"
              "    activate\n"
              "    set newWindow to (create window with default profile)\n"
              "    tell current session of newWindow to write text " + quoted + "\n"
              "end tell");

    // With no folder the cd and its && are dropped, leaving the bare command.
    const TerminalCommand noFolder{std::nullopt, "zumbrel codex", "codex", std::nullopt};
    EXPECT_EQ(AppleScriptLauncher(LauncherKind::terminal, runner, ann()).script(noFolder),
              "tell application \"Terminal\"\n    activate\n    do script \"zumbrel codex\"\nend tell");
    // Building a script starts no process.
    EXPECT_TRUE(runner->calls().empty());
    EXPECT_THROW(AppleScriptLauncher(LauncherKind::ghostty, runner, ann()), std::invalid_argument);
}

TEST(AppleScriptLauncherError, PermissionTextsTimeOutAndOtherFailures) {
    const auto k = LauncherKind::terminal;
    // Either error number is enough by itself, and the wording matches in any letter case. Other
    // failures give the trimmed error output, or the exit code when there is none.
    const std::pair<ProcessResult, LaunchError> cases[] = {
        {resultOf(1, "", "execution error: Not authorized to send Apple events to Terminal. (-1743)"),
         LaunchError::permissionDenied(k)},
        {resultOf(1, "", "error -1744 somewhere"), LaunchError::permissionDenied(k)},
        {resultOf(1, "", "NOT AUTHORIZED TO SEND APPLE EVENTS"), LaunchError::permissionDenied(k)},
        {resultOf(137, "", "", true), LaunchError::failed(k, "the permission prompt went unanswered")},
        {resultOf(1, "", "  0:5: syntax error: Expected end of line. (-2741)\n"),
         LaunchError::failed(k, "0:5: syntax error: Expected end of line. (-2741)")},
        {resultOf(1, "", ""), LaunchError::failed(k, "exit 1")},
    };
    for (const auto& [result, error] : cases) EXPECT_EQ(AppleScriptLauncher::error(result, k), error);
    EXPECT_EQ(AppleScriptLauncher::error(resultOf(1, "", "-1743"), LauncherKind::iterm),
              LaunchError::permissionDenied(LauncherKind::iterm));
}

TEST(AppleScriptLauncherOpen, UnsafeFolderOrHomeStartsNothing) {
    // The third case has no folder, so only its last field can cause the refusal. The \x01 escape
    // ends at z because z isn't a hex digit; a letter from a to f there would be read as part of
    // it.
    const TerminalCommand unsafe[] = {
        {"/p\\q", "zumbrel claude", "l", std::nullopt},
        {"/p\nq", "zumbrel claude", "l", std::nullopt},
        {std::nullopt, "zumbrel claude", "l", "/home\x01z"},
    };
    for (const auto kind : {LauncherKind::terminal, LauncherKind::iterm}) {
        for (const auto& command : unsafe) {
            auto runner = recordingRunner();
            AppleScriptLauncher launcher(kind, runner, ann());
            expectLaunchError([&] { launcher.open(command); }, LaunchError::unsafeFolder());
            // The refusal comes before even the presence check.
            EXPECT_TRUE(runner->calls().empty());
        }
    }
}

TEST(AppleScriptLauncherOpen, AppleScriptStepsCheckPresenceThenRunTheScript) {
    const TerminalCommand command{"/w", "zumbrel claude", "claude", std::nullopt};

    auto runner = recordingRunner();
    AppleScriptLauncher terminal(LauncherKind::terminal, runner, ann());
    terminal.open(command);
    ASSERT_EQ(runner->calls().size(), 2u);
    EXPECT_EQ(runner->calls()[0], (ProcessSpec{"/usr/bin/open", {"-Ra", "Terminal"}, baseEnvironment, std::nullopt,
                                               std::chrono::seconds(10), std::nullopt}));
    // The argument "-" makes osascript read the script from standard input, so the script itself
    // never appears among the arguments.
    EXPECT_EQ(runner->calls()[1], (ProcessSpec{"/usr/bin/osascript", {"-"}, baseEnvironment, std::nullopt,
                                               std::chrono::seconds(120), terminal.script(command)}));

    // Not installed: the script never runs.
    auto missing = recordingRunner();
    missing->queue({resultOf(1)});
    AppleScriptLauncher iterm(LauncherKind::iterm, missing, ann());
    expectLaunchError([&] { iterm.open(command); }, LaunchError::notInstalled(LauncherKind::iterm));
    ASSERT_EQ(missing->calls().size(), 1u);
    EXPECT_EQ(missing->calls()[0].arguments, (std::vector<std::string>{"-Ra", "iTerm"}));

    auto refused = recordingRunner();
    // Results are used in call order: the presence check succeeds, then the script is refused.
    refused->queue({resultOf(0), resultOf(1, "", "Not authorized to send Apple events to iTerm. (-1743)")});
    AppleScriptLauncher refusedITerm(LauncherKind::iterm, refused, ann());
    expectLaunchError([&] { refusedITerm.open(command); },
                      LaunchError::permissionDenied(LauncherKind::iterm));
}

}  // namespace
}  // namespace zumbrel
