#pragma once

#include <filesystem>

namespace zumbrel {

struct FileSystem {
    // Whether an item exists at the path itself; a symbolic link is not followed, so a dangling
    // link exists.
    static bool exists(const std::filesystem::path& path);
};

}  // namespace zumbrel
