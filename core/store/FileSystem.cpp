/*
 * A path counts as existing exactly when `files::lstatOf` yields a status.
 */
#include "core/store/FileSystem.hpp"

#include "core/platform/Files.hpp"

namespace zumbrel {

bool FileSystem::exists(const std::filesystem::path& path) {
    return files::lstatOf(path).has_value();
}

}  // namespace zumbrel
