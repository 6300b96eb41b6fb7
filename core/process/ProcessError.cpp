/*
 * Builds the two kinds of process error through named factories, which fix the message text and
 * leave the path empty and the number 0 where they don't apply.
 */
#include "core/process/ProcessError.hpp"

#include <utility>

#include "core/platform/Files.hpp"

namespace zumbrel {

ProcessError::ProcessError(Kind kind, std::string message, std::string executable, int errorNumber)
    : Error(std::move(message)), kind_(kind), executable_(std::move(executable)), errorNumber_(errorNumber) {}

ProcessError ProcessError::spawnFailed(std::string executable, int errorNumber) {
    // The text must be put together before the path is moved away below.
    std::string message = "Could not start " + executable + ": " + files::errnoText(errorNumber);
    return ProcessError(Kind::spawnFailed, std::move(message), std::move(executable), errorNumber);
}

ProcessError ProcessError::sessionClosed() {
    return ProcessError(Kind::sessionClosed, "The process session is closed.", {}, 0);
}

}  // namespace zumbrel
