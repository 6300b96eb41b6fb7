#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/Provider.hpp"

namespace zumbrel::provider {

// The name of the tool's own configuration folder in the user's home, used when a profile has no
// folder of its own: Claude ".claude", Codex ".codex"; Antigravity none.
std::optional<std::string_view> defaultFolderName(Provider p);

// The tool's setup items in its configuration folder (settings, instruction files, skills, …), in
// order: what every profile of the tool shares with the tool's default folder. Antigravity none.
const std::vector<std::string>& setupItems(Provider p);

// The tool's conversation folders in its configuration folder, in order: what the profiles of the
// tool keep in the shared history. Claude "projects", "file-history", "session-env"; Codex
// "sessions"; Antigravity none.
const std::vector<std::string>& conversationFolders(Provider p);

}  // namespace zumbrel::provider
