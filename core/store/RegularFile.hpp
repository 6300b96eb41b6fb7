#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace zumbrel {

// Reading a file that must be a regular file, for code that must not follow a link or block on a
// named pipe.
struct RegularFile {
    struct Snapshot {
        std::string bytes;
        struct stat status;
    };

    // The file's bytes and its `stat` record; none when the path is a symbolic link or anything
    // but a regular file, cannot be opened or read, or holds more than `limit` bytes.
    static std::optional<Snapshot> snapshot(const std::filesystem::path& path,
                                            std::optional<std::size_t> limit = std::nullopt);
};

}  // namespace zumbrel
