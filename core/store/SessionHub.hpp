#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/model/Profile.hpp"
#include "core/model/ProfileID.hpp"
#include "core/model/Provider.hpp"
#include "core/store/FileMove.hpp"
#include "core/store/HubError.hpp"
#include "core/store/ZumbrelPaths.hpp"

namespace zumbrel {

// The shared conversation history of each tool: one folder per tool under the home folder
// (<home>/history/<command name>) into which every linked profile's conversation folders point.
// A plain value over the home folder; making it touches no file.
//
// Linking moves a profile's conversation folders into the hub and leaves symbolic links back in
// their place. A folder being moved passes through a staging folder beside it
// (<name>.migrating), which the next `link` finishes when a run was interrupted. Nothing here
// ever overwrites or deletes a conversation.
class SessionHub {
public:
    explicit SessionHub(ZumbrelPaths paths, FileMove move = {}) : paths_(std::move(paths)), move_(std::move(move)) {}

    const ZumbrelPaths& paths() const { return paths_; }

    // <home>/history/<command name> (claude, codex, agy). Touches no file.
    std::filesystem::path root(Provider provider) const;

    // <home>/state/session-hub.lock, which every process takes while it moves conversations.
    std::filesystem::path lockPath() const;

    // Moves the profile's conversation folders into the hub and links them back, holding the hub
    // lock (10 seconds). Only a profile folder that Zumbrel owns (`ZumbrelPaths::ownedFolder`) is
    // linked; for any other profile, the tool's default setup included, it returns at once without
    // taking the lock. Folders linked before a failure stay linked.
    //
    // Fails with HubError, with the lock's StoreError, and with FileSystemError when the file
    // system refuses a step.
    void link(const Profile& profile) const;

    // Appended to a conversation folder's name while `link` moves it into the hub.
    static constexpr std::string_view stagingSuffix = ".migrating";

    // What `link` does while it holds the hub lock, for a caller that already holds it (the lock
    // is not re-entrant). The same rules and failures as `link`, without the lock's.
    void linkUnderLock(const Profile& profile) const;

    // Whether the profile has a folder of its own and each of its tool's conversation folders in
    // it is a symbolic link whose target text is the same-named folder in the hub. Always false
    // for a profile on the tool's default setup; true for a tool without conversation folders.
    // Never fails: a link that cannot be read counts as not linked.
    bool isLinked(const Profile& profile) const;

    // HubError `linkedElsewhere` for the first of <home>/history, <home>/history/<cli> and each
    // <home>/history/<cli>/<folder> that is a symbolic link; none when no folder on the way is one.
    std::optional<HubError> linkedFolder(Provider provider) const;

    // The target text of the symbolic link at `path`; none when the item is not a link or cannot
    // be read.
    static std::optional<std::string> linkDestination(const std::filesystem::path& path);

    // Every entry below `root` that is not a folder (files, links of any kind, anything else), as
    // paths relative to `root`, sorted. Links are listed, never followed. Fails with
    // FileSystemError when a folder cannot be listed, the root included.
    static std::vector<std::string> files(const std::filesystem::path& root);

private:
    void link(const std::filesystem::path& source, const std::filesystem::path& destination,
              const ProfileID& id) const;
    static void preflight(const std::filesystem::path& source, const std::filesystem::path& destination,
                          const ProfileID& id);
    void moveContents(const std::filesystem::path& staging, const std::filesystem::path& destination,
                      const ProfileID& id) const;
    static void removeEmptyFolders(const std::filesystem::path& root, const ProfileID& id);

    ZumbrelPaths paths_;
    FileMove move_;
};

}  // namespace zumbrel
