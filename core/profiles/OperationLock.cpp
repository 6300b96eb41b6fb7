#include "core/profiles/OperationLock.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <utility>

#include "core/platform/Sha256.hpp"
#include "core/platform/SymbolicLinks.hpp"
#include "core/profiles/ProfileError.hpp"
#include "core/store/FileLock.hpp"
#include "core/store/StoreError.hpp"
#include "core/store/ZumbrelPaths.hpp"
#include "core/support/TerminalText.hpp"

namespace zumbrel {

namespace fs = std::filesystem;

namespace {

// What StoreError names when no private per-user folder can be had.
constexpr std::string_view userFolderName = "the user's temporary folder";

std::mutex baseMutex;
std::optional<fs::path> baseOverride;

// A real folder (not a link) owned by `uid` with no permission bit for group or others.
bool isPrivateFolder(const fs::path& path, uid_t uid) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == uid && (st.st_mode & 077) == 0;
}

// Makes the folder (0700) when it is missing, then requires it to be private to `uid`.
void ensurePrivateFolder(const fs::path& folder, uid_t uid, std::string_view errorPath) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        const int error = errno;
        if (errorPath.empty()) throw FileSystemError("create the folder", folder, error);
        throw StoreError::io(std::string(errorPath), folder.string() + ": " + files::errnoText(error));
    }
    if (isPrivateFolder(folder, uid)) return;
    const std::string detail = "not a folder of this user's alone";
    if (errorPath.empty()) throw StoreError::io(folder.string(), detail);
    throw StoreError::io(std::string(errorPath), folder.string() + " is " + detail);
}

bool isPlainFileName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

// The account lock's name part: the id's own text, when it uses only a-z, 0-9 and "-".
const std::string& checkedAccountID(const ProfileID& id) {
    const std::string& raw = id.rawValue;
    const bool fits = !raw.empty() && std::all_of(raw.begin(), raw.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    });
    if (!fits) throw ProfileError::unknownProfile(raw);
    return raw;
}

// Makes the lock file's folder when it is missing and requires it to be private to this user.
void prepareLockFolder(const fs::path& lockFile) {
    const fs::path folder = lockFile.parent_path();
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) {
        // The base folder (the per-user folder, or a test's) is made as it is; the lock folder
        // itself is made private below.
        files::createDirectories(folder.parent_path());
    }
    ensurePrivateFolder(folder, ::geteuid(), {});
}

}  // namespace

// MARK: errors

OperationLock::Busy::Busy(Kind kind, ProfileID id, std::string message)
    : Error(std::move(message)), kind_(kind), profileID_(std::move(id)) {}

OperationLock::Busy OperationLock::Busy::account(ProfileID id) {
    std::string message =
        "Something else is working on " + TerminalText::clean(id.rawValue) + " right now. Try again in a moment.";
    return Busy(Kind::account, std::move(id), std::move(message));
}

OperationLock::Busy OperationLock::Busy::uninstalling() {
    return Busy(Kind::uninstalling, {}, "Zumbrel is being uninstalled, so this can't start.");
}

OperationLock::Busy OperationLock::Busy::inUse() {
    return Busy(Kind::inUse, {},
                "An account is being added, logged in, removed or launched. Let it finish, then uninstall again.");
}

OperationLock::Cancelled::Cancelled() : Error("Cancelled.") {}

// MARK: where the locks are

fs::path OperationLock::resolvedHome(const fs::path& home) {
    // ".." is taken where the links led, as the kernel opens the home.
    return resolvedPath(home, ParentSteps::onDisk);
}

std::string OperationLock::folderKey(const fs::path& home) {
    const std::string text = resolvedHome(home).string();
    return hexText(Sha256::of(text), 12);
}

fs::path OperationLock::userFolder(uid_t uid, const fs::path& runUserRoot, const fs::path& tmpRoot) {
    const std::string number = std::to_string(uid);
    const fs::path runtime = runUserRoot / number;
    struct stat st {};
    if (::lstat(runtime.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid &&
        (st.st_mode & 07777) == 0700) {
        return runtime;
    }
    const fs::path fallback = tmpRoot / ("zumbrel-" + number);
    ensurePrivateFolder(fallback, uid, userFolderName);
    return fallback;
}

fs::path OperationLock::userFolder() {
    {
        std::lock_guard guard(baseMutex);
        if (baseOverride) return *baseOverride;
    }
    return userFolder(::geteuid(), "/run/user", "/tmp");
}

void OperationLock::useBaseFolder(std::optional<fs::path> base) {
    std::lock_guard guard(baseMutex);
    baseOverride = std::move(base);
}

fs::path OperationLock::file(std::string_view name, const ZumbrelPaths& paths) {
    if (!isPlainFileName(name)) {
        throw StoreError::io(TerminalText::clean(name), "not a plain lock file name");
    }
    const std::string key = folderKey(paths.root());
    return userFolder() / ("zumbrel-locks-" + key) / (std::string(name) + ".lock");
}

fs::path OperationLock::accountFile(const ProfileID& id, const ZumbrelPaths& paths) {
    return file("account-" + checkedAccountID(id), paths);
}

// MARK: taking the locks

std::optional<OperationLock> OperationLock::acquire(const fs::path& lockFile, bool exclusive, Duration wait,
                                                    std::stop_token stop) {
    prepareLockFolder(lockFile);
    UniqueFd fd = FileLock::open(lockFile);
    const auto mode = exclusive ? FileLock::Mode::exclusive : FileLock::Mode::shared;
    switch (FileLock::wait(fd, lockFile, mode, wait, retryInterval, stop)) {
    case FileLock::Waited::taken: return OperationLock(std::move(fd));
    case FileLock::Waited::cancelled: throw Cancelled();
    case FileLock::Waited::timedOut: break;
    }
    // The descriptor closes as this returns: a lock not had keeps nothing open.
    return std::nullopt;
}

std::optional<OperationLock> OperationLock::attempt(const fs::path& lockFile, bool exclusive) {
    return acquire(lockFile, exclusive, Duration::zero());
}

OperationLock OperationLock::account(const ProfileID& id, const ZumbrelPaths& paths, Duration wait,
                                     std::stop_token stop) {
    const fs::path lockFile = accountFile(id, paths);
    if (auto lock = acquire(lockFile, true, wait, std::move(stop))) return std::move(*lock);
    throw Busy::account(id);
}

OperationLock OperationLock::accountNow(const ProfileID& id, const ZumbrelPaths& paths) {
    const fs::path lockFile = accountFile(id, paths);
    if (auto lock = attempt(lockFile, true)) return std::move(*lock);
    throw Busy::account(id);
}

OperationLock OperationLock::notUninstalling(const ZumbrelPaths& paths, std::stop_token stop, Duration wait) {
    if (auto lock = acquire(file("uninstall", paths), false, wait, std::move(stop))) return std::move(*lock);
    throw Busy::uninstalling();
}

OperationLock OperationLock::notUninstallingNow(const ZumbrelPaths& paths) {
    if (auto lock = attempt(file("uninstall", paths), false)) return std::move(*lock);
    throw Busy::uninstalling();
}

OperationLock OperationLock::uninstalling(const ZumbrelPaths& paths, std::stop_token stop, Duration wait) {
    if (auto lock = acquire(file("uninstall", paths), true, wait, std::move(stop))) return std::move(*lock);
    throw Busy::inUse();
}

bool OperationLock::uninstallIsFree(const ZumbrelPaths& paths) {
    // The lock taken here goes away with the temporary, before the result is returned.
    return attempt(file("uninstall", paths), true).has_value();
}

}  // namespace zumbrel
