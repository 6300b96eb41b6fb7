/*
 * Checks how SystemTerminalLauncher turns a TerminalCommand into a process to start, without
 * opening a window. A RecordingDetach stands where the real start function would go, so a test
 * reads the ProcessSpec it recorded, or its empty list when the launch was refused. The login
 * shell comes from the user passed in, the display and locale from the environment map, and the
 * emulator's path from the last constructor argument. The argument list is also tested on its own
 * through the static terminalArguments, which needs no launcher.
 */
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/launch/LaunchTestSupport.hpp"
#include "core/launch/LaunchCommand.hpp"
#include "core/launch/SystemTerminalLauncher.hpp"
#include "support/TempDir.hpp"

namespace zumbrel {
namespace {

using testing::ann;
using testing::baseEnvironment;
using testing::expectLaunchError;
using testing::makeExecutable;
using testing::RecordingDetach;
using testing::TempDir;

TEST(SystemTerminalLauncherOpen, UnsafeFolderOrHomeStartsNothing) {
    // A backslash, a newline and a control character each refuse the launch. The third entry has
    // no folder, so its refusal comes from the home value alone.
    const TerminalCommand unsafe[] = {
        {"/p\\q", "zumbrel claude", "l", std::nullopt},
        {"/p\nq", "zumbrel claude", "l", std::nullopt},
        {std::nullopt, "zumbrel claude", "l", "/home\x01z"},
    };
    for (const auto kind : {LauncherKind::terminal, LauncherKind::iterm}) {
        for (const auto& command : unsafe) {
            RecordingDetach detach;
            // A display is set and /bin/sh exists, so neither can be the reason for the refusal.
            // For iTerm the folder error must win over the notInstalled error that the next test
            // expects.
            SystemTerminalLauncher launcher(kind, ann(), {{"DISPLAY", ":1"}}, detach.start(), "/bin/sh");
            expectLaunchError([&] { launcher.open(command); }, LaunchError::unsafeFolder());
            EXPECT_TRUE(detach.calls->empty());
        }
    }
}

// The window opens in the user's home folder with their locale and display; the session's folder
// is the command's business.
TEST(SystemTerminalLauncherOpen, RunsTheCommandThroughTheLoginShellAndKeepsTheWindow) {
    TempDir tmp;
    const auto program = tmp / "x-terminal-emulator";
    makeExecutable(program, "#!/bin/sh\n");
    const std::map<std::string, std::string> app{
        {"DISPLAY", ":7"}, {"SECRET_TOKEN", "t"}, {"XDG_RUNTIME_DIR", "/r"}, {"LC_CTYPE", "C.UTF-8"}};
    const TerminalCommand command{"/my proj", "zumbrel claude --profile claude-work", "claude", std::nullopt};

    RecordingDetach detach;
    SystemTerminalLauncher launcher(LauncherKind::terminal, ann("/bin/bash"), app, detach.start(), program);
    launcher.open(command);
    ASSERT_EQ(detach.calls->size(), 1u);
    // SECRET_TOKEN is left out of the expected map, so passing on the whole app environment would
    // fail the comparison.
    auto environment = baseEnvironment;
    environment["DISPLAY"] = ":7";
    environment["XDG_RUNTIME_DIR"] = "/r";
    environment["LC_CTYPE"] = "C.UTF-8";
    // The && keeps the command from running in the wrong place when cd fails, while the ; lets the
    // login shell take over even after a failed command. The process itself starts in /home/ann,
    // not in /my proj.
    EXPECT_EQ(detach.calls->front(),
              (ProcessSpec{program,
                           {"-e", "/bin/bash", "-l", "-i", "-c",
                            "cd '/my proj' && zumbrel claude --profile claude-work; exec /bin/bash -l"},
                           environment, "/home/ann", Duration{}, std::nullopt}));

    // iTerm does not exist here; a missing system terminal is not installed; no display, no window.
    RecordingDetach none;
    expectLaunchError(
        [&] { SystemTerminalLauncher(LauncherKind::iterm, ann(), app, none.start(), program).open(command); },
        LaunchError::notInstalled(LauncherKind::iterm));
    expectLaunchError(
        [&] {
            SystemTerminalLauncher(LauncherKind::terminal, ann(), app, none.start(), tmp / "missing").open(command);
        },
        LaunchError::notInstalled(LauncherKind::terminal));
    expectLaunchError(
        [&] {
            // The program is valid here, so the lack of DISPLAY is what stops the launch;
            // XDG_RUNTIME_DIR alone is not enough.
            SystemTerminalLauncher(LauncherKind::terminal, ann(), {{"XDG_RUNTIME_DIR", "/r"}}, none.start(), program)
                .open(command);
        },
        LaunchError::failed(LauncherKind::terminal, "there's no display to open a window on"));
    EXPECT_TRUE(none.calls->empty());
    EXPECT_THROW(SystemTerminalLauncher(LauncherKind::ghostty, ann()), std::invalid_argument);
}

TEST(SystemTerminalLauncherArguments, NonPosixLoginShellsKeepTheWindowButRunTheCommandInSh) {
    const TerminalCommand command{std::nullopt, "zumbrel codex", "codex", std::nullopt};
    // The shell after -e runs the command and the one after exec stays open: fish is replaced by
    // /bin/sh in the first place but kept in the second. A path with a space is quoted only inside
    // the -c text, which a shell parses; as a separate argument it stays bare. An empty shell
    // becomes /bin/sh in both places.
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"/usr/bin/zsh", {"-e", "/usr/bin/zsh", "-l", "-i", "-c", "zumbrel codex; exec /usr/bin/zsh -l"}},
        {"/usr/bin/fish", {"-e", "/bin/sh", "-l", "-i", "-c", "zumbrel codex; exec /usr/bin/fish -l"}},
        {"/opt/my shells/bash", {"-e", "/opt/my shells/bash", "-l", "-i", "-c",
                                 "zumbrel codex; exec '/opt/my shells/bash' -l"}},
        {"", {"-e", "/bin/sh", "-l", "-i", "-c", "zumbrel codex; exec /bin/sh -l"}},
    };
    for (const auto& [shell, arguments] : cases)
        EXPECT_EQ(SystemTerminalLauncher::terminalArguments(command, shell), arguments) << shell;
}

}  // namespace
}  // namespace zumbrel
