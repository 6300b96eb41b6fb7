#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace zumbrel {

// Shrinks a map whose values carry a time `at` to at most `limit` entries by removing those with
// the oldest `at` first (entries with equal times in no particular order).
template <class Map>
void dropOldest(Map& map, std::size_t limit) {
    if (map.size() <= limit) return;
    std::vector<typename Map::iterator> entries;
    entries.reserve(map.size());
    for (auto it = map.begin(); it != map.end(); ++it) entries.push_back(it);
    const auto excess = static_cast<std::ptrdiff_t>(map.size() - limit);
    std::nth_element(entries.begin(), entries.begin() + excess - 1, entries.end(),
                     [](const auto& a, const auto& b) { return a->second.at < b->second.at; });
    for (auto it = entries.begin(); it != entries.begin() + excess; ++it) map.erase(*it);
}

}  // namespace zumbrel
