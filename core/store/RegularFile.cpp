/*
 * Takes the stat record and the bytes from one open descriptor, so both describe the same file
 * even if the path is replaced meanwhile.
 */
#include "core/store/RegularFile.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <utility>

#include "core/platform/Files.hpp"

namespace zumbrel {

std::optional<RegularFile::Snapshot> RegularFile::snapshot(const std::filesystem::path& path,
                                                           std::optional<std::size_t> limit) {
    // O_NONBLOCK keeps the open from waiting on a named pipe, which the fstat check then rejects.
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return std::nullopt;

    Snapshot snapshot{};
    if (::fstat(fd.get(), &snapshot.status) != 0 || !S_ISREG(snapshot.status.st_mode)) return std::nullopt;

    auto bytes = files::readUpTo(fd.get(), limit);
    if (!bytes) return std::nullopt;
    snapshot.bytes = std::move(*bytes);
    return snapshot;
}

}  // namespace zumbrel
