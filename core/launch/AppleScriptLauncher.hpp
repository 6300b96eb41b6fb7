#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "launch/Launcher.hpp"
#include "platform/RealUser.hpp"
#include "process/DetachedSpawn.hpp"
#include "process/ProcessRunner.hpp"

namespace zumbrel {

// Text as an AppleScript string literal.
struct AppleScript {
    // Each backslash doubled, then each double quote preceded by a backslash, the whole put in
    // double quotes; nothing else changes.
    static std::string string(std::string_view text);
};

// Opens sessions in Terminal or iTerm.
//
// On macOS both are driven by a short AppleScript run through `/usr/bin/osascript`, which opens a
// new window and runs the shell text in it. Elsewhere `terminal` is the system's terminal
// (x-terminal-emulator), which runs the same shell text through the user's login shell and then
// keeps the window open with a login shell as Terminal does; it is started detached, since the
// window lives as long as the user keeps it. iTerm exists only on macOS.
class AppleScriptLauncher final : public Launcher {
public:
    static constexpr std::string_view systemTerminal = "/usr/bin/x-terminal-emulator";
    static constexpr std::chrono::seconds presenceTimeout{10};
    static constexpr std::chrono::seconds scriptTimeout{120};
    static constexpr std::string_view unansweredPrompt = "the permission prompt went unanswered";
    static constexpr std::string_view noDisplay = "there's no display to open a window on";

    // `kind` is `terminal` or `iterm` (std::invalid_argument otherwise). `user` gives the login
    // shell, and the home folder and login name for the environment; `environment` is the app's
    // environment, of which only the display variables are passed on; `terminalProgram` is the
    // system terminal.
    AppleScriptLauncher(LauncherKind kind, std::shared_ptr<ProcessRunner> runner, RealUser user,
                        std::map<std::string, std::string> environment = {},
                        DetachedStart detach = DetachedSpawn::start,
                        std::filesystem::path terminalProgram = std::filesystem::path(systemTerminal));

    LauncherKind kind() const override { return kind_; }

    // The whole script for one command: Terminal's four lines or iTerm's five, joined by line feeds.
    std::string script(const TerminalCommand& command) const;

    // The error for a failed osascript run: permissionDenied when its error output holds "-1743",
    // "-1744" or "not authorized to send apple events" (any case); failed with `unansweredPrompt`
    // after its time limit; else failed with HerdrLauncher::message.
    static LaunchError error(const ProcessResult& result, LauncherKind kind);

    // The system terminal's arguments: "-e", the shell, "-l", "-i", "-c" and
    // "<shell text>; exec <login shell> -l". The shell running the command is the login shell when
    // it is a POSIX shell (GhosttyLauncher::posixShell), else /bin/sh; the one the window keeps
    // afterwards is the login shell itself.
    static std::vector<std::string> terminalArguments(const TerminalCommand& command, const std::string& loginShell);

    // `openWithAppleScript` on macOS, `openInSystemTerminal` elsewhere.
    void open(const TerminalCommand& command, std::stop_token stop = {}) override;

    // Unsafe folder or home: unsafeFolder. "/usr/bin/open -Ra <Terminal|iTerm>" failing:
    // notInstalled. Then "/usr/bin/osascript -" with the script as its input (120 seconds); a
    // failure becomes `error(result, kind)`.
    void openWithAppleScript(const TerminalCommand& command, std::stop_token stop = {});
    // Unsafe folder or home: unsafeFolder. iTerm, or no system terminal: notInstalled. No display
    // in the environment: failed with `noDisplay`. Then the system terminal is started detached; a
    // program that cannot be started gives ProcessError.
    void openInSystemTerminal(const TerminalCommand& command);

private:
    LauncherKind kind_;
    std::shared_ptr<ProcessRunner> runner_;
    RealUser user_;
    std::map<std::string, std::string> environment_;
    DetachedStart detach_;
    std::filesystem::path terminalProgram_;
};

}  // namespace zumbrel
