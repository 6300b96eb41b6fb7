/*
 * Works out from a tool's command line which conversation the session will hold, and whether a new
 * Claude conversation may be given an id. Both questions are answered from the argument list
 * alone, with no state kept between calls. Claude's arguments are scanned up to a bare "--", while
 * Codex's are read by position. An id found either way passes through one form check before it is
 * returned, so a caller can't tell a badly formed id from none at all.
 */
#include "ToolSessionArguments.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "core/sessions/SessionIndex.hpp"

namespace zumbrel::helper {

namespace {

// An empty argument counts as a word, and a lone "-" counts as an option.
bool isOption(std::string_view argument) { return !argument.empty() && argument.front() == '-'; }

// The value of `name` at `arguments[i]`, given as "<name> <value>" or "<name>=<value>"; none when
// the argument is another one or the value is missing (the next argument is an option).
std::optional<std::string> valueOf(const std::vector<std::string>& arguments, std::size_t i, std::string_view name) {
    const std::string_view argument = arguments[i];
    if (argument == name) {
        if (i + 1 < arguments.size() && !isOption(arguments[i + 1])) return arguments[i + 1];
        return std::nullopt;
    }
    // The size test keeps the index in range, and the '=' test stops a longer option that merely
    // begins with `name` from matching. "--resume=" yields an empty string rather than none.
    if (argument.size() > name.size() && argument.starts_with(name) && argument[name.size()] == '=') {
        return std::string(argument.substr(name.size() + 1));
    }
    return std::nullopt;
}

bool hasOption(std::string_view argument, std::string_view name) {
    return argument == name || (argument.starts_with(name) && argument.size() > name.size() && argument[name.size()] == '=');
}

std::optional<std::string> safe(std::optional<std::string> session) {
    if (session && SessionIndex::isSafeSessionID(*session)) return session;
    return std::nullopt;
}

// The first value of each kind wins, and "--resume" and "-r" share one slot: "-r a --resume b"
// gives a.
std::optional<std::string> claudeConversation(const std::vector<std::string>& arguments) {
    std::optional<std::string> resumed;
    std::optional<std::string> named;
    bool fork = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        // After "--" everything is a prompt, whatever it looks like.
        if (arguments[i] == "--") break;
        if (auto value = valueOf(arguments, i, "--resume"); value && !resumed) resumed = value;
        if (auto value = valueOf(arguments, i, "-r"); value && !resumed) resumed = value;
        if (auto value = valueOf(arguments, i, "--session-id"); value && !named) named = value;
        if (arguments[i] == "--fork-session") fork = true;
    }
    // A fork leaves the resumed conversation alone, so its id must not be reported: "--resume a
    // --fork-session" gives none, and adding "--session-id b" gives b.
    if (fork) return safe(named);
    return safe(resumed ? resumed : named);
}

std::optional<std::string> codexConversation(const std::vector<std::string>& arguments) {
    // Leading options are skipped but their separate values are not: in "--model x resume id" the
    // first word is x, so no conversation is found.
    const auto first = std::find_if(arguments.begin(), arguments.end(),
                                    [](const std::string& argument) { return !isOption(argument); });
    if (first == arguments.end() || *first != "resume") return std::nullopt;
    const auto session = std::find_if(std::next(first), arguments.end(),
                                      [](const std::string& argument) { return !isOption(argument); });
    // "resume --last" and the like name no conversation; an option between "resume" and the id
    // may take a value, so only the word right after "resume" counts.
    if (session != std::next(first) || session == arguments.end()) return std::nullopt;
    return safe(*session);
}

}  // namespace

std::optional<std::string> ToolSessionArguments::conversation(Provider provider,
                                                              const std::vector<std::string>& arguments) {
    switch (provider) {
        case Provider::claude: return claudeConversation(arguments);
        case Provider::codex: return codexConversation(arguments);
        case Provider::antigravity: return std::nullopt;
    }
    return std::nullopt;
}

bool ToolSessionArguments::acceptsSessionID(const std::vector<std::string>& arguments) {
    static constexpr std::array<std::string_view, 10> commands = {
        "mcp", "plugin", "plugins", "config", "doctor", "update", "upgrade", "install", "setup-token",
        "migrate-installer"};
    static constexpr std::array<std::string_view, 11> conversationOptions = {
        "--resume", "-r", "--continue", "-c", "--session-id", "--fork-session", "--version", "-v", "--help", "-h",
        "--from-pr"};
    // Counts as a command only in first place; the same word further on may be part of a prompt.
    if (!arguments.empty() && std::find(commands.begin(), commands.end(), arguments.front()) != commands.end()) {
        return false;
    }
    for (const auto& argument : arguments) {
        if (argument == "--") break;
        for (const auto name : conversationOptions) {
            // Matches the option even without a value, so a bare "--resume" forbids an id of ours
            // although `conversation` finds none in it.
            if (hasOption(argument, name)) return false;
        }
    }
    return true;
}

}  // namespace zumbrel::helper
