#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "model/Profile.hpp"
#include "model/Provider.hpp"
#include "store/ZumbrelPaths.hpp"

namespace zumbrel {

// The shared conversation history of each tool: one folder per tool under the home folder
// (<home>/history/<command name>) into which every linked profile's conversation folders point.
// A plain value over the home folder; making it touches no file.
class SessionHub {
public:
    explicit SessionHub(ZumbrelPaths paths) : paths_(std::move(paths)) {}

    const ZumbrelPaths& paths() const { return paths_; }

    // The tool's conversation folder names inside a profile's configuration folder, in order:
    // Claude "projects", "file-history", "session-env"; Codex "sessions"; Antigravity none.
    static const std::vector<std::string>& folders(Provider provider);

    // <home>/history/<command name> (claude, codex, agy). Touches no file.
    std::filesystem::path root(Provider provider) const;

    // Whether the profile has a folder of its own and each of its tool's conversation folders in
    // it is a symbolic link whose target text is the same-named folder in the hub. Always false
    // for a profile on the tool's default setup; true for a tool without conversation folders.
    // Never fails: a link that cannot be read counts as not linked.
    bool isLinked(const Profile& profile) const;

    // The target text of the symbolic link at `path`; none when the item is not a link or cannot
    // be read.
    static std::optional<std::string> linkDestination(const std::filesystem::path& path);

private:
    ZumbrelPaths paths_;
};

}  // namespace zumbrel
