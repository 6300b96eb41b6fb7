#pragma once

#include <array>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/launch/Launcher.hpp"
#include "core/platform/RealUser.hpp"
#include "core/process/DetachedSpawn.hpp"
#include "core/process/ProcessRunner.hpp"

namespace zumbrel {

// Opens sessions in a new Ghostty instance whose initial command runs the session through the
// user's login shell. On macOS the instance is started with `/usr/bin/open -na Ghostty --args …`;
// elsewhere the `ghostty` program itself is started, detached, with the arguments that follow
// "--args".
class GhosttyLauncher final : public Launcher {
public:
    // Login shells taken as they are; any other runs the command through /bin/zsh.
    static constexpr std::array<std::string_view, 4> posixShell = {"zsh", "bash", "sh", "ksh"};
    static constexpr std::chrono::seconds stepTimeout{10};
    static constexpr std::string_view cannotPassOn = "the command has a character Ghostty can't pass on";
    static constexpr std::string_view noDisplay = "there's no display to open a window on";

    // `user` gives the login shell, the home folder (where Ghostty starts) and the login name;
    // `environment` is the app's environment, of which only the locale and display variables are
    // passed on.
    // No candidates means `defaultCandidates(user.home)`.
    GhosttyLauncher(std::shared_ptr<ProcessRunner> runner, RealUser user,
                    std::map<std::string, std::string> environment = {},
                    std::optional<std::vector<std::filesystem::path>> candidates = std::nullopt,
                    DetachedStart detach = DetachedSpawn::start);

    // Where the `ghostty` program may be outside macOS, in order: <home>/.local/bin,
    // /usr/local/bin, /usr/bin, /home/linuxbrew/.linuxbrew/bin, /snap/bin.
    static std::vector<std::filesystem::path> defaultCandidates(const std::filesystem::path& home);
    // The first candidate that is an executable file; PATH is never searched.
    std::optional<std::filesystem::path> executable() const;

    // Whether the last component of `shell` is one of `posixShell`.
    static bool isPosixShell(std::string_view shell);

    // The arguments for `/usr/bin/open`: "-na", "Ghostty", "--args", then
    // "--working-directory=<folder>" when the command has a folder, then
    // "--initial-command=shell:<shell> -lic <quoted shell text>" and
    // "--quit-after-last-window-closed=true". `shell` stays when it is a POSIX shell, else
    // /bin/zsh. None when the initial command holds a semicolon or a line feed, which Ghostty
    // cannot pass on.
    static std::optional<std::vector<std::string>> arguments(const TerminalCommand& command, const std::string& shell);

    LauncherKind kind() const override { return LauncherKind::ghostty; }

    // `openWithOpen` on macOS, `openDirectly` elsewhere.
    void open(const TerminalCommand& command, std::stop_token stop = {}) override;

    // Unsafe folder or home: unsafeFolder. "/usr/bin/open -Ra Ghostty" failing: notInstalled. No
    // argument list: failed with `cannotPassOn`. "/usr/bin/open <arguments>" failing: failed with
    // its detail.
    void openWithOpen(const TerminalCommand& command, std::stop_token stop = {});
    // Unsafe folder or home: unsafeFolder. No `ghostty` program: notInstalled. No argument list:
    // failed with `cannotPassOn`. No display in the environment: failed with `noDisplay`. Then the
    // program is started detached in the user's home folder with the arguments after "--args"
    // (LauncherEnvironment::graphical); a program that cannot be started gives ProcessError.
    void openDirectly(const TerminalCommand& command);

private:
    std::shared_ptr<ProcessRunner> runner_;
    RealUser user_;
    std::map<std::string, std::string> environment_;
    std::vector<std::filesystem::path> candidates_;
    DetachedStart detach_;
};

}  // namespace zumbrel
