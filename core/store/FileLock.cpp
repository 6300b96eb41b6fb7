#include "core/store/FileLock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>

#include "core/store/StoreError.hpp"

namespace zumbrel {

namespace {

// Time since boot, suspend included, so a wait across a sleep of the machine ends at its deadline
// rather than a whole sleep later, and a change of the wall clock moves nothing.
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

UniqueFd FileLock::acquire(const std::filesystem::path& lockPath, Duration timeout) {
    files::createDirectories(lockPath.parent_path());
    UniqueFd fd = open(lockPath);
    if (wait(fd, lockPath, Mode::exclusive, timeout, retryInterval) != Waited::taken)
        throw StoreError::lockTimeout(lockPath.string());
    return fd;
}

UniqueFd FileLock::open(const std::filesystem::path& lockFile) {
    // O_NONBLOCK: a named pipe put at the path would otherwise hold the open up until someone
    // opened its other end. The flag plays no part in `flock`.
    UniqueFd fd(::open(lockFile.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600));
    if (!fd) throw StoreError::io(lockFile.string(), files::errnoText(errno));
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) throw StoreError::io(lockFile.string(), files::errnoText(errno));
    if (!S_ISREG(status.st_mode)) throw StoreError::io(lockFile.string(), "not a regular file");
    return fd;
}

FileLock::Waited FileLock::wait(const UniqueFd& fd, const std::filesystem::path& lockFile, Mode mode,
                                Duration patience, std::chrono::milliseconds retryInterval,
                                const std::stop_token& stop) {
    // A patience too long to add to the clock waits for ever rather than overflowing.
    const Duration start = bootNow();
    const Duration wait = std::max(patience, Duration::zero());
    const Duration deadline = wait < Duration::max() - start ? start + wait : Duration::max();
    const int operation = (mode == Mode::exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;

    for (;;) {
        if (stop.stop_requested()) return Waited::cancelled;
        if (::flock(fd.get(), operation) == 0) return Waited::taken;
        const int error = errno;
        if (error == EINTR) continue;
        if (error != EWOULDBLOCK) throw StoreError::io(lockFile.string(), files::errnoText(error));
        if (bootNow() >= deadline) return Waited::timedOut;
        pause(retryInterval, stop);
    }
}

}  // namespace zumbrel
