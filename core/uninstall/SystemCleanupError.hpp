#pragma once

#include <string>

#include "core/platform/Error.hpp"

namespace zumbrel {

// A step of the system clean-up that failed; `what()` is the text given.
class SystemCleanupError : public Error {
public:
    enum class Kind { failed };

    static SystemCleanupError failed(std::string text);

    Kind kind() const noexcept { return kind_; }

    bool operator==(const SystemCleanupError& other) const noexcept {
        return kind_ == other.kind_ && message_ == other.message_;
    }

private:
    SystemCleanupError(Kind kind, std::string text);

    Kind kind_;
};

}  // namespace zumbrel
