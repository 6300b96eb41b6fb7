#include "core/model/ToolFolders.hpp"

namespace zumbrel::provider {

const std::vector<std::string>& setupItems(Provider p) {
    static const std::vector<std::string> claude = {
        "settings.json", "settings.local.json", "CLAUDE.md", "skills",        "commands",
        "agents",        "hooks",               "plugins",   "output-styles", "keybindings.json",
    };
    static const std::vector<std::string> codex = {
        "config.toml", "hooks.json", "AGENTS.md", "prompts", "rules", "skills",
    };
    static const std::vector<std::string> none;
    switch (p) {
    case Provider::claude: return claude;
    case Provider::codex: return codex;
    case Provider::antigravity: break;
    }
    return none;
}

const std::vector<std::string>& conversationFolders(Provider p) {
    static const std::vector<std::string> claude = {"projects", "file-history", "session-env"};
    static const std::vector<std::string> codex = {"sessions"};
    static const std::vector<std::string> none;
    switch (p) {
    case Provider::claude: return claude;
    case Provider::codex: return codex;
    case Provider::antigravity: break;
    }
    return none;
}

}  // namespace zumbrel::provider
