#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/process/ProcessInspecting.hpp"

namespace zumbrel {

// Reads the process table from /proc. Stateless; safe from any thread.
//
// A fingerprint's start time comes from field 22 of /proc/<pid>/stat: the start in clock ticks since
// boot. That count is fixed for the life of the process and no setting or stepping of the wall
// clock moves it. It is not turned into a date with the boot time of /proc/stat ("btime"), because
// the kernel derives btime from the wall clock: after a step, a process would get another start time
// than the one recorded before, and two of our processes could disagree. Instead the seconds since
// boot are offset by a whole number of 2^30 seconds taken from a hash of the boot id
// (/proc/sys/kernel/random/boot_id), so that the fingerprints of two boots, whose ids and ticks start
// over, almost never coincide. The value is thus seconds on a per-boot scale, not a date; it is
// identical at every reading in every process of one boot.
class LiveProcessInspector final : public ProcessInspecting {
public:
    // The fields of one /proc/<pid>/stat line that the inspector uses.
    struct StatRecord {
        std::int32_t pid = 0;
        char state = 0;                // 'R', 'S', ..., 'Z' for a zombie
        std::int64_t terminal = 0;     // tty_nr: the controlling terminal's device, 0 for none
        std::uint64_t startTicks = 0;  // clock ticks since boot
    };
    // None when the line does not have that form. The command name in parentheses may itself hold
    // blanks and parentheses.
    static std::optional<StatRecord> parseStat(std::string_view line);
    // A start time in ticks since boot as a fingerprint's startTime (above).
    static double startTime(std::uint64_t startTicks);

    std::optional<ProcessFingerprint> fingerprint(std::int32_t pid) const override;
    std::optional<std::string> executablePath(std::int32_t pid) const override;
    // terminalState, none counted as true.
    bool hasTerminal(std::int32_t pid) const override;
    std::vector<std::int32_t> allPIDs() const override;
    // None when the table cannot tell (the entry cannot be read, or is hidden while the process
    // exists); a zombie does not exist.
    std::optional<bool> processExists(std::int32_t pid) const override;

    // Whether the process has a controlling terminal; none when it cannot be read. A zombie still
    // answers.
    std::optional<bool> terminalState(std::int32_t pid) const;
};

}  // namespace zumbrel
