/*
 * Holds the wording of the uninstall report: one table ties each step to its raw name and title,
 * and the lookups in both directions read it. leftForYou() builds on those titles to turn the
 * recorded results into lines for the user, with accounts that may still be signed in first and
 * general notes last.
 */
#include "core/uninstall/UninstallReport.hpp"

#include <algorithm>

#include "core/support/TerminalText.hpp"

namespace zumbrel {

namespace {

struct StepText {
    UninstallReport::Step step;
    std::string_view raw;
    // The title; for a title that names the home, the words before the home and after it.
    std::string_view title;
    // Empty marks a title that does not name the home; title() decides by this alone.
    std::string_view afterHome = {};
};

// Lookups go by value, so the order of the rows is free. A step must have its row here, because
// textOf() dereferences the match without a check for none.
constexpr std::array<StepText, 8> stepTexts = {{
    {UninstallReport::Step::signOut, "signOut", "sign every account out"},
    {UninstallReport::Step::conversations, "conversations", "move your conversations home"},
    {UninstallReport::Step::loginItem, "loginItem", "turn off Open at Login"},
    {UninstallReport::Step::cliLink, "cliLink", "remove ~/.local/bin/zumbrel"},
    {UninstallReport::Step::automation, "automation", "reset the Automation permission"},
    {UninstallReport::Step::home, "home", "move ", " to the Trash"},
    {UninstallReport::Step::preferences, "preferences", "clear Zumbrel's preferences and caches"},
    {UninstallReport::Step::app, "app", "move Zumbrel.app to the Trash"},
}};

// A reason as the end of a sentence: with the full stop it lacks, and no second one.
std::string sentence(const std::string& reason) {
    // The last entry is the ellipsis character in UTF-8. "Access denied" gains a full stop, while
    // "Try again?" is returned as it is.
    for (const std::string_view end : {".", "!", "?", "\xE2\x80\xA6"})
        if (reason.ends_with(end)) return reason;
    return reason + ".";
}

const StepText& textOf(UninstallReport::Step step) {
    return *std::find_if(stepTexts.begin(), stepTexts.end(), [&](const StepText& t) { return t.step == step; });
}

}  // namespace

// The view points at a string literal, so it stays valid for the whole run of the program.
std::string_view UninstallReport::rawValue(Step step) {
    return textOf(step).raw;
}

// The match is exact, including upper and lower case; unknown text gives no step.
std::optional<UninstallReport::Step> UninstallReport::stepFromRawValue(std::string_view text) {
    for (const auto& t : stepTexts)
        if (t.raw == text) return t.step;
    return std::nullopt;
}

// For the home step and "/home/ann/z" this gives "move /home/ann/z to the Trash"; the other titles
// ignore home.
std::string UninstallReport::title(Step step, std::string_view home) {
    const StepText& text = textOf(step);
    if (text.afterHome.empty()) return std::string(text.title);
    return std::string(text.title) + std::string(home) + std::string(text.afterHome);
}

std::vector<std::string> UninstallReport::leftForYou(std::string_view home, bool onMacOS) const {
    std::vector<std::string> lines;
    for (const auto& account : stillSignedIn) {
        const std::string id = TerminalText::clean(account.id.rawValue);
        // The entry's name helps only where Keychain Access exists, so elsewhere, or without an
        // entry, the line gives the reason instead.
        if (account.keychainItem && onMacOS) {
            lines.push_back(id + " may still be signed in: delete \"" + *account.keychainItem +
                            "\" in Keychain Access.");
        } else {
            lines.push_back(id + " may still be signed in (" + account.reason + ").");
        }
    }
    if (stoppedToKeepConversations) {
        for (const auto& failure : failed)
            if (failure.step == Step::conversations) lines.push_back(failure.reason);
        lines.push_back("Stopped before removing anything else, so your conversations are still in " +
                        std::string(home) +
                        "/history. Fix what stopped them, then run uninstall again to move the rest of your "
                        "conversations and finish.");
    }
    for (const auto& failure : failed) {
        // The title follows "Couldn't", which is why the table's titles start with a lower-case
        // verb. A failed loginItem step with the reason "Access denied" reads "Couldn't turn off
        // Open at Login: Access denied. Run uninstall again to finish."
        lines.push_back("Couldn't " + title(failure.step, home) + ": " + sentence(failure.reason) +
                        " Run uninstall again to finish.");
    }
    if (onMacOS)
        lines.emplace_back("Zumbrel's notification permission disappears from System Settings once the app is gone.");
    if (pathLineInShellProfile) lines.emplace_back("A PATH line you added for ~/.local/bin is yours to keep or remove.");
    return lines;
}

}  // namespace zumbrel
