#pragma once

#include <chrono>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/launch/Launcher.hpp"
#include "core/platform/RealUser.hpp"
#include "core/process/ProcessRunner.hpp"

namespace zumbrel {

// Text as an AppleScript string literal.
struct AppleScript {
    // Each backslash doubled, then each double quote preceded by a backslash, the whole put in
    // double quotes; nothing else changes.
    static std::string string(std::string_view text);
};

// Opens sessions in Terminal or iTerm on macOS, each driven by a short AppleScript run through
// `/usr/bin/osascript`, which opens a new window and runs the shell text in it.
class AppleScriptLauncher final : public Launcher {
public:
    static constexpr std::chrono::seconds presenceTimeout{10};
    static constexpr std::chrono::seconds scriptTimeout{120};
    static constexpr std::string_view unansweredPrompt = "the permission prompt went unanswered";

    // `kind` is `terminal` or `iterm` (std::invalid_argument otherwise). `user` gives the home
    // folder and login name for the environment.
    AppleScriptLauncher(LauncherKind kind, std::shared_ptr<ProcessRunner> runner, RealUser user);

    LauncherKind kind() const override { return kind_; }

    // The whole script for one command: Terminal's four lines or iTerm's five, joined by line feeds.
    std::string script(const TerminalCommand& command) const;

    // The error for a failed osascript run: permissionDenied when its error output holds "-1743",
    // "-1744" or "not authorized to send apple events" (any case); failed with `unansweredPrompt`
    // after its time limit; else failed with HerdrLauncher::message.
    static LaunchError error(const ProcessResult& result, LauncherKind kind);

    // Unsafe folder or home: unsafeFolder. "/usr/bin/open -Ra <Terminal|iTerm>" failing:
    // notInstalled. Then "/usr/bin/osascript -" with the script as its input (120 seconds); a
    // failure becomes `error(result, kind)`.
    void open(const TerminalCommand& command, std::stop_token stop = {}) override;

private:
    LauncherKind kind_;
    std::shared_ptr<ProcessRunner> runner_;
    RealUser user_;
};

}  // namespace zumbrel
