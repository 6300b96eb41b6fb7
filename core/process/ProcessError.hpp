#pragma once

#include <string>

#include "core/platform/Error.hpp"

namespace zumbrel {

// The failures of the process layer: a child that cannot be started, and a write to a session whose
// input has been closed. Everything that happens to a child once it runs is a result, not an error.
class ProcessError : public Error {
public:
    enum class Kind { spawnFailed, sessionClosed };

    // "Could not start <executable>: <strerror(errorNumber)>"
    static ProcessError spawnFailed(std::string executable, int errorNumber);
    // "The process session is closed."
    static ProcessError sessionClosed();

    Kind kind() const noexcept { return kind_; }
    // The program's path (spawnFailed only; empty otherwise).
    const std::string& executable() const noexcept { return executable_; }
    // The error number the spawn returned (spawnFailed only; 0 otherwise).
    int errorNumber() const noexcept { return errorNumber_; }

    bool operator==(const ProcessError& other) const noexcept {
        return kind_ == other.kind_ && executable_ == other.executable_ && errorNumber_ == other.errorNumber_;
    }

private:
    ProcessError(Kind kind, std::string message, std::string executable, int errorNumber);

    Kind kind_;
    std::string executable_;
    int errorNumber_;
};

}  // namespace zumbrel
