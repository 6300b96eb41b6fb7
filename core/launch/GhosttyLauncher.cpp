/*
 * Builds one argument list for Ghostty and starts it in one of two ways, chosen at compile time.
 * `arguments` writes the list in the form `/usr/bin/open` takes; `openWithOpen` passes it on whole
 * and waits for `open`, while `openDirectly` drops the leading part and hands the rest to
 * `detach_`. Both refuse an unsafe command first and throw a LaunchError when a step fails.
 */
#include "core/launch/GhosttyLauncher.hpp"

#include <algorithm>
#include <utility>

#include "core/launch/HerdrLauncher.hpp"
#include "core/launch/LauncherEnvironment.hpp"
#include "core/process/CLILocator.hpp"
#include "core/support/Shell.hpp"

namespace zumbrel {

namespace {

// Must match the fixed start of the list made in `arguments`; if one changes alone, `openDirectly`
// cuts in the wrong place.
constexpr int argumentsBeforeGhostty = 3;  // "-na", "Ghostty", "--args"

}  // namespace

// The default candidates read `user_.home`, not `user.home`, because `user` has been moved from by
// then. This relies on `user_` being declared before `candidates_`, as members are initialized in
// declaration order.
GhosttyLauncher::GhosttyLauncher(std::shared_ptr<ProcessRunner> runner, RealUser user,
                                 std::map<std::string, std::string> environment,
                                 std::optional<std::vector<std::filesystem::path>> candidates, DetachedStart detach)
    : runner_(std::move(runner)),
      user_(std::move(user)),
      environment_(std::move(environment)),
      candidates_(candidates ? std::move(*candidates) : defaultCandidates(user_.home)),
      detach_(std::move(detach)) {}

std::vector<std::filesystem::path> GhosttyLauncher::defaultCandidates(const std::filesystem::path& home) {
    return {home / ".local/bin/ghostty", "/usr/local/bin/ghostty", "/usr/bin/ghostty",
            "/home/linuxbrew/.linuxbrew/bin/ghostty", "/snap/bin/ghostty"};
}

std::optional<std::filesystem::path> GhosttyLauncher::executable() const {
    for (const auto& candidate : candidates_)
        if (CLILocator::isExecutableFile(candidate)) return candidate;
    return std::nullopt;
}

bool GhosttyLauncher::isPosixShell(std::string_view shell) {
    // "/bin/bash" is compared as "bash" and a bare "zsh" as it stands; "/usr/bin/fish" does not
    // match, nor does an empty string.
    const auto slash = shell.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? shell : shell.substr(slash + 1);
    return std::find(posixShell.begin(), posixShell.end(), name) != posixShell.end();
}

std::optional<std::vector<std::string>> GhosttyLauncher::arguments(const TerminalCommand& command,
                                                                   const std::string& shell) {
    std::vector<std::string> list{"-na", "Ghostty", "--args"};
    if (command.directory) list.push_back("--working-directory=" + *command.directory);
    const std::string chosen = isPosixShell(shell) ? shell : std::string("/bin/zsh");
    const std::string initial = Shell::command({chosen, "-lic", command.rendered()});
    // Looks at the finished text, so a semicolon or line feed counts even inside quotes, and also
    // when it comes from the shell's path.
    if (initial.find_first_of(";\n") != std::string::npos) return std::nullopt;
    list.push_back("--initial-command=shell:" + initial);
    list.push_back("--quit-after-last-window-closed=true");
    return list;
}

void GhosttyLauncher::open(const TerminalCommand& command, std::stop_token stop) {
#ifdef __APPLE__
    openWithOpen(command, stop);
#else
    (void)stop;  // starting the program detached does not wait for anything
    openDirectly(command);
#endif
}

void GhosttyLauncher::openWithOpen(const TerminalCommand& command, std::stop_token stop) {
    refuseUnsafe(command);
    const auto environment = LauncherEnvironment::base(user_.home, user_.name);
    const ProcessResult presence =
        runner_->run(ProcessSpec{"/usr/bin/open", {"-Ra", "Ghostty"}, environment, std::nullopt, stepTimeout,
                                 std::nullopt},
                     stop);
    if (presence.exitCode != 0) throw LaunchError::notInstalled(LauncherKind::ghostty);
    auto list = arguments(command, user_.shell);
    if (!list) throw LaunchError::failed(LauncherKind::ghostty, std::string(cannotPassOn));
    const ProcessResult opened = runner_->run(
        ProcessSpec{"/usr/bin/open", std::move(*list), environment, std::nullopt, stepTimeout, std::nullopt}, stop);
    // `open` returns once it has asked for the application to start, so a zero exit says nothing
    // about how the session itself fares.
    if (opened.exitCode != 0) throw LaunchError::failed(LauncherKind::ghostty, HerdrLauncher::message(opened));
}

void GhosttyLauncher::openDirectly(const TerminalCommand& command) {
    refuseUnsafe(command);
    const auto ghostty = executable();
    if (!ghostty) throw LaunchError::notInstalled(LauncherKind::ghostty);
    const auto list = arguments(command, user_.shell);
    if (!list) throw LaunchError::failed(LauncherKind::ghostty, std::string(cannotPassOn));
    if (!LauncherEnvironment::hasDisplay(environment_))
        throw LaunchError::failed(LauncherKind::ghostty, std::string(noDisplay));
    // With a folder the list has six entries and the last three are kept; without one, five and
    // two.
    std::vector<std::string> ghosttyArguments(list->begin() + argumentsBeforeGhostty, list->end());
    detach_(ProcessSpec{*ghostty, std::move(ghosttyArguments),
                        LauncherEnvironment::graphical(user_.home, user_.name, environment_), user_.home,
                        Duration{}, std::nullopt});
}

}  // namespace zumbrel
