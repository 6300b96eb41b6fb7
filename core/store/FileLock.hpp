#pragma once

#include <chrono>
#include <filesystem>
#include <utility>

#include "platform/Files.hpp"
#include "support/Time.hpp"

namespace zumbrel {

// Exclusive `flock` locks on lock files shared by every process that uses the home folder.
//
// A lock file is never deleted and never written; closing the descriptor is the only release, so a
// process that ends releases its locks at once. The lock is not re-entrant: every call opens its
// own descriptor, so a body that takes the same lock again (or another thread of this process)
// waits like any other process would.
struct FileLock {
    // The time-out of document changes and of most direct callers.
    static constexpr std::chrono::seconds defaultTimeout{10};
    // The pause between two attempts.
    static constexpr std::chrono::milliseconds retryInterval{2};

    // Runs `body` while holding the lock on `lockPath` and gives its result; the body's failure is
    // passed on after the lock is released. At least one attempt is made, so a zero time-out means
    // exactly one try.
    //
    // Fails with FileSystemError when the lock file's folder cannot be created, with
    // StoreError `io` when the lock file cannot be opened or locked and with StoreError
    // `lockTimeout` when it stays held by someone else until the time-out has passed.
    template <class Body>
    static decltype(auto) withExclusiveLock(const std::filesystem::path& lockPath, Duration timeout,
                                            Body&& body) {
        const UniqueFd held = acquire(lockPath, timeout);
        return std::forward<Body>(body)();
    }

    // Takes the lock; it is held until the descriptor is closed.
    static UniqueFd acquire(const std::filesystem::path& lockPath, Duration timeout);
};

}  // namespace zumbrel
