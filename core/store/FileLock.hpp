#pragma once

#include <chrono>
#include <filesystem>
#include <stop_token>
#include <utility>

#include "core/platform/Files.hpp"
#include "core/support/Time.hpp"

namespace zumbrel {

// `flock` locks on lock files shared by every process that uses the home folder, and the one way
// this code base waits for such a lock.
//
// A lock file is never deleted and never written; closing the descriptor is the only release, so a
// process that ends releases its locks at once. The lock is not re-entrant: every call opens its
// own descriptor, so a body that takes the same lock again (or another thread of this process)
// waits like any other process would.
struct FileLock {
    // The time-out of document changes and of most direct callers.
    static constexpr std::chrono::seconds defaultTimeout{10};
    // The pause between two attempts of `acquire`.
    static constexpr std::chrono::milliseconds retryInterval{2};

    enum class Mode { shared, exclusive };
    // How a `wait` ended.
    enum class Waited { taken, timedOut, cancelled };

    // Runs `body` while holding the exclusive lock on `lockPath` and gives its result; the body's
    // failure is passed on after the lock is released. At least one attempt is made, so a zero
    // time-out means exactly one try.
    //
    // Fails with FileSystemError when the lock file's folder cannot be created, with
    // StoreError `io` when the lock file cannot be opened, is not a regular file or cannot be
    // locked, and with StoreError `lockTimeout` when it stays held by someone else until the
    // time-out has passed.
    template <class Body>
    static decltype(auto) withExclusiveLock(const std::filesystem::path& lockPath, Duration timeout,
                                            Body&& body) {
        const UniqueFd held = acquire(lockPath, timeout);
        return std::forward<Body>(body)();
    }

    // Takes the exclusive lock, creating the folder when missing; it is held until the descriptor
    // is closed.
    static UniqueFd acquire(const std::filesystem::path& lockPath, Duration timeout);

    // Opens the lock file for reading and writing, creating it (0600) when missing; its folder must
    // exist. The open never follows a symbolic link and never blocks, and only a regular file is
    // taken: a named pipe, a folder or a device at the path fails at once. Fails with StoreError
    // `io` naming the path.
    static UniqueFd open(const std::filesystem::path& lockFile);

    // Locks the open lock file `fd` in `mode`, trying every `retryInterval` until it is taken,
    // `patience` has passed or `stop` is requested. The deadline is kept on the boot clock, which
    // neither jumps with the wall clock nor stops while the machine sleeps. `stop` is looked at
    // before every attempt, so a wait stopped before it starts makes none; otherwise at least one
    // attempt is made, also with no patience. No attempt blocks, and a pause ends early when `stop`
    // is requested. `flock` failing other than by contention gives StoreError `io` naming
    // `lockFile`.
    static Waited wait(const UniqueFd& fd, const std::filesystem::path& lockFile, Mode mode, Duration patience,
                       std::chrono::milliseconds retryInterval, const std::stop_token& stop = {});
};

}  // namespace zumbrel
