#pragma once

#include <exception>
#include <string>
#include <utility>

namespace zumbrel {

// Base of every error the core raises. `what()` is the sentence shown to the user, word for word.
class Error : public std::exception {
public:
    explicit Error(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& message() const noexcept { return message_; }

protected:
    std::string message_;
};

}  // namespace zumbrel
