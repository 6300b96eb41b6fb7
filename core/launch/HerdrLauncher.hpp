#pragma once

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
#include "core/process/ProcessRunner.hpp"

namespace zumbrel {

// Opens sessions in herdr, a terminal multiplexer with a server: its own command-line program is
// asked whether the server runs, to create a focused tab (in the session's folder) and to run the
// command in that tab's pane. Each step is a short run of the herdr program in the user's home
// folder, with the launcher environment and the user's locale (LauncherEnvironment::localized),
// and a 10-second limit.
class HerdrLauncher final : public Launcher {
public:
    static constexpr std::chrono::seconds stepTimeout{10};

    // `user` gives the home folder (the steps' working folder) and the login name; `environment`
    // is the app's environment, of which only the locale variables are passed on. No candidates
    // means `defaultCandidates(user.home)`.
    HerdrLauncher(std::shared_ptr<ProcessRunner> runner, RealUser user,
                  std::map<std::string, std::string> environment = {},
                  std::optional<std::vector<std::filesystem::path>> candidates = std::nullopt);

    // Where herdr may be installed, in order: <home>/.local/bin/herdr, /opt/homebrew/bin/herdr,
    // /home/linuxbrew/.linuxbrew/bin/herdr, /usr/local/bin/herdr.
    static std::vector<std::filesystem::path> defaultCandidates(const std::filesystem::path& home);

    // The first candidate that is an executable file; none when herdr is not installed. PATH is
    // never searched.
    std::optional<std::filesystem::path> executable() const;

    LauncherKind kind() const override { return LauncherKind::herdr; }

    // Unsafe folder or home: unsafeFolder. No herdr: notInstalled. "status server" not exiting 0
    // with "status: running" in its output: notRunning. "tab create --label <label> --focus
    // [--cwd <folder>]" failing or giving no pane id: failed with that step's detail. "pane run
    // <pane id> <shell text>" failing: failed with its detail (the new tab stays open).
    void open(const TerminalCommand& command, std::stop_token stop = {}) override;

    // The pane id in the answer of "tab create": the string at result.root_pane.pane_id of a JSON
    // object; none for anything else.
    static std::optional<std::string> paneID(std::string_view output);

    // The failure detail of a finished launcher step, used by every launcher: "it didn't answer in
    // time" after its time limit; else its error output (or, when it wrote none, its output)
    // trimmed of white space and line breaks and cut to 200 characters; else "exit <status>".
    static std::string message(const ProcessResult& result);

private:
    ProcessResult run(const std::filesystem::path& executable, std::vector<std::string> arguments,
                      std::stop_token stop) const;

    std::shared_ptr<ProcessRunner> runner_;
    RealUser user_;
    std::map<std::string, std::string> environment_;
    std::vector<std::filesystem::path> candidates_;
};

}  // namespace zumbrel
