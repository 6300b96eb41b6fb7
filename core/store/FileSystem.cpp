#include "store/FileSystem.hpp"

#include "platform/Files.hpp"

namespace zumbrel {

bool FileSystem::exists(const std::filesystem::path& path) {
    return files::lstatOf(path).has_value();
}

}  // namespace zumbrel
