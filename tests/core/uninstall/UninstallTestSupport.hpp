#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/FakeProcesses.hpp"
#include "support/TempDir.hpp"

namespace zumbrel::testing {

// The names in a folder, sorted.
inline std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace zumbrel::testing
