#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/model/ProfileID.hpp"
#include "core/platform/Error.hpp"
#include "core/platform/Files.hpp"
#include "core/support/Time.hpp"

namespace zumbrel {

class ZumbrelPaths;

// The cross-process locks that keep work on one account from overlapping, and all account work
// apart from uninstalling. Every process of the user that works on one home folder (the app and
// the command-line helper) takes them here.
//
// Two kinds of advisory whole-file lock (`flock`), on files in a lock folder private to the user:
// - the uninstall lock, `uninstall.lock`: shared by every ordinary operation while it runs,
//   exclusive for the uninstaller;
// - one account lock per profile, `account-<profile id>.lock`: exclusive for whoever works on it.
//
// The lock folder is <per-user folder>/zumbrel-locks-<key>/, where the key is 24 hex digits of
// the SHA-256 of the home folder's real path (every symbolic link on the way resolved), so every
// spelling of one home takes the same locks and each home has its own. The per-user folder is
// /run/user/<uid> when it is the user's own 0700 folder, else /tmp/zumbrel-<uid> (created 0700).
//
// Order: the uninstall lock before any account lock. A lock is held from the moment its object is
// returned until the object (or the one it was moved into) is destroyed; nothing else releases
// it. Lock files are opened close-on-exec, so a child process never keeps a lock alive. A second
// exclusive attempt on a lock this process already holds fails like any other: a caller that
// holds an account's locks must not take them again.
//
// No attempt blocks: waiting operations try every 20 ms until their patience has passed, measured
// on the boot clock (FileLock::wait), which neither jumps with the wall clock nor stops while the
// machine sleeps. A lock file must be a regular file: anything else at its path fails at once.
class OperationLock final {
public:
    // The lock is held by someone else. `what()` is the sentence shown to the user.
    class Busy : public Error {
    public:
        enum class Kind { account, uninstalling, inUse };

        // "Something else is working on <id> right now. Try again in a moment."
        static Busy account(ProfileID id);
        // "Zumbrel is being uninstalled, so this can't start."
        static Busy uninstalling();
        // "An account is being added, logged in, removed or launched. Let it finish, then
        // uninstall again."
        static Busy inUse();

        Kind kind() const noexcept { return kind_; }
        // The account of `account`; empty otherwise.
        const ProfileID& profileID() const noexcept { return profileID_; }

        friend bool operator==(const Busy& a, const Busy& b) noexcept {
            return a.kind_ == b.kind_ && a.profileID_ == b.profileID_;
        }

    private:
        Busy(Kind kind, ProfileID id, std::string message);

        Kind kind_;
        ProfileID profileID_;
    };

    // The caller's stop token was triggered while a waiting operation waited (or before it
    // started); nothing is held.
    class Cancelled : public Error {
    public:
        Cancelled();
    };

    // The default waiting time of the waiting operations.
    static constexpr std::chrono::seconds patience{2};
    // The pause between two attempts of a waiting operation.
    static constexpr std::chrono::milliseconds retryInterval{20};

    // The account lock of `id`, exclusive, waiting up to `wait`. Busy::account when it stays held
    // elsewhere; ProfileError::unknownProfile (before anything is created) when the id is empty or
    // has a character outside a-z, 0-9 and "-".
    static OperationLock account(const ProfileID& id, const ZumbrelPaths& paths,
                                 Duration wait = OperationLock::patience, std::stop_token stop = {});
    // The same with exactly one attempt and no cancellation check.
    static OperationLock accountNow(const ProfileID& id, const ZumbrelPaths& paths);
    // The uninstall lock, shared, waiting up to `wait` (by default the 2 s patience);
    // Busy::uninstalling while an uninstall runs.
    static OperationLock notUninstalling(const ZumbrelPaths& paths, std::stop_token stop = {},
                                         Duration wait = OperationLock::patience);
    // The same with exactly one attempt.
    static OperationLock notUninstallingNow(const ZumbrelPaths& paths);
    // The uninstall lock, exclusive, waiting up to `wait` (by default the 2 s patience);
    // Busy::inUse while any ordinary operation holds it shared.
    static OperationLock uninstalling(const ZumbrelPaths& paths, std::stop_token stop = {},
                                      Duration wait = OperationLock::patience);
    // Whether the exclusive uninstall lock could be taken this instant; it is released again
    // before this returns.
    static bool uninstallIsFree(const ZumbrelPaths& paths);

    // The lock file <lock folder>/<name>.lock of the home folder. `name` must be one plain file
    // name (not empty, no "/", not "." or ".."), else StoreError io. Resolves the per-user folder
    // (creating /tmp/zumbrel-<uid> when that is the one) but creates no lock folder or file.
    static std::filesystem::path file(std::string_view name, const ZumbrelPaths& paths);
    // The account lock file of `id`: file("account-" + id). ProfileError::unknownProfile for an id
    // that is empty or has a character outside a-z, 0-9 and "-".
    static std::filesystem::path accountFile(const ProfileID& id, const ZumbrelPaths& paths);
    // Takes the lock on `lockFile` (exclusive or shared), trying every 20 ms until `wait` has
    // passed; at least one attempt is made, also with a zero wait. None when it stayed held
    // elsewhere. Creates the lock folder (0700, checked to be the user's own private folder) and
    // the file (0600). Fails with StoreError io when the folder is not private to the user or the
    // file cannot be opened, is not a regular file or cannot be locked, FileSystemError when the
    // folder cannot be made, Cancelled when `stop` is requested before an attempt.
    static std::optional<OperationLock> acquire(const std::filesystem::path& lockFile, bool exclusive,
                                                Duration wait, std::stop_token stop = {});

    // The 24 lower-case hex digits that name the lock folder of a home folder: the first 12 bytes
    // of the SHA-256 of the home's path with every symbolic link resolved (links to links
    // included; the part of the path that does not exist is kept as written).
    static std::string folderKey(const std::filesystem::path& home);
    // The home's path as the key sees it: absolute, every symbolic link on the way resolved and
    // ".." taken where the links led, as the kernel would (resolvedPath), no trailing "/". Never
    // fails.
    static std::filesystem::path resolvedHome(const std::filesystem::path& home);

    // The per-user folder of this process's effective user (see the class comment), or the one
    // set with useBaseFolder. Fails with StoreError io when neither candidate is a private folder
    // of the user.
    static std::filesystem::path userFolder();
    // The choice itself, with the places it looks in: <runUserRoot>/<uid> when that is a real
    // folder owned by `uid` with mode 0700; else <tmpRoot>/zumbrel-<uid>, created 0700 when
    // missing, which must be a real folder (not a link) owned by `uid` without group or other
    // permission bits.
    static std::filesystem::path userFolder(uid_t uid, const std::filesystem::path& runUserRoot,
                                            const std::filesystem::path& tmpRoot);
    // For tests: every lock folder is made under `base` instead of the per-user folder (no
    // ownership check of `base`); none returns to the per-user folder. Affects the whole process,
    // and children made by fork.
    static void useBaseFolder(std::optional<std::filesystem::path> base);

    OperationLock(OperationLock&&) noexcept = default;
    OperationLock& operator=(OperationLock&&) noexcept = default;
    OperationLock(const OperationLock&) = delete;
    OperationLock& operator=(const OperationLock&) = delete;

    // The descriptor on which the lock is held; -1 after the object was moved from.
    int fd() const noexcept { return fd_.get(); }

private:
    explicit OperationLock(UniqueFd fd) : fd_(std::move(fd)) {}
    // One attempt, never cancelled; none when someone else holds the lock.
    static std::optional<OperationLock> attempt(const std::filesystem::path& lockFile, bool exclusive);

    UniqueFd fd_;
};

}  // namespace zumbrel
