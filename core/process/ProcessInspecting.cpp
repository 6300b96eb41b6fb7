/*
 * Answers existence and liveness from a fresh fingerprint() reading, so a zombie counts as neither
 * existing nor alive.
 */
#include "core/process/ProcessInspecting.hpp"

namespace zumbrel {

std::optional<bool> ProcessInspecting::processExists(std::int32_t pid) const {
    return fingerprint(pid).has_value();
}

bool ProcessInspecting::isAlive(const ProcessFingerprint& process) const {
    const auto current = fingerprint(process.pid);
    return current && *current == process;
}

}  // namespace zumbrel
