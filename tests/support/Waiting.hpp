#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace zumbrel::testing {

// Looks at the condition every 10 ms until it holds or `limit` has passed; gives its last answer.
inline bool waitFor(const std::function<bool()>& condition,
                    std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

}  // namespace zumbrel::testing
