#pragma once

#include <chrono>
#include <memory>
#include <stop_token>

#include "core/process/ProcessRunner.hpp"

namespace zumbrel {

// The real ProcessRunner: children are spawned directly (no shell, no PATH search) in a session of
// their own with exactly the spec's environment, a clean signal state and only descriptors 0 to 2.
// The app makes one at start and shares it; it holds no state and is safe from any thread.
class LiveProcessRunner final : public ProcessRunner {
public:
    // How long a one-shot run keeps reading the outputs after the child has been reaped. Everything
    // left in the child's group is killed at reaping, but a descendant that moved to a group of its
    // own may still hold an output pipe; the run does not wait for it longer than this.
    static constexpr std::chrono::seconds drainAfterExit{2};

    LiveProcessRunner() = default;

    // Reads both outputs, writes the input (then closes it; with no input the child's input is closed
    // from the start) and kills the child's group with SIGKILL at the time-out or when `stop` is
    // requested, all on the calling thread. `timedOut` is set only when the time-out's kill was sent
    // to a child that was still running.
    ProcessResult run(const ProcessSpec& spec, std::stop_token stop = {}) override;

    // A LiveSession over the child, its watchdog set to the spec's time-out. Input bytes in the spec
    // are written at once and the input is closed, so later writes fail with sessionClosed. The
    // spec's mergeErrorLines puts the error output's lines into the session's lines as well.
    std::unique_ptr<ProcessSession> session(const ProcessSpec& spec) override;
};

}  // namespace zumbrel
