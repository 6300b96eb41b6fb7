#include "core/uninstall/CLILink.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <utility>

#include "core/platform/BundleLayout.hpp"
#include "core/platform/Files.hpp"
#include "core/platform/Random.hpp"
#include "core/process/CLILocator.hpp"
#include "core/store/FileMove.hpp"
#include "core/uninstall/ShellProfiles.hpp"

namespace zumbrel {

namespace fs = std::filesystem;

namespace {

// How many backup names are tried before giving up ("-2" up to this).
constexpr int backupAttempts = 1000;

// A failed system call on the link, named by the link's path.
FileSystemError writeError(int errorNumber, const fs::path& link) {
    return FileSystemError("write", link, errorNumber != 0 ? errorNumber : EIO);
}

// The path with every symbolic link in it resolved and "." and ".." removed; the part that does
// not exist is kept as written.
std::string resolved(const fs::path& path) {
    std::error_code error;
    auto result = fs::weakly_canonical(path, error);
    if (error) return path.lexically_normal().string();
    return result.string();
}

// The target text of the symbolic link at `path` (`directory` = AT_FDCWD) or of the link the
// descriptor `directory` stands for (`path` empty).
std::optional<std::string> readLinkAt(int directory, const char* path = "") {
    std::string target(256, '\0');
    while (true) {
        const ssize_t length = ::readlinkat(directory, path, target.data(), target.size());
        if (length < 0) return std::nullopt;
        if (static_cast<size_t>(length) < target.size()) {
            target.resize(static_cast<size_t>(length));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

// rename that never replaces: fails with EEXIST when anything is at `to` (on a file system
// without such a rename, a look followed by a plain rename).
int renameExclusive(const fs::path& from, const fs::path& to) {
    return FileMove::renameNoReplace(from, to);
}

int exchange(const fs::path& a, const fs::path& b) {
    return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
}

struct FileIdentity {
    dev_t device;
    ino_t inode;
    bool operator==(const FileIdentity&) const = default;
};

std::optional<FileIdentity> identityOf(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
    return FileIdentity{info.st_dev, info.st_ino};
}

}  // namespace

// A status together with the item it was read from, held open so that its identity cannot pass to
// another file while the operation runs: a later step can then tell for sure whether the item at
// the path is still the one that was judged.
struct CLILink::Observed {
    Status status;
    UniqueFd pin;
    std::optional<FileIdentity> identity;
};

std::optional<std::string> CLILink::Installed::note(const fs::path& link) const {
    if (!backup) return std::nullopt;
    return "What was at " + link.string() + " wasn't deleted: it's now at " + backup->string() + ".";
}

CLILink::CLILink(fs::path link, fs::path bundled) : link(std::move(link)), bundled(std::move(bundled)) {}

fs::path CLILink::defaultLink(const fs::path& home) {
    return home / linkUnderHome;
}

bool CLILink::isBundledCLI(std::string_view path) {
    return path.ends_with(BundleLayout::helperSuffix);
}

std::optional<std::string> CLILink::destination() const {
    const auto target = readLinkAt(AT_FDCWD, link.c_str());
    if (!target) return std::nullopt;
    if (target->starts_with('/')) return target;
    return (link.parent_path() / *target).lexically_normal().string();
}

CLILink::Observed CLILink::observe(const fs::path& path) const {
    // The item itself, never what a link points to; its type, identity and target are all read
    // through this one descriptor, so they describe the same item.
    UniqueFd pin(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!pin) return {Status::absent(), {}, std::nullopt};
    struct stat info {};
    if (::fstat(pin.get(), &info) != 0) return {Status::foreign(std::string(fileDetail)), {}, std::nullopt};
    const FileIdentity identity{info.st_dev, info.st_ino};

    if (S_ISDIR(info.st_mode)) return {Status::folder(), std::move(pin), identity};
    if (S_ISLNK(info.st_mode)) {
        if (auto target = readLinkAt(pin.get())) {
            if (!target->starts_with('/')) *target = (path.parent_path() / *target).lexically_normal().string();
            Status status = resolved(*target) == resolved(bundled) ? Status::linked()
                            : isBundledCLI(*target)                ? Status::stale(*target)
                                                                   : Status::foreign(*target);
            return {std::move(status), std::move(pin), identity};
        }
    }
    return {Status::foreign(std::string(fileDetail)), std::move(pin), identity};
}

CLILink::Status CLILink::status() const {
    return observe(link).status;
}

CLILink::Installed CLILink::install(bool replacing) const {
    const std::string path = link.string();
    if (!isBundledCLI(bundled.string())) throw CLILinkError::notBundled(bundled.string());

    const Observed judged = observe(link);
    switch (judged.status.kind) {
        case Status::Kind::linked:
            return {};
        case Status::Kind::folder:
            throw CLILinkError::folder(path);
        case Status::Kind::foreign:
            if (!replacing) throw CLILinkError::foreign(path, judged.status.text);
            break;
        case Status::Kind::absent:
        case Status::Kind::stale:
            break;
    }

    const fs::path folder = link.parent_path();
    files::createDirectories(folder);

    if (judged.status.kind == Status::Kind::absent) {
        if (beforeRemoving) beforeRemoving();
        // symlink never replaces: something that appeared since the status was read stays.
        if (::symlink(bundled.c_str(), link.c_str()) != 0) {
            if (errno == EEXIST) throw CLILinkError::foreign(path, std::string(appearedDetail));
            throw writeError(errno, link);
        }
        return {};
    }

    // Replace: make the new link beside the old item, then exchange the two in one step, so the
    // path never shows a half-made state and the old item comes out whole, to be checked.
    const fs::path temporary = folder / (std::string(installingPrefix) + random::uuid());
    if (::symlink(bundled.c_str(), temporary.c_str()) != 0) throw writeError(errno, link);
    const Observed ours = observe(temporary);

    if (beforeRemoving) beforeRemoving();
    if (exchange(temporary, link) != 0) {
        const int error = errno;
        // Gone since it was judged: put the new link there, unless something else came meanwhile.
        if (error == ENOENT && renameExclusive(temporary, link) == 0) return {};
        const int placing = error == ENOENT ? errno : error;
        ::unlink(temporary.c_str());
        if (placing == EEXIST) throw CLILinkError::foreign(path, std::string(appearedDetail));
        throw writeError(placing, link);
    }

    // The new link is in place; `temporary` now holds what was at the path.
    const Observed swapped = observe(temporary);
    const auto swappedKind = swapped.status.kind;
    if (swappedKind == Status::Kind::linked || swappedKind == Status::Kind::stale) {
        // A link of Zumbrel's own, the one judged or one another copy made meanwhile.
        if (::unlink(temporary.c_str()) != 0) throw writeError(errno, link);
        return {};
    }
    if (swapped.identity && swapped.identity == judged.identity && swapped.status == judged.status) {
        // The foreign item the caller chose to replace: kept beside the link, not deleted. When
        // no backup name can be had it stays under the temporary name, which the note gives.
        auto backup = keepAside(temporary);
        return Installed{backup ? std::move(backup) : std::optional<fs::path>(temporary)};
    }

    // Something else took the path after it was judged: exchange it back and drop the new link.
    if (exchange(temporary, link) != 0) throw CLILinkError::movedAside(path, temporary.string());
    if (identityOf(temporary) == ours.identity) {
        ::unlink(temporary.c_str());
    } else {
        // A third item took the path in that short moment; it is left under the temporary name.
        throw CLILinkError::movedAside(path, temporary.string());
    }
    if (swappedKind == Status::Kind::folder) throw CLILinkError::folder(path);
    throw CLILinkError::foreign(path, std::string(appearedDetail));
}

std::optional<fs::path> CLILink::keepAside(const fs::path& moved) const {
    const fs::path folder = link.parent_path();
    const std::string base = link.filename().string() + std::string(backupSuffix);
    for (int attempt = 1; attempt <= backupAttempts; ++attempt) {
        const fs::path candidate = folder / (attempt == 1 ? base : base + "-" + std::to_string(attempt));
        if (renameExclusive(moved, candidate) == 0) return candidate;
        if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

void CLILink::remove() const {
    const std::string path = link.string();
    switch (status().kind) {
        case Status::Kind::absent:
            return;
        case Status::Kind::foreign:
            throw CLILinkError::notOurs(path);
        case Status::Kind::folder:
            throw CLILinkError::folder(path);
        case Status::Kind::linked:
        case Status::Kind::stale:
            break;
    }
    // A link that reaches a helper only through further links is not ours to remove.
    const auto target = destination();
    if (!target || !isBundledCLI(*target)) throw CLILinkError::notOurs(path);
    unlinkItem();
}

void CLILink::unlinkItem() const {
    const std::string path = link.string();
    if (beforeRemoving) beforeRemoving();

    // Moved out of the way first, then checked again, so only Zumbrel's link is ever deleted.
    const fs::path aside = link.parent_path() / (std::string(removingPrefix) + random::uuid());
    if (renameExclusive(link, aside) != 0) {
        if (errno == ENOENT) return;  // already gone
        throw writeError(errno, link);
    }

    const CLILink moved(aside, bundled);
    const auto target = moved.destination();
    if (target && isBundledCLI(*target)) {
        if (::unlink(aside.c_str()) == 0) return;
        const int error = errno;
        if (renameExclusive(aside, link) != 0) throw CLILinkError::movedAside(path, aside.string());
        throw writeError(error, link);
    }

    const auto refusal = moved.status().kind == Status::Kind::folder ? CLILinkError::folder(path)
                                                                      : CLILinkError::notOurs(path);
    if (renameExclusive(aside, link) != 0) throw CLILinkError::movedAside(path, aside.string());
    throw refusal;
}

std::string CLILink::commandName(const std::optional<fs::path>& found, const fs::path& bundled) {
    if (!found) return bundled.string();
    return resolved(*found) == resolved(bundled) ? std::string("zumbrel") : bundled.string();
}

std::string CLILink::commandName(ProcessRunner& runner, const RealUser& user,
                                 const std::optional<CLIPathLog::Observation>& observed, std::stop_token stop) const {
    const std::string fullPath = bundled.string();
    try {
        // A missing, stale, foreign or folder link never makes plain `zumbrel` work.
        if (status().kind != Status::Kind::linked) return fullPath;

        // The helper's own observation, while the start-up files are as they were then.
        std::optional<fs::path> found;
        if (observed && observed->shells && *observed->shells == ShellProfiles::fingerprint(user.home))
            found = observed->found;
        if (commandName(found, bundled) == "zumbrel") return "zumbrel";
        // Another `zumbrel` comes first on PATH: the plain name would run that one.
        if (found && CLILocator::isExecutableFile(*found)) return fullPath;

        const fs::path shell = user.shell.empty() ? fs::path("/bin/sh") : fs::path(user.shell);
        const auto lookup = CLILocator::loginShellLookup("zumbrel", runner, shell, user.home, user.name, stop);
        // Nothing found yet, but a start-up file puts the link's folder on PATH (a line added
        // and not yet active, or one the shell skips when not interactive).
        if (!lookup && ShellProfiles::addToPath(link.parent_path(), user.home)) return "zumbrel";
        return commandName(lookup, bundled);
    } catch (const std::exception&) {
        return fullPath;
    }
}

}  // namespace zumbrel
