#pragma once

#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/process/LineStream.hpp"
#include "core/support/Time.hpp"

namespace zumbrel {

// A running child that its owner speaks to line by line: read `lines()` while writing requests with
// `write`, and finish with `waitForExit` or `shutdown`. Both may be called more than once and give
// the same code once the child has been reaped. Exit codes as in ProcessResult.
class ProcessSession {
public:
    virtual ~ProcessSession() = default;

    // The child's process id, fixed for the session's life.
    virtual std::int32_t pid() const = 0;
    // The child's output lines, in order, ending when the output ends (with the spec's
    // mergeErrorLines, its error lines too, ending when both outputs have ended). One consumer.
    virtual std::shared_ptr<LineStream> lines() = 0;
    // Writes the text's bytes to the child's input as they are (no line end added). Throws
    // ProcessError (sessionClosed) once the input has been closed, std::system_error when the write
    // itself fails (EPIPE when the child no longer reads its input).
    virtual void write(std::string_view text) = 0;
    // The most recent error output as UTF-8; never fails.
    virtual std::string stderrTail() const = 0;
    // Blocks until the child has ended and returns its exit code. When `stop` is requested first,
    // the child is shut down with a short grace instead.
    virtual std::int32_t waitForExit(std::stop_token stop = {}) = 0;
    // Ends the child, politely first and forcibly after `grace`, and returns its exit code.
    virtual std::int32_t shutdown(Duration grace) = 0;
};

}  // namespace zumbrel
