#include "core/usage/PollLock.hpp"

#include <utility>

#include "core/store/FileLock.hpp"
#include "core/store/StoreError.hpp"
#include "core/store/ZumbrelPaths.hpp"

namespace zumbrel {

PollLock::Error::Error(Kind kind, std::string detail, std::string message)
    : zumbrel::Error(std::move(message)), kind_(kind), detail_(std::move(detail)) {}

PollLock::Error PollLock::Error::io(std::string detail) {
    std::string message = detail;
    return Error(Kind::io, std::move(detail), std::move(message));
}

PollLock::Error PollLock::Error::timeout(const std::optional<ProfileID>& id) {
    return Error(Kind::timeout, "",
                 id ? "Another check of " + id->rawValue + " didn't finish." : "Another check didn't finish.");
}

PollLock PollLock::acquire(const ZumbrelPaths& paths, const ProfileID& id, Duration timeout, std::stop_token stop) {
    // Refuses an id that is not a profile id before it can become part of a file name.
    const auto lockFile = paths.lockFile(paths.perProfileName("poll-", id));
    return take(lockFile, timeout, stop, id);
}

PollLock PollLock::acquire(const std::filesystem::path& lockFile, Duration timeout, std::stop_token stop) {
    return take(lockFile, timeout, stop, std::nullopt);
}

PollLock PollLock::take(const std::filesystem::path& lockFile, Duration timeout, const std::stop_token& stop,
                        const std::optional<ProfileID>& id) {
    files::createDirectories(lockFile.parent_path());

    // The descriptor closes as a failure leaves, so a failed call keeps nothing open.
    UniqueFd fd;
    FileLock::Waited waited = FileLock::Waited::timedOut;
    try {
        fd = FileLock::open(lockFile);
        waited = FileLock::wait(fd, lockFile, FileLock::Mode::exclusive, timeout, retryInterval, stop);
        // A cancelled wait still makes its last try, so a lock that is free by then is taken.
        if (waited == FileLock::Waited::cancelled)
            waited = FileLock::wait(fd, lockFile, FileLock::Mode::exclusive, Duration::zero(), retryInterval);
    } catch (const StoreError& error) {
        // The poll lock's failures carry only the system's text; its callers name the account.
        throw Error::io(error.detail());
    }
    if (waited != FileLock::Waited::taken) throw Error::timeout(id);
    return PollLock(std::move(fd));
}

}  // namespace zumbrel
