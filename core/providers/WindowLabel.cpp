/*
 * Turns a window length in minutes into a short display name.
 */
#include "core/providers/WindowLabel.hpp"

namespace zumbrel {

std::string WindowLabel::forMinutes(std::optional<std::int64_t> minutes) {
    if (!minutes || *minutes < 1) return "Window";
    const std::int64_t m = *minutes;
    if (m == 10080) return "Weekly";
    if (m == 1440) return "Daily";
    // Larger units are tried first, so 2880 gives "2d" and not "48h".
    if (m % 1440 == 0) return std::to_string(m / 1440) + "d";
    if (m % 60 == 0) return std::to_string(m / 60) + "h";
    return std::to_string(m) + "m";
}

}  // namespace zumbrel
