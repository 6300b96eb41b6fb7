#include "store/FileLock.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "store/StoreError.hpp"

namespace zumbrel {

UniqueFd FileLock::acquire(const std::filesystem::path& lockPath, Duration timeout) {
    files::createDirectories(lockPath.parent_path());

    UniqueFd fd(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) throw StoreError::io(lockPath.string(), files::errnoText(errno));

    using Steady = std::chrono::steady_clock;
    const auto start = Steady::now();
    // A time-out too long to add to the clock waits for ever rather than overflowing.
    const auto wait = std::max(timeout, Duration::zero());
    const auto deadline = wait < std::chrono::duration_cast<Duration>(Steady::time_point::max() - start)
                              ? start + wait
                              : Steady::time_point::max();

    for (;;) {
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) return fd;
        const int error = errno;
        if (error != EWOULDBLOCK && error != EINTR)
            throw StoreError::io(lockPath.string(), files::errnoText(error));
        if (Steady::now() >= deadline) throw StoreError::lockTimeout(lockPath.string());
        std::this_thread::sleep_for(retryInterval);
    }
}

}  // namespace zumbrel
