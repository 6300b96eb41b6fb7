/*
 * Starts the system terminal detached, with a shell that runs the command and then gives way to
 * the login shell. The checks in open come first and throw, so detach_ is reached only with an
 * executable terminal program and a display named in the environment.
 */
#include "core/launch/SystemTerminalLauncher.hpp"

#include <stdexcept>
#include <utility>

#include "core/launch/GhosttyLauncher.hpp"
#include "core/launch/LauncherEnvironment.hpp"
#include "core/process/CLILocator.hpp"
#include "core/support/Shell.hpp"

namespace zumbrel {

SystemTerminalLauncher::SystemTerminalLauncher(LauncherKind kind, RealUser user,
                                               std::map<std::string, std::string> environment, DetachedStart detach,
                                               std::filesystem::path terminalProgram)
    : kind_(kind),
      user_(std::move(user)),
      environment_(std::move(environment)),
      detach_(std::move(detach)),
      terminalProgram_(std::move(terminalProgram)) {
    if (kind != LauncherKind::terminal && kind != LauncherKind::iterm)
        throw std::invalid_argument("SystemTerminalLauncher opens only Terminal and iTerm");
}

std::vector<std::string> SystemTerminalLauncher::terminalArguments(const TerminalCommand& command,
                                                                   const std::string& loginShell) {
    // An empty login shell becomes /bin/sh, so the window still has a shell to keep.
    const std::string windowShell = loginShell.empty() ? std::string("/bin/sh") : loginShell;
    const std::string commandShell = GhosttyLauncher::isPosixShell(windowShell) ? windowShell : std::string("/bin/sh");
    // The ";" keeps the window open even when the command fails, which "&&" would not. `exec`
    // replaces the running shell, so closing the kept one ends the terminal's program.
    return {"-e", commandShell, "-l", "-i", "-c", command.rendered() + "; exec " + Shell::quote(windowShell) + " -l"};
}

void SystemTerminalLauncher::open(const TerminalCommand& command, std::stop_token) {
    refuseUnsafe(command);
    // iTerm is refused before the program is looked at, even where a system terminal exists.
    if (kind_ == LauncherKind::iterm || !CLILocator::isExecutableFile(terminalProgram_))
        throw LaunchError::notInstalled(kind_);
    if (!LauncherEnvironment::hasDisplay(environment_)) throw LaunchError::failed(kind_, std::string(noDisplay));
    detach_(ProcessSpec{terminalProgram_, terminalArguments(command, user_.shell),
                        LauncherEnvironment::graphical(user_.home, user_.name, environment_), user_.home,
                        Duration{}, std::nullopt});
}

}  // namespace zumbrel
