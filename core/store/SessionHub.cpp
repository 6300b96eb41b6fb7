/*
 * Moves a profile's conversation folders into a per-tool hub and puts symbolic links in their
 * place. Under the hub lock, a folder is checked for clashes, renamed to its staging name, emptied
 * item by item into the hub and removed, and only then linked. An interrupted run leaves a state
 * the next one picks up: a staging folder is drained first, and a missing source just gets its
 * link. The query methods change nothing and take no lock.
 */
#include "core/store/SessionHub.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "core/model/ToolFolders.hpp"
#include "core/platform/Files.hpp"
#include "core/platform/SymbolicLinks.hpp"
#include "core/store/FileLock.hpp"

namespace zumbrel {

namespace fs = std::filesystem;

namespace {


// Compares in blocks of up to 64 KiB. The end of `a` settles the result without looking for
// further bytes in `b`, so the caller must have found the sizes equal first. A file that can't be
// opened or read counts as different, which keeps the staged item from being removed.
bool sameBytes(const fs::path& a, const fs::path& b) {
    const UniqueFd left(::open(a.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    const UniqueFd right(::open(b.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!left || !right) return false;
    char x[65536];
    char y[sizeof x];
    for (;;) {
        const ssize_t n = ::read(left.get(), x, sizeof x);
        if (n < 0) return false;
        // Read the same count from the other side (a short read of a regular file only happens at
        // its end, so both sides stay in step).
        ssize_t m = 0;
        while (m < n) {
            const ssize_t got = ::read(right.get(), y + m, static_cast<size_t>(n - m));
            if (got < 0) return false;
            if (got == 0) break;
            m += got;
        }
        if (m != n || std::memcmp(x, y, static_cast<size_t>(n)) != 0) return false;
        if (n == 0) return true;
    }
}

// Whether two items are the same content: equal regular files, or links with the same target.
// A move across file systems copies first and removes the source last, so after an interruption
// the staging folder can still hold an item whose copy already reached the hub.
bool sameItem(const fs::path& staged, const fs::path& inHub) {
    const auto a = files::lstatOf(staged);
    const auto b = files::lstatOf(inHub);
    if (!a || !b) return false;
    if (S_ISLNK(a->st_mode) && S_ISLNK(b->st_mode)) {
        // Without the check on `x`, two links that can't be read would compare equal, as two empty
        // optionals do.
        const auto x = SessionHub::linkDestination(staged);
        return x && x == SessionHub::linkDestination(inHub);
    }
    if (S_ISREG(a->st_mode) && S_ISREG(b->st_mode))
        return a->st_size == b->st_size && sameBytes(staged, inHub);
    return false;
}

}  // namespace

std::filesystem::path SessionHub::root(Provider provider) const {
    return paths_.history() / std::string(provider::cliName(provider));
}

std::filesystem::path SessionHub::lockPath() const {
    return paths_.state() / "session-hub.lock";
}

void SessionHub::link(const Profile& profile) const {
    // Only Zumbrel's own profile folders: a profile pointed at the tool's default folder (or any
    // other folder) keeps its conversations where the tool has them.
    if (!paths_.ownedFolder(profile)) return;
    FileLock::withExclusiveLock(lockPath(), FileLock::defaultTimeout, [&] { linkUnderLock(profile); });
}

void SessionHub::linkUnderLock(const Profile& profile) const {
    const auto folder = paths_.ownedFolder(profile);
    if (!folder) return;
    const fs::path hub = root(profile.provider);
    for (const auto& name : provider::conversationFolders(profile.provider))
        link(*folder / name, hub / name, profile.id);
}

void SessionHub::link(const fs::path& source, const fs::path& destination, const ProfileID& id) const {
    files::createDirectories(destination);

    const fs::path staging = source.parent_path() / (source.filename().string() + std::string(stagingSuffix));
    if (const auto target = linkDestination(staging)) throw HubError::linkedElsewhere(staging.string(), *target);
    // Finishing the earlier run first also removes its staging folder, which frees the name for
    // the rename below.
    if (files::exists(staging)) moveContents(staging, destination, id);

    int error = 0;
    if (const auto status = files::lstatOf(source, &error)) {
        if (S_ISLNK(status->st_mode)) {
            if (linkDestination(source) == destination.string()) return;
            // A link to some other place: replaced; what it points at is left alone.
            if (::unlink(source.c_str()) != 0) throw FileSystemError("remove the link", source, errno);
        } else if (!S_ISDIR(status->st_mode)) {
            throw HubError::unexpected(id, source.string());
        } else {
            // Checked before the rename, so a clash leaves the profile's folder in place under its
            // own name.
            preflight(source, destination, id);
            if (FileMove::renameNoReplace(source, staging) != 0) throw FileSystemError("move", source, errno);
            moveContents(staging, destination, id);
        }
    } else if (error != ENOENT) {
        throw FileSystemError("look at", source, error);
    }

    // Also reached when nothing is at `source`: a folder not created yet, or a run that stopped
    // after emptying the staging folder but before linking. The parent may be missing too.
    files::createDirectories(source.parent_path());
    // symlink never replaces: an item created at `source` in the meantime stays, and the call
    // fails with EEXIST.
    if (::symlink(destination.c_str(), source.c_str()) != 0) throw FileSystemError("link", source, errno);
}

// Stricter than `moveContents`: with `a/x` on both sides it throws even when the contents are
// equal, and does so before anything has moved.
void SessionHub::preflight(const fs::path& source, const fs::path& destination, const ProfileID& id) {
    for (const auto& relative : files(source))
        if (files::exists(destination / relative)) throw HubError::duplicate(id, relative);
}

// The list is taken once, before the first move. A failure part way leaves the remaining items in
// staging for the next `link` to carry on with; those already moved stay in the hub.
void SessionHub::moveContents(const fs::path& staging, const fs::path& destination, const ProfileID& id) const {
    for (const auto& relative : files(staging)) {
        const fs::path from = staging / relative;
        const fs::path to = destination / relative;
        if (files::exists(to)) {
            if (!sameItem(from, to)) throw HubError::duplicate(id, relative);
            // Already copied by an interrupted move: only the staged original is left to remove.
            if (::unlink(from.c_str()) != 0) throw FileSystemError("remove", from, errno);
            continue;
        }
        files::createDirectories(to.parent_path());
        try {
            move_(from, to);
        } catch (const FileSystemError& failure) {
            // Someone put an item there since the check; it is never replaced.
            if (failure.code() == EEXIST) throw HubError::duplicate(id, relative);
            throw;
        }
    }
    removeEmptyFolders(staging, id);
}

// Parents are visited before their children, so the reverse order removes from the bottom up: `s`,
// `s/a`, `s/a/b` go as `s/a/b`, `s/a`, `s`. rmdir refuses a folder that still holds something, so
// an item that arrived late is reported, not deleted.
void SessionHub::removeEmptyFolders(const fs::path& root, const ProfileID& id) {
    std::vector<fs::path> stack{root};
    std::vector<fs::path> visited;
    while (!stack.empty()) {
        const fs::path folder = stack.back();
        stack.pop_back();
        visited.push_back(folder);
        for (const auto& name : files::entries(folder)) {
            const auto status = files::lstatOf(folder / name);
            if (status && S_ISDIR(status->st_mode)) stack.push_back(folder / name);
        }
    }
    for (auto it = visited.rbegin(); it != visited.rend(); ++it)
        if (::rmdir(it->c_str()) != 0) throw HubError::leftover(id, it->string());
}

bool SessionHub::isLinked(const Profile& profile) const {
    const std::string* folder = profile.home.path();
    if (!folder) return false;
    const fs::path base(*folder);
    const fs::path hub = root(profile.provider);
    for (const auto& name : provider::conversationFolders(profile.provider)) {
        const auto target = linkDestination(base / name);
        // The texts are compared, not the folders they lead to, so a link that reaches the hub by
        // another spelling counts as not linked.
        if (!target || *target != (hub / name).string()) return false;
    }
    return true;
}

std::optional<HubError> SessionHub::linkedFolder(Provider provider) const {
    std::string home = paths_.root().string();
    if (!home.empty() && home.back() == '/') home.pop_back();
    const std::string cli(provider::cliName(provider));
    // Ordered from the outside in, so the link reported is the one nearest the home folder.
    std::vector<std::string> steps = {"history", "history/" + cli};
    for (const auto& name : provider::conversationFolders(provider))
        steps.push_back("history/" + cli + "/" + name);
    for (const auto& step : steps) {
        const std::string path = home + "/" + step;
        if (const auto target = linkDestination(path)) return HubError::linkedElsewhere(path, *target);
    }
    return std::nullopt;
}

std::optional<std::string> SessionHub::linkDestination(const std::filesystem::path& path) {
    return linkTarget(path);
}

// Walks with a stack of relative paths, where the empty string stands for `root`: a tree with `b`
// and `a/x` gives `a/x`, `b`. Empty folders leave no trace in the result.
std::vector<std::string> SessionHub::files(const std::filesystem::path& root) {
    std::vector<std::string> results;
    std::vector<std::string> stack{std::string()};
    while (!stack.empty()) {
        const std::string relative = stack.back();
        stack.pop_back();
        const fs::path folder = relative.empty() ? root : root / relative;
        for (const auto& name : files::entries(folder)) {
            std::string entry = relative.empty() ? name : relative + "/" + name;
            const auto status = files::lstatOf(folder / name);
            if (status && S_ISDIR(status->st_mode)) stack.push_back(std::move(entry));
            else results.push_back(std::move(entry));
        }
    }
    std::sort(results.begin(), results.end());
    return results;
}

}  // namespace zumbrel
