/*
 * Turns what stands in the way of uninstalling into sentences for the user. The held alternative
 * picks the sentence, and its sessions or ids are listed in their stored order through joined().
 */
#include "core/uninstall/UninstallBlock.hpp"

#include "core/support/TerminalText.hpp"

namespace zumbrel {

namespace {

// Puts ", " before an item once the result holds text, so a single item gets no separator.
template <class Item, class Text>
std::string joined(const std::vector<Item>& items, Text&& text) {
    std::string result;
    for (const auto& item : items) {
        if (!result.empty()) result += ", ";
        result += text(item);
    }
    return result;
}

}  // namespace

std::string RunningSession::description() const {
    std::string text = TerminalText::clean(record.profileID.rawValue) + " (pid " + std::to_string(record.process.pid) +
                       ") in " + TerminalText::clean(record.folder);
    if (leftover) text += " \u00b7 no terminal: left over from a closed window";
    return text;
}

std::string UninstallBlock::description() const {
    if (const auto* running = std::get_if<SessionsRunning>(&value)) {
        return "Quit these sessions first: " +
               joined(running->sessions, [](const RunningSession& s) { return s.description(); }) + ".";
    }
    if (const auto* logins = std::get_if<LoginsRunning>(&value)) {
        return "Finish or cancel these logins first: " +
               joined(logins->ids, [](const ProfileID& id) { return TerminalText::clean(id.rawValue); }) + ".";
    }
    // Reached when neither get_if matched, which leaves Busy. An alternative added to the variant
    // would also get this sentence until it has its own branch.
    return "An account is being added, logged in, removed or launched. Let it finish, then uninstall again.";
}

}  // namespace zumbrel
