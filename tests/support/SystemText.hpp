#pragma once

#include <string>
#include <utility>

#include "core/platform/SystemWords.hpp"

namespace zumbrel::testing {

// The text the user sees on the system the tests run on: `macOS` there, `elsewhere` on any other.
inline std::string onThisSystem(std::string macOS, std::string elsewhere) {
    return SystemWords::macOSHere ? std::move(macOS) : std::move(elsewhere);
}

}  // namespace zumbrel::testing
