#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zumbrel {

// The name of a limit window by its length.
struct WindowLabel {
    // "Window" for none or less than a minute, "Weekly" for 10080, "Daily" for 1440, then whole
    // days ("2d"), whole hours ("5h"), or minutes ("90m").
    static std::string forMinutes(std::optional<std::int64_t> minutes);
};

}  // namespace zumbrel
