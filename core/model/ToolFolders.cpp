/*
 * Tells which configuration folder, setup items and conversation folders a tool has. The three
 * public functions each read one member of the row that foldersOf finds, so the table is the
 * single place to edit. It is built on the first call and kept for the program's run, which is why
 * references into it can be returned.
 */
#include "core/model/ToolFolders.hpp"

#include <algorithm>
#include <array>

namespace zumbrel::provider {

namespace {

// What each tool keeps in its configuration folder, one row per tool.
struct Folders {
    Provider provider;
    std::optional<std::string_view> defaultFolderName;
    std::vector<std::string> setupItems;
    std::vector<std::string> conversationFolders;
};

const Folders& foldersOf(Provider p) {
    // The array size has to grow together with the rows.
    static const std::array<Folders, 3> table = {{
        {Provider::claude,
         ".claude",
         {"settings.json", "settings.local.json", "CLAUDE.md", "skills", "commands", "agents", "hooks", "plugins",
          "output-styles", "keybindings.json"},
         {"projects", "file-history", "session-env"}},
        {Provider::codex,
         ".codex",
         {"config.toml", "hooks.json", "AGENTS.md", "prompts", "rules", "skills"},
         {"sessions"}},
        {Provider::antigravity, std::nullopt, {}, {}},
    }};
    static const Folders none{};
    const auto row = std::find_if(table.begin(), table.end(), [p](const Folders& f) { return f.provider == p; });
    // A provider without a row reads like Antigravity: no folder name and two empty lists.
    return row != table.end() ? *row : none;
}

}  // namespace

std::optional<std::string_view> defaultFolderName(Provider p) {
    return foldersOf(p).defaultFolderName;
}

const std::vector<std::string>& setupItems(Provider p) {
    return foldersOf(p).setupItems;
}

const std::vector<std::string>& conversationFolders(Provider p) {
    return foldersOf(p).conversationFolders;
}

}  // namespace zumbrel::provider
