#pragma once

#include <memory>
#include <stop_token>

#include "core/process/ProcessError.hpp"
#include "core/process/ProcessResult.hpp"
#include "core/process/ProcessSession.hpp"
#include "core/process/ProcessSpec.hpp"

namespace zumbrel {

// Starts programs. The live implementation is LiveProcessRunner; tests put their own in its place.
class ProcessRunner {
public:
    virtual ~ProcessRunner() = default;

    // Runs the child to its end and returns its exit code and both outputs read to their end. Blocks
    // the calling thread. Throws ProcessError (spawnFailed) only when the child cannot be started; a
    // non-zero exit, a crash or a time-out is a result. When `stop` is requested the child is killed
    // and the run returns normally (exit code 137, not timed out).
    virtual ProcessResult run(const ProcessSpec& spec, std::stop_token stop = {}) = 0;

    // Starts the child and returns it as a session owned by the caller; does not wait for it. Throws
    // ProcessError (spawnFailed) when the child cannot be started.
    virtual std::unique_ptr<ProcessSession> session(const ProcessSpec& spec) = 0;
};

}  // namespace zumbrel
