#include "support/NotARegularFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <future>
#include <stdexcept>

namespace zumbrel::testing {

void make(NotARegularFile kind, const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    if (kind == NotARegularFile::folder) {
        std::filesystem::create_directory(path);
        return;
    }
    if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed: " + path.string());
}

bool endsWithin(std::chrono::milliseconds limit, const std::filesystem::path& path,
                const std::function<void()>& attempt) {
    auto done = std::async(std::launch::async, attempt);
    if (done.wait_for(limit) == std::future_status::ready) {
        done.get();
        return true;
    }
    // Both ends at once: a reader or a writer blocked in its open goes on.
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    done.wait();
    if (fd >= 0) ::close(fd);
    return false;
}

}  // namespace zumbrel::testing
