#pragma once

#include <string>

#include "core/platform/Error.hpp"

namespace zumbrel::helper {

// A command's own failure (a login that did not work, an account that was refused); `what()` is
// the sentence for the user. main prints it on standard error and exits with `status()`: 1, or
// what a shell gives for a command that a signal ended when a signal cut the command short.
class CommandError : public Error {
public:
    explicit CommandError(std::string message, int status = 1) : Error(std::move(message)), status_(status) {}

    int status() const noexcept { return status_; }

private:
    int status_;
};

}  // namespace zumbrel::helper
