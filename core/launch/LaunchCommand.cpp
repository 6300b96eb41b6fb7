/*
 * Composes the shell text for starting, resuming or signing in to a tool through the helper,
 * without running anything. `relaunch` builds a LaunchCommand whose arguments depend on the
 * provider; `run` turns such a value into quoted text, and `terminal` bundles that text with the
 * folder, label and home for a launcher. The two login functions bypass the struct and build their
 * text from the parameters.
 */
#include "core/launch/LaunchCommand.hpp"

#include "core/support/Shell.hpp"

namespace zumbrel {

namespace {

// Space, U+00B7 MIDDLE DOT, space.
constexpr std::string_view separator = " \xC2\xB7 ";

}  // namespace

std::string LaunchCommand::run() const {
    std::vector<std::string> words{executable, std::string(provider::cliName(provider))};
    if (profile) {
        words.push_back("--profile");
        words.push_back(profile->rawValue);
    }
    // The "--" separates the tool's own arguments from the helper's, so "--resume" isn't taken as
    // a helper option. With the arguments {"--resume", "abc"} the words end in "-- --resume abc";
    // with no arguments the separator is left out as well.
    if (!arguments.empty()) {
        words.push_back("--");
        words.insert(words.end(), arguments.begin(), arguments.end());
    }
    // The home prefix is joined outside the quoted words, because quoting it with them would make
    // it part of a word.
    return Shell::homePrefix(home) + Shell::command(words);
}

std::string LaunchCommand::label() const {
    return std::string(provider::cliName(provider)) + std::string(separator) +
           (profile ? profile->rawValue : std::string("auto"));
}

std::string LaunchCommand::rendered() const {
    return terminal().rendered();
}

TerminalCommand LaunchCommand::terminal() const {
    return TerminalCommand{directory, run(), label(), home};
}

LaunchCommand LaunchCommand::relaunch(std::string executable, Provider provider, ProfileID profile, std::string folder,
                                      std::string session, std::optional<std::string> home) {
    std::vector<std::string> arguments;
    switch (provider) {
    case Provider::claude:
        arguments = {"--resume", std::move(session)};
        break;
    case Provider::codex:
        arguments = {"resume", std::move(session)};
        break;
    // No arguments are set, so `session` goes unused here and `run` adds no "--".
    case Provider::antigravity:
        break;
    }
    return LaunchCommand{
        .executable = std::move(executable),
        .provider = provider,
        .profile = std::move(profile),
        .directory = std::move(folder),
        .arguments = std::move(arguments),
        .home = std::move(home),
    };
}

std::string LaunchCommand::login(const std::string& executable, const ProfileID& profile,
                                 const std::optional<std::string>& attempt, const std::optional<std::string>& home) {
    std::vector<std::string> words{executable, "profile", "login", profile.rawValue, "--terminal"};
    if (attempt) {
        words.push_back("--attempt");
        words.push_back(*attempt);
    }
    return Shell::homePrefix(home) + Shell::command(words);
}

TerminalCommand LaunchCommand::loginTerminal(const std::string& executable, const ProfileID& profile,
                                             const std::optional<std::string>& attempt,
                                             const std::optional<std::string>& home) {
    return TerminalCommand{std::nullopt, login(executable, profile, attempt, home),
                           "log in" + std::string(separator) + profile.rawValue, home};
}

}  // namespace zumbrel
