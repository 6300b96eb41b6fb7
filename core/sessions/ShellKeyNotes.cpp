#include "core/sessions/ShellKeyNotes.hpp"

#include <algorithm>

#include "core/support/TerminalText.hpp"

namespace zumbrel {

std::vector<std::string> ShellKeyNotes::take(const std::vector<std::string>& names) const {
    std::vector<std::string> fresh;
    if (names.empty()) return fresh;
    using Names = std::vector<std::string>;
    const auto document = store_.document<Names>("noted-shell-variables", [] { return Names{}; });
    try {
        document.update([&](Names& noted) {
            fresh.clear();
            for (const std::string& name : names) {
                const bool known = std::find(noted.begin(), noted.end(), name) != noted.end();
                // A name given twice is still mentioned, and stored, once.
                const bool repeated = std::find(fresh.begin(), fresh.end(), name) != fresh.end();
                if (!known && !repeated) fresh.push_back(name);
            }
            noted.insert(noted.end(), fresh.begin(), fresh.end());
            std::sort(noted.begin(), noted.end());
        });
    } catch (...) {
        // Never fails: not noted, the names are mentioned again next time.
    }
    return fresh;
}

std::string ShellKeyNotes::message(std::string_view name, const ProfileID& profile) {
    const bool key = name.find("KEY") != std::string_view::npos || name.find("TOKEN") != std::string_view::npos;
    return TerminalText::clean(name) + " is set in your shell. Zumbrel sessions leave it out and use " +
           TerminalText::clean(profile.rawValue) + "'s subscription; " +
           (key ? "your key isn't changed." : "your shell isn't changed.");
}

}  // namespace zumbrel
