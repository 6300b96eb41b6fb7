#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace zumbrel {

// A base folder of the freedesktop.org base-directory rules ($XDG_CONFIG_HOME, $XDG_CACHE_HOME,
// $XDG_DATA_HOME): the variable's value when it is an absolute path (a relative one is invalid
// and ignored), else `fallback`.
std::filesystem::path baseFolder(const std::map<std::string, std::string>& environment, std::string_view variable,
                                 std::filesystem::path fallback);

}  // namespace zumbrel
