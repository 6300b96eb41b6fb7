#pragma once

#include <string_view>

namespace zumbrel {

struct ZumbrelVersion {
    // The version of the system: shown in the about pane, the popover footer and the update
    // notice, and sent with problem reports and the weekly usage report.
    static constexpr std::string_view current = "0.6.19";
};

}  // namespace zumbrel
