#pragma once

#include <functional>
#include <optional>
#include <string>

namespace zumbrel::testing {

// Runs `body` in a forked child and gives the text it returned (an exception's what() prefixed
// with "threw: "), or none when the child did not finish within `seconds` or died. A call that
// blocks for good thus fails its test instead of hanging the whole run.
std::optional<std::string> inChild(const std::function<std::string()>& body, unsigned seconds = 10);

}  // namespace zumbrel::testing
