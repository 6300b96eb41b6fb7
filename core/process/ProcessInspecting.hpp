#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/process/ProcessFingerprint.hpp"

namespace zumbrel {

// What the system says of a process, by id. The live implementation reads the process table; tests
// give their own. Every answer is a value: a process that cannot be read gives none or false.
class ProcessInspecting {
public:
    virtual ~ProcessInspecting() = default;

    // None when the process does not exist, cannot be read or is a zombie.
    virtual std::optional<ProcessFingerprint> fingerprint(std::int32_t pid) const = 0;
    // The path of the process's executable file, or none.
    virtual std::optional<std::string> executablePath(std::int32_t pid) const = 0;
    // Whether the process has a controlling terminal.
    virtual bool hasTerminal(std::int32_t pid) const = 0;
    // The ids of all processes, in the order the kernel lists them.
    virtual std::vector<std::int32_t> allPIDs() const = 0;
    // True or false, or none when the answer cannot be obtained. By default: whether fingerprint()
    // gives one (never none).
    virtual std::optional<bool> processExists(std::int32_t pid) const;

    // The process still runs: its id gives a fingerprint equal to this one (same start time), so an
    // id the kernel has since given to another process does not count.
    bool isAlive(const ProcessFingerprint& process) const;
};

}  // namespace zumbrel
