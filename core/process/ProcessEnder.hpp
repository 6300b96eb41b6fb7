#pragma once

#include <vector>

#include "core/process/ProcessFingerprint.hpp"
#include "core/process/ProcessInspecting.hpp"
#include "core/support/Time.hpp"

namespace zumbrel {

// Ends processes we did not start, or that outlived the call that started them.
class ProcessEnder {
public:
    static constexpr auto checkInterval = std::chrono::milliseconds(50);
    static constexpr auto afterKill = std::chrono::milliseconds(100);

    // Sends SIGTERM to each process (the process itself, not its group) that is still alive, waits
    // until all are gone or `grace` has passed, sends SIGKILL to the survivors and returns those
    // still alive 100 ms later (empty when all have ended). Blocks the calling thread; never fails.
    // A signal goes only to a process whose fingerprint has just been confirmed, through a pidfd
    // opened before the check, so an id that the kernel gave to another process is never signalled.
    static std::vector<ProcessFingerprint> end(const std::vector<ProcessFingerprint>& processes,
                                               const ProcessInspecting& inspector, Duration grace);
};

}  // namespace zumbrel
