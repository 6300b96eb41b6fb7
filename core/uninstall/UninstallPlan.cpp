/*
 * Derives the figures and phrases shown with an uninstall plan from its stored fields, without
 * changing the plan or looking at the disk.
 */
#include "core/uninstall/UninstallPlan.hpp"

#include <algorithm>

#include "core/support/TerminalText.hpp"

namespace zumbrel {

const std::array<std::string_view, 3> UninstallPlan::untouched = {
    "~/.claude, ~/.codex and ~/.gemini (your settings, skills and history), apart from conversations moved home",
    "Your plain claude, codex and agy logins",
    "Your shell profile (a PATH line you added for ~/.local/bin is yours)",
};

std::optional<std::string> UninstallPlan::AccountStep::keychainItem() const {
    if (const auto* signOut = std::get_if<SignOut>(&value)) return signOut->keychainItem;
    return std::nullopt;
}

// Files in a move's kept list are not counted, as they stay where they are. With unmigrated 2 and
// moves of 3 and 4 files the total is 9.
int UninstallPlan::conversationsToMove() const {
    int total = unmigrated;
    for (const auto& move : history) total += static_cast<int>(move.files.size());
    return total;
}

std::optional<std::string> UninstallPlan::helpersSummary() const {
    if (helpers.empty()) return std::nullopt;
    std::vector<ProfileID> owners;
    // Names each owner once, in order of first appearance, while the count below is of helpers:
    // three helpers owned by a, b and a give "End 3 background helpers left running by a, b".
    for (const auto& helper : helpers)
        if (std::find(owners.begin(), owners.end(), helper.profileID) == owners.end()) owners.push_back(helper.profileID);
    std::string ids;
    for (const auto& id : owners) {
        if (!ids.empty()) ids += ", ";
        ids += TerminalText::clean(id.rawValue);
    }
    const size_t count = helpers.size();
    return "End " + std::to_string(count) + " background " + (count == 1 ? "helper" : "helpers") +
           " left running by " + ids;
}

}  // namespace zumbrel
