#pragma once

#include <string>

#include "platform/Error.hpp"

namespace zumbrel::helper {

// A command's own failure (a login that did not work, an account that was refused); `what()` is
// the sentence for the user. main prints it on standard error and exits with status 1.
class CommandError : public Error {
public:
    explicit CommandError(std::string message) : Error(std::move(message)) {}
};

}  // namespace zumbrel::helper
