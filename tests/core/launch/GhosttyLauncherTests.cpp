/*
 * Checks how a terminal command becomes Ghostty's argument list and how the launcher starts
 * Ghostty, either through /usr/bin/open or directly from an executable it finds. Both ways use the
 * same list builder, which returns nullopt for text that can't be passed on; the launcher turns
 * that into a launch error. A recording runner and a recording detach take the place of real
 * processes, so the tests can compare the full process specs. Counting the recorded calls also
 * shows how far a launch got before it was refused.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/launch/LaunchTestSupport.hpp"
#include "core/launch/GhosttyLauncher.hpp"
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

// The space in the folder makes quoting necessary, which the expected strings below depend on.
const TerminalCommand inFolder{"/my proj", "zumbrel claude --profile claude-work", "claude", std::nullopt};
const TerminalCommand noFolder{std::nullopt, "zumbrel claude", "claude", std::nullopt};

TEST(GhosttyLauncherArguments, ListWithAndWithoutFolderAndTheShellChoice) {
    EXPECT_EQ(GhosttyLauncher::arguments(noFolder, "/bin/bash"),
              (std::vector<std::string>{"-na", "Ghostty", "--args",
                                        "--initial-command=shell:/bin/bash -lic 'zumbrel claude'",
                                        "--quit-after-last-window-closed=true"}));
    // The text is quoted twice: the folder for cd, then the whole script for the shell's -lic.
    // Each inner quote becomes '\'', so '/my proj' turns into '\''/my proj'\''. The folder is also
    // given bare in --working-directory, which no shell splits.
    EXPECT_EQ(GhosttyLauncher::arguments(inFolder, "/opt/homebrew/bin/bash"),
              (std::vector<std::string>{
                  "-na", "Ghostty", "--args", "--working-directory=/my proj",
                  "--initial-command=shell:/opt/homebrew/bin/bash -lic "
                  "'cd '\\''/my proj'\\'' && zumbrel claude --profile claude-work'",
                  "--quit-after-last-window-closed=true"}));

    // A shell outside the accepted set is replaced by /bin/zsh, as happens to fish, tcsh and an
    // empty value. An accepted shell keeps its own path.
    const std::pair<std::string, std::string> shells[] = {
        {"/usr/local/bin/fish", "/bin/zsh"}, {"/bin/bash", "/bin/bash"}, {"/bin/zsh", "/bin/zsh"},
        {"/bin/sh", "/bin/sh"},              {"/bin/ksh", "/bin/ksh"},   {"/bin/tcsh", "/bin/zsh"},
        {"", "/bin/zsh"},
    };
    for (const auto& [shell, used] : shells) {
        const auto list = GhosttyLauncher::arguments(noFolder, shell);
        ASSERT_TRUE(list) << shell;
        // Without a folder there is no --working-directory, so the command follows -na, Ghostty
        // and --args at index 3.
        EXPECT_EQ((*list)[3], "--initial-command=shell:" + used + " -lic 'zumbrel claude'") << shell;
    }
}

// Quoting doesn't help here: the line feed sits inside single quotes and the list is still
// refused. The folder counts too, because it ends up in the same text.
TEST(GhosttyLauncherArguments, SemicolonOrLineFeedCannotBePassedOn) {
    EXPECT_EQ(GhosttyLauncher::arguments({"/a;b", "zumbrel claude", "l", std::nullopt}, "/bin/zsh"), std::nullopt);
    EXPECT_EQ(GhosttyLauncher::arguments({std::nullopt, "zumbrel claude -- 'a\nb'", "l", std::nullopt}, "/bin/zsh"),
              std::nullopt);
    // The home prefix holds no semicolon and passes.
    EXPECT_TRUE(GhosttyLauncher::arguments({std::nullopt, "ZUMBREL_HOME='/h h' zumbrel claude", "l", "/h h"},
                                           "/bin/zsh"));
}

TEST(GhosttyLauncherOpen, ThroughOpenChecksPresenceThenOpensANewInstance) {
    auto runner = recordingRunner();
    GhosttyLauncher launcher(runner, ann());
    launcher.openWithOpen(inFolder);
    ASSERT_EQ(runner->calls().size(), 2u);
    EXPECT_EQ(runner->calls()[0], (ProcessSpec{"/usr/bin/open", {"-Ra", "Ghostty"}, baseEnvironment, std::nullopt,
                                               std::chrono::seconds(10), std::nullopt}));
    // The shell in the list is the one of the user that ann() gives by default, /bin/bash.
    EXPECT_EQ(runner->calls()[1], (ProcessSpec{"/usr/bin/open", *GhosttyLauncher::arguments(inFolder, "/bin/bash"),
                                               baseEnvironment, std::nullopt, std::chrono::seconds(10), std::nullopt}));

    auto missing = recordingRunner();
    // The queued exit 1 answers the presence check, so the launcher reports a missing app and
    // makes no second call.
    missing->queue({resultOf(1)});
    expectLaunchError([&] { GhosttyLauncher(missing, ann()).openWithOpen(inFolder); },
                      LaunchError::notInstalled(LauncherKind::ghostty));
    EXPECT_EQ(missing->calls().size(), 1u);

    // The presence check comes before the list is built, which is why a refused command still
    // leaves one recorded call.
    auto semicolon = recordingRunner();
    expectLaunchError(
        [&] { GhosttyLauncher(semicolon, ann()).openWithOpen({"/a;b", "zumbrel claude", "l", std::nullopt}); },
        LaunchError::failed(LauncherKind::ghostty, "the command has a character Ghostty can't pass on"));
    EXPECT_EQ(semicolon->calls().size(), 1u);  // only the presence check

    auto failing = recordingRunner();
    // The check passes and the second call fails without any text, so the exit code becomes the
    // detail.
    failing->queue({resultOf(0), resultOf(1)});
    expectLaunchError([&] { GhosttyLauncher(failing, ann()).openWithOpen(noFolder); },
                      LaunchError::failed(LauncherKind::ghostty, "exit 1"));
}

TEST(GhosttyLauncherOpen, DirectlyStartsTheFirstGhosttyFoundDetached) {
    TempDir tmp;
    const auto notExecutable = tmp / "a-ghostty";
    const auto ghostty = tmp / "b-ghostty";
    testing::writeFile(notExecutable, "#!/bin/sh\n");
    makeExecutable(ghostty, "#!/bin/sh\n");
    // Candidates are tried in order: a missing path and a file without the execute bit are passed
    // over, and the third is taken.
    const std::vector<std::filesystem::path> candidates{tmp / "missing", notExecutable, ghostty};
    // The display and the locale reach the new process, while the API key must not.
    const std::map<std::string, std::string> app{
        {"WAYLAND_DISPLAY", "wayland-0"}, {"OPENAI_API_KEY", "k"}, {"LANG", "fr_FR.UTF-8"}};

    auto runner = recordingRunner();
    RecordingDetach detach;
    GhosttyLauncher launcher(runner, ann("/usr/bin/fish"), app, candidates, detach.start());
    EXPECT_EQ(launcher.executable(), ghostty);
    // The direct list has no -na, Ghostty or --args, since those are meant for open. The user's
    // fish shell is replaced by /bin/zsh here as well.
    launcher.openDirectly(inFolder);
    EXPECT_TRUE(runner->calls().empty());
    ASSERT_EQ(detach.calls->size(), 1u);
    auto environment = baseEnvironment;
    environment["WAYLAND_DISPLAY"] = "wayland-0";
    environment["LANG"] = "fr_FR.UTF-8";
    // Started in the user's home folder: a session without a folder of its own opens there.
    EXPECT_EQ(detach.calls->front(),
              (ProcessSpec{ghostty,
                           {"--working-directory=/my proj",
                            "--initial-command=shell:/bin/zsh -lic "
                            "'cd '\\''/my proj'\\'' && zumbrel claude --profile claude-work'",
                            "--quit-after-last-window-closed=true"},
                           environment, "/home/ann", Duration{}, std::nullopt}));

    // One recorder serves all the refusals below, so a single check at the end covers them.
    RecordingDetach none;
    expectLaunchError([&] { GhosttyLauncher(runner, ann(), app, {{tmp / "missing"}}, none.start()).open(inFolder); },
                      LaunchError::notInstalled(LauncherKind::ghostty));
    expectLaunchError(
        [&] {
            GhosttyLauncher(runner, ann(), app, candidates, none.start())
                .openDirectly({"/a;b", "zumbrel claude", "l", std::nullopt});
        },
        LaunchError::failed(LauncherKind::ghostty, "the command has a character Ghostty can't pass on"));
    // With an empty app environment there is no display variable, and the launch is refused before
    // anything starts.
    expectLaunchError([&] { GhosttyLauncher(runner, ann(), {}, candidates, none.start()).openDirectly(noFolder); },
                      LaunchError::failed(LauncherKind::ghostty, "there's no display to open a window on"));
    // A backslash in the folder and a tab in the home are both refused on either route. This check
    // comes before the presence check: unlike the semicolon case, it leaves the runner without a
    // single call.
    for (const TerminalCommand& unsafe : {TerminalCommand{"/a\\b", "z", "l", std::nullopt},
                                          TerminalCommand{std::nullopt, "z", "l", "/h\tx"}}) {
        expectLaunchError([&] { GhosttyLauncher(runner, ann(), app, candidates, none.start()).open(unsafe); },
                          LaunchError::unsafeFolder());
        expectLaunchError([&] { GhosttyLauncher(runner, ann(), app, candidates, none.start()).openWithOpen(unsafe); },
                          LaunchError::unsafeFolder());
    }
    EXPECT_TRUE(none.calls->empty());
    EXPECT_TRUE(runner->calls().empty());
}

}  // namespace
}  // namespace zumbrel
