#pragma once

#include <filesystem>
#include <map>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/launch/Launcher.hpp"
#include "core/platform/RealUser.hpp"
#include "core/process/DetachedSpawn.hpp"

namespace zumbrel {

// Opens sessions in the system's terminal (x-terminal-emulator), which stands in for Terminal
// where there is no Terminal. It runs the shell text through the user's login shell and then keeps
// the window open with a login shell as Terminal does; it is started detached, since the window
// lives as long as the user keeps it. iTerm is never installed here.
class SystemTerminalLauncher final : public Launcher {
public:
    static constexpr std::string_view systemTerminal = "/usr/bin/x-terminal-emulator";
    static constexpr std::string_view noDisplay = "there's no display to open a window on";

    // `kind` is `terminal` or `iterm` (std::invalid_argument otherwise). `user` gives the login
    // shell, the home folder (the terminal's working folder) and the login name; `environment` is
    // the app's environment, of which only the locale and display variables are passed on;
    // `terminalProgram` is the system terminal.
    SystemTerminalLauncher(LauncherKind kind, RealUser user, std::map<std::string, std::string> environment = {},
                           DetachedStart detach = DetachedSpawn::start,
                           std::filesystem::path terminalProgram = std::filesystem::path(systemTerminal));

    LauncherKind kind() const override { return kind_; }

    // The system terminal's arguments: "-e", the shell, "-l", "-i", "-c" and
    // "<shell text>; exec <login shell> -l". The shell running the command is the login shell when
    // it is a POSIX shell (GhosttyLauncher::isPosixShell), else /bin/sh; the one the window keeps
    // afterwards is the login shell itself.
    static std::vector<std::string> terminalArguments(const TerminalCommand& command, const std::string& loginShell);

    // Unsafe folder or home: unsafeFolder. iTerm, or no system terminal: notInstalled. No display
    // in the environment: failed with `noDisplay`. Then the system terminal is started detached in
    // the user's home folder (LauncherEnvironment::graphical); a program that cannot be started
    // gives ProcessError. Starting it waits for nothing, so `stop`
    // has nothing to end.
    void open(const TerminalCommand& command, std::stop_token stop = {}) override;

private:
    LauncherKind kind_;
    RealUser user_;
    std::map<std::string, std::string> environment_;
    DetachedStart detach_;
    std::filesystem::path terminalProgram_;
};

}  // namespace zumbrel
