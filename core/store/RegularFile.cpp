#include "store/RegularFile.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Files.hpp"

namespace zumbrel {

std::optional<RegularFile::Snapshot> RegularFile::snapshot(const std::filesystem::path& path,
                                                           std::optional<std::size_t> limit) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return std::nullopt;

    Snapshot snapshot{};
    if (::fstat(fd.get(), &snapshot.status) != 0 || !S_ISREG(snapshot.status.st_mode)) return std::nullopt;

    char buffer[65536];
    for (;;) {
        std::size_t want = sizeof buffer;
        if (limit) {
            // Reading one byte past the limit tells a file of exactly `limit` bytes from a longer one.
            if (snapshot.bytes.size() > *limit) return std::nullopt;
            const std::size_t left = *limit - snapshot.bytes.size();
            if (left < want) want = left + 1;
        }
        const ssize_t n = ::read(fd.get(), buffer, want);
        if (n > 0) {
            snapshot.bytes.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            return std::nullopt;
        }
    }
    if (limit && snapshot.bytes.size() > *limit) return std::nullopt;
    return snapshot;
}

}  // namespace zumbrel
