#include "support/NotARegularFile.hpp"

#include <sys/stat.h>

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

}  // namespace zumbrel::testing
