#include "core/store/TemporaryName.hpp"

#include "core/platform/Files.hpp"
#include "core/platform/Random.hpp"

namespace zumbrel {

std::filesystem::path TemporaryName::beside(const std::filesystem::path& target, std::string_view suffix) {
    return target.parent_path() / ("." + target.filename().string() + "." + random::uuid() + std::string(suffix));
}

bool TemporaryName::isFor(std::string_view name, std::string_view targetName, std::string_view suffix) {
    constexpr std::size_t uuidLength = 36;
    if (name.size() != 1 + targetName.size() + 1 + uuidLength + suffix.size()) return false;
    if (name[0] != '.' || name.substr(1, targetName.size()) != targetName || name[1 + targetName.size()] != '.' ||
        !name.ends_with(suffix))
        return false;
    const std::string_view uuid = name.substr(2 + targetName.size(), uuidLength);
    for (std::size_t i = 0; i < uuidLength; ++i) {
        const char c = uuid[i];
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

std::vector<std::string> TemporaryName::leftovers(const std::filesystem::path& target, std::string_view suffix) {
    std::vector<std::string> names;
    try {
        names = files::entries(target.parent_path());
    } catch (const FileSystemError&) {
        return {};
    }
    const std::string targetName = target.filename().string();
    std::erase_if(names, [&](const std::string& name) { return !isFor(name, targetName, suffix); });
    return names;
}

}  // namespace zumbrel
