#pragma once

#include <optional>
#include <string>

#include "core/model/Usage.hpp"

namespace zumbrel {

// The model a window's label names in parentheses: the text inside the first pair holding at least
// one character; none without one. Captions and tags of per-model windows are built from it.
std::optional<std::string> modelName(const LimitWindow& window);

}  // namespace zumbrel
