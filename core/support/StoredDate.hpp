#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/support/Time.hpp"

namespace zumbrel {

// The one date text of every stored document: UTC, exactly three digits of milliseconds and a
// final Z (2024-05-01T12:34:56.789Z). A text without milliseconds is read as well.
struct StoredDate {
    static std::string format(Time t);
    static std::optional<Time> parse(std::string_view text);
};

}  // namespace zumbrel
