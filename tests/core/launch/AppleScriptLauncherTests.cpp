#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/launch/LaunchTestSupport.hpp"
#include "launch/AppleScriptLauncher.hpp"
#include "launch/LaunchCommand.hpp"
#include "support/TempDir.hpp"

namespace zumbrel {
namespace {

using testing::ann;
using testing::baseEnvironment;
using testing::expectLaunchError;
using testing::makeExecutable;
using testing::RecordingDetach;
using testing::recordingRunner;
using testing::resultOf;
using testing::TempDir;

TEST(AppleScriptString, EscapesBackslashesBeforeQuotes) {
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

    const TerminalCommand noFolder{std::nullopt, "zumbrel codex", "codex", std::nullopt};
    EXPECT_EQ(AppleScriptLauncher(LauncherKind::terminal, runner, ann()).script(noFolder),
              "tell application \"Terminal\"\n    activate\n    do script \"zumbrel codex\"\nend tell");
    EXPECT_TRUE(runner->calls().empty());
    EXPECT_THROW(AppleScriptLauncher(LauncherKind::ghostty, runner, ann()), std::invalid_argument);
}

TEST(AppleScriptLauncherError, PermissionTextsTimeOutAndOtherFailures) {
    const auto k = LauncherKind::terminal;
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
    const TerminalCommand unsafe[] = {
        {"/p\\q", "zumbrel claude", "l", std::nullopt},
        {"/p\nq", "zumbrel claude", "l", std::nullopt},
        {std::nullopt, "zumbrel claude", "l", "/home\x01z"},
    };
    for (const auto kind : {LauncherKind::terminal, LauncherKind::iterm}) {
        for (const auto& command : unsafe) {
            auto runner = recordingRunner();
            RecordingDetach detach;
            AppleScriptLauncher launcher(kind, runner, ann(), {{"DISPLAY", ":1"}}, detach.start(), "/bin/sh");
            expectLaunchError([&] { launcher.open(command); }, LaunchError::unsafeFolder());
            expectLaunchError([&] { launcher.openWithAppleScript(command); }, LaunchError::unsafeFolder());
            expectLaunchError([&] { launcher.openInSystemTerminal(command); }, LaunchError::unsafeFolder());
            EXPECT_TRUE(runner->calls().empty());
            EXPECT_TRUE(detach.calls->empty());
        }
    }
}

TEST(AppleScriptLauncherOpen, AppleScriptStepsCheckPresenceThenRunTheScript) {
    const TerminalCommand command{"/w", "zumbrel claude", "claude", std::nullopt};

    auto runner = recordingRunner();
    AppleScriptLauncher terminal(LauncherKind::terminal, runner, ann());
    terminal.openWithAppleScript(command);
    ASSERT_EQ(runner->calls().size(), 2u);
    EXPECT_EQ(runner->calls()[0], (ProcessSpec{"/usr/bin/open", {"-Ra", "Terminal"}, baseEnvironment, std::nullopt,
                                               std::chrono::seconds(10), std::nullopt}));
    EXPECT_EQ(runner->calls()[1], (ProcessSpec{"/usr/bin/osascript", {"-"}, baseEnvironment, std::nullopt,
                                               std::chrono::seconds(120), terminal.script(command)}));

    // Not installed: the script never runs.
    auto missing = recordingRunner();
    missing->queue({resultOf(1)});
    AppleScriptLauncher iterm(LauncherKind::iterm, missing, ann());
    expectLaunchError([&] { iterm.openWithAppleScript(command); }, LaunchError::notInstalled(LauncherKind::iterm));
    ASSERT_EQ(missing->calls().size(), 1u);
    EXPECT_EQ(missing->calls()[0].arguments, (std::vector<std::string>{"-Ra", "iTerm"}));

    auto refused = recordingRunner();
    refused->queue({resultOf(0), resultOf(1, "", "Not authorized to send Apple events to iTerm. (-1743)")});
    AppleScriptLauncher refusedITerm(LauncherKind::iterm, refused, ann());
    expectLaunchError([&] { refusedITerm.openWithAppleScript(command); },
                      LaunchError::permissionDenied(LauncherKind::iterm));
}

TEST(AppleScriptLauncherOpen, SystemTerminalRunsTheCommandThroughTheLoginShellAndKeepsTheWindow) {
    TempDir tmp;
    const auto program = tmp / "x-terminal-emulator";
    makeExecutable(program, "#!/bin/sh\n");
    const std::map<std::string, std::string> app{{"DISPLAY", ":7"}, {"SECRET_TOKEN", "t"}, {"XDG_RUNTIME_DIR", "/r"}};
    const TerminalCommand command{"/my proj", "zumbrel claude --profile claude-work", "claude", std::nullopt};

    auto runner = recordingRunner();
    RecordingDetach detach;
    AppleScriptLauncher launcher(LauncherKind::terminal, runner, ann("/bin/bash"), app, detach.start(), program);
    launcher.openInSystemTerminal(command);
    EXPECT_TRUE(runner->calls().empty());
    ASSERT_EQ(detach.calls->size(), 1u);
    auto environment = baseEnvironment;
    environment["DISPLAY"] = ":7";
    environment["XDG_RUNTIME_DIR"] = "/r";
    EXPECT_EQ(detach.calls->front(),
              (ProcessSpec{program,
                           {"-e", "/bin/bash", "-l", "-i", "-c",
                            "cd '/my proj' && zumbrel claude --profile claude-work; exec /bin/bash -l"},
                           environment, std::nullopt, Duration{}, std::nullopt}));

    // iTerm does not exist here; a missing system terminal is not installed; no display, no window.
    RecordingDetach none;
    expectLaunchError(
        [&] {
            AppleScriptLauncher(LauncherKind::iterm, runner, ann(), app, none.start(), program)
                .openInSystemTerminal(command);
        },
        LaunchError::notInstalled(LauncherKind::iterm));
    expectLaunchError(
        [&] {
            AppleScriptLauncher(LauncherKind::terminal, runner, ann(), app, none.start(), tmp / "missing")
                .openInSystemTerminal(command);
        },
        LaunchError::notInstalled(LauncherKind::terminal));
    expectLaunchError(
        [&] {
            AppleScriptLauncher(LauncherKind::terminal, runner, ann(), {{"XDG_RUNTIME_DIR", "/r"}}, none.start(),
                                program)
                .openInSystemTerminal(command);
        },
        LaunchError::failed(LauncherKind::terminal, "there's no display to open a window on"));
    EXPECT_TRUE(none.calls->empty());
    EXPECT_TRUE(runner->calls().empty());
}

TEST(AppleScriptLauncherTerminalArguments, NonPosixLoginShellsKeepTheWindowButRunTheCommandInSh) {
    const TerminalCommand command{std::nullopt, "zumbrel codex", "codex", std::nullopt};
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"/usr/bin/zsh", {"-e", "/usr/bin/zsh", "-l", "-i", "-c", "zumbrel codex; exec /usr/bin/zsh -l"}},
        {"/usr/bin/fish", {"-e", "/bin/sh", "-l", "-i", "-c", "zumbrel codex; exec /usr/bin/fish -l"}},
        {"/opt/my shells/bash", {"-e", "/opt/my shells/bash", "-l", "-i", "-c",
                                 "zumbrel codex; exec '/opt/my shells/bash' -l"}},
        {"", {"-e", "/bin/sh", "-l", "-i", "-c", "zumbrel codex; exec /bin/sh -l"}},
    };
    for (const auto& [shell, arguments] : cases)
        EXPECT_EQ(AppleScriptLauncher::terminalArguments(command, shell), arguments) << shell;
}

}  // namespace
}  // namespace zumbrel
