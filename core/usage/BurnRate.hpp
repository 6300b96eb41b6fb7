#pragma once

#include <map>
#include <optional>
#include <string>

#include "core/model/Usage.hpp"

namespace zumbrel {

// How fast each limit window of an account is being used up, from two consecutive measurements.
struct BurnRate {
    // Window id → percentage points per hour. Empty unless there is a previous measurement, both
    // measurements succeeded, they are of the same account, and between 60 seconds and `maxGap`
    // seconds apart (both included). A window gets a rate only when it was measured before with a
    // reset time no more than 60 seconds away (or neither had one) and its use did not go down.
    static std::map<std::string, double> rates(const UsageSnapshot* previous, const UsageSnapshot& current,
                                               double maxGap);
    static std::map<std::string, double> rates(const std::optional<UsageSnapshot>& previous,
                                               const UsageSnapshot& current, double maxGap) {
        return rates(previous ? &*previous : nullptr, current, maxGap);
    }
};

}  // namespace zumbrel
