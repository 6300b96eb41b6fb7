/*
 * Looks the variable up in the map it is given, not in the process environment; an empty value is
 * not absolute and also yields `fallback`.
 */
#include "core/platform/BaseFolders.hpp"

namespace zumbrel {

std::filesystem::path baseFolder(const std::map<std::string, std::string>& environment, std::string_view variable,
                                 std::filesystem::path fallback) {
    if (const auto found = environment.find(std::string(variable)); found != environment.end()) {
        std::filesystem::path given = found->second;
        if (given.is_absolute()) return given;
    }
    return fallback;
}

}  // namespace zumbrel
