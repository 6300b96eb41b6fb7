#include "usage/PollLock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>

#include "store/ZumbrelPaths.hpp"

namespace zumbrel {

namespace {

// Time since boot, suspend included: a poll that waits across a sleep of the machine gives up at
// its deadline rather than a whole sleep later.
Duration bootNow() {
    timespec ts{};
    ::clock_gettime(CLOCK_BOOTTIME, &ts);
    return std::chrono::duration_cast<Duration>(std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec));
}

// Pauses for `interval`, or less when `stop` is requested meanwhile.
void pause(std::chrono::milliseconds interval, const std::stop_token& stop) {
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    woken.wait_for(lock, stop, interval, [] { return false; });
}

}  // namespace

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

    UniqueFd fd(::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) throw Error::io(files::errnoText(errno));

    // A time-out too long to add to the clock waits for ever rather than overflowing.
    const Duration start = bootNow();
    const Duration wait = std::max(timeout, Duration::zero());
    const Duration deadline = wait < Duration::max() - start ? start + wait : Duration::max();

    for (;;) {
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) return PollLock(std::move(fd));
        const int error = errno;
        if (error != EWOULDBLOCK && error != EINTR) throw Error::io(files::errnoText(error));
        // The descriptor closes as the failure leaves, so a failed call keeps nothing open.
        if (bootNow() >= deadline || stop.stop_requested()) throw Error::timeout(id);
        pause(retryInterval, stop);
    }
}

}  // namespace zumbrel
