/*
 * Turns a session's command into a short AppleScript and has `osascript` run it against the
 * terminal application picked by `kind_`. `open` goes in a fixed order: refuse an unsafe command,
 * look for the application, run the text from `script`, and pass a nonzero exit through `error` to
 * get the exception to throw.
 */
#include "core/launch/AppleScriptLauncher.hpp"

#include <stdexcept>
#include <utility>

#include "core/launch/HerdrLauncher.hpp"
#include "core/launch/LauncherEnvironment.hpp"

namespace zumbrel {

namespace {

// Changes only the bytes A to Z, so the result does not depend on the locale and UTF-8 text passes
// through intact.
std::string asciiLower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

}  // namespace

// For example, the five characters a"b\c become "a\"b\\c", outer quotes included; empty text gives
// a pair of quotes.
std::string AppleScript::string(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '\\') out += "\\\\";
        else if (c == '"') out += "\\\"";
        else out.push_back(c);
    }
    out.push_back('"');
    return out;
}

AppleScriptLauncher::AppleScriptLauncher(LauncherKind kind, std::shared_ptr<ProcessRunner> runner, RealUser user)
    : kind_(kind), runner_(std::move(runner)), user_(std::move(user)) {
    // `script` treats every kind other than iTerm as Terminal, so no third kind may get past here.
    if (kind != LauncherKind::terminal && kind != LauncherKind::iterm)
        throw std::invalid_argument("AppleScriptLauncher opens only Terminal and iTerm");
}

std::string AppleScriptLauncher::script(const TerminalCommand& command) const {
    const std::string text = AppleScript::string(command.rendered());
    if (kind_ == LauncherKind::iterm) {
        return "tell application \"iTerm\"\n"
               "    activate\n"
               "    set newWindow to (create window with default profile)\n"
               "    tell current session of newWindow to write text " +
               text + "\nend tell";
    }
    return "tell application \"Terminal\"\n"
           "    activate\n"
           "    do script " +
           text + "\nend tell";
}

LaunchError AppleScriptLauncher::error(const ProcessResult& result, LauncherKind kind) {
    const std::string errors = result.stderrText();
    if (contains(errors, "-1743") || contains(errors, "-1744") ||
        contains(asciiLower(errors), "not authorized to send apple events"))
        return LaunchError::permissionDenied(kind);
    // Tested after the permission codes, so a run that printed -1743 and then hit its time limit
    // still counts as permission denied.
    if (result.timedOut) return LaunchError::failed(kind, std::string(unansweredPrompt));
    return LaunchError::failed(kind, HerdrLauncher::message(result));
}

void AppleScriptLauncher::open(const TerminalCommand& command, std::stop_token stop) {
    refuseUnsafe(command);
    const auto environment = LauncherEnvironment::base(user_.home, user_.name);
    const std::string application(launcher_kind::displayName(kind_, SystemWords(true)));
    const ProcessResult presence = runner_->run(
        ProcessSpec{"/usr/bin/open", {"-Ra", application}, environment, std::nullopt, presenceTimeout, std::nullopt},
        stop);
    // Checked before the script runs, so that a missing application is told apart from a script
    // that failed.
    if (presence.exitCode != 0) throw LaunchError::notInstalled(kind_);
    const ProcessResult ran = runner_->run(
        ProcessSpec{"/usr/bin/osascript", {"-"}, environment, std::nullopt, scriptTimeout, script(command)}, stop);
    if (ran.exitCode != 0) throw error(ran, kind_);
}

}  // namespace zumbrel
