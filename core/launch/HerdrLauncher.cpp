/*
 * Opens a terminal command in herdr by running its command-line program up to three times in
 * sequence. `open` first refuses unsafe text and looks for the program, then asks for the server's
 * status, creates a tab and runs the command in the pane that the tab's answer names. Each step
 * depends on the one before, so the first failure ends the sequence with a LaunchError. The steps
 * share one `run` helper, which fixes their environment, folder and time limit, and `message`
 * turns a failed step's result into the detail shown.
 */
#include "core/launch/HerdrLauncher.hpp"

#include <utility>

#include "core/launch/LauncherEnvironment.hpp"
#include "core/platform/Unicode.hpp"
#include "core/process/CLILocator.hpp"
#include "core/support/Json.hpp"

namespace zumbrel {

namespace {

constexpr std::size_t detailLength = 200;

// Works on decoded scalars rather than bytes, so white space encoded in several bytes is
// recognised too. Text of nothing but white space makes both ends meet and gives an empty string.
std::string trimmed(std::string_view text) {
    const std::u32string scalars = unicode::decode(text);
    std::size_t first = 0;
    std::size_t last = scalars.size();
    while (first < last && unicode::isWhitespace(scalars[first])) ++first;
    while (last > first && unicode::isWhitespace(scalars[last - 1])) --last;
    return unicode::encode(std::u32string_view(scalars).substr(first, last - first));
}

}  // namespace

// `candidates_` reads `user_.home`, not `user.home`, because `user` has been moved from by then.
// This relies on `user_` being declared before `candidates_` in the class. A list passed in
// explicitly is kept even when empty, and then `open` reports notInstalled.
HerdrLauncher::HerdrLauncher(std::shared_ptr<ProcessRunner> runner, RealUser user,
                             std::map<std::string, std::string> environment,
                             std::optional<std::vector<std::filesystem::path>> candidates)
    : runner_(std::move(runner)),
      user_(std::move(user)),
      environment_(std::move(environment)),
      candidates_(candidates ? std::move(*candidates) : defaultCandidates(user_.home)) {}

std::vector<std::filesystem::path> HerdrLauncher::defaultCandidates(const std::filesystem::path& home) {
    return {home / ".local/bin/herdr", "/opt/homebrew/bin/herdr", "/home/linuxbrew/.linuxbrew/bin/herdr",
            "/usr/local/bin/herdr"};
}

std::optional<std::filesystem::path> HerdrLauncher::executable() const {
    for (const auto& candidate : candidates_)
        if (CLILocator::isExecutableFile(candidate)) return candidate;
    return std::nullopt;
}

void HerdrLauncher::open(const TerminalCommand& command, std::stop_token stop) {
    refuseUnsafe(command);
    const auto herdr = executable();
    if (!herdr) throw LaunchError::notInstalled(LauncherKind::herdr);

    const ProcessResult status = run(*herdr, {"status", "server"}, stop);
    // Exit status 0 alone isn't enough: the output must also say that the server is running, or
    // the tab step would have nothing to talk to.
    if (status.exitCode != 0 || status.stdoutText().find("status: running") == std::string::npos)
        throw LaunchError::notRunning(LauncherKind::herdr);

    std::vector<std::string> tabArguments{"tab", "create", "--label", command.label, "--focus"};
    if (command.directory) {
        tabArguments.push_back("--cwd");
        tabArguments.push_back(*command.directory);
    }
    const ProcessResult tab = run(*herdr, std::move(tabArguments), stop);
    // The answer is parsed only after a successful exit. An exit of 0 with an unusable answer also
    // counts as a failure, since the next step needs the pane id.
    const auto pane = tab.exitCode == 0 ? paneID(tab.stdout) : std::nullopt;
    if (!pane) throw LaunchError::failed(LauncherKind::herdr, message(tab));

    // The whole shell text travels as one argument, after the pane id.
    const ProcessResult ran = run(*herdr, {"pane", "run", *pane, command.rendered()}, stop);
    if (ran.exitCode != 0) throw LaunchError::failed(LauncherKind::herdr, message(ran));
}

std::optional<std::string> HerdrLauncher::paneID(std::string_view output) {
    try {
        const Json answer = json::parse(output);
        if (!answer.is_object()) return std::nullopt;
        const Json* result = json::member(answer, "result");
        if (!result || !result->is_object()) return std::nullopt;
        const Json* root = json::member(*result, "root_pane");
        if (!root || !root->is_object()) return std::nullopt;
        const Json* id = json::member(*root, "pane_id");
        if (!id || !id->is_string()) return std::nullopt;
        return id->get<std::string>();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string HerdrLauncher::message(const ProcessResult& result) {
    // Checked first, so that partial output of a step that ran out of time isn't shown as its
    // reason.
    if (result.timedOut) return "it didn't answer in time";
    // The stream is chosen before trimming: error output of only white space still wins and then
    // gives the exit status.
    const std::string text = trimmed(result.stderr.empty() ? result.stdoutText() : result.stderrText());
    if (text.empty()) return "exit " + std::to_string(result.exitCode);
    return unicode::graphemePrefix(text, detailLength);
}

ProcessResult HerdrLauncher::run(const std::filesystem::path& executable, std::vector<std::string> arguments,
                                 std::stop_token stop) const {
    ProcessSpec spec{executable, std::move(arguments),
                     LauncherEnvironment::localized(user_.home, user_.name, environment_), user_.home, stepTimeout,
                     std::nullopt};
    return runner_->run(spec, stop);
}

}  // namespace zumbrel
