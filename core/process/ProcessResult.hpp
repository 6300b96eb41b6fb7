#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zumbrel {

// What a one-shot run of a child gives back.
//
// Exit codes here and everywhere in the process layer: a child that exited gives its exit status
// (0 to 255); a child ended by a signal gives 128 plus the signal number (SIGKILL 137, SIGTERM 143).
struct ProcessResult {
    std::int32_t exitCode = 0;
    std::string stdout;  // raw bytes, in order
    std::string stderr;  // raw bytes, in order
    bool timedOut = false;  // the time-out's kill ended the child

    // The outputs as UTF-8, each ill-formed sequence replaced by U+FFFD.
    std::string stdoutText() const;
    std::string stderrText() const;

    bool operator==(const ProcessResult&) const = default;
};

// The exit code of a wait status as described above.
std::int32_t exitCodeFromWaitStatus(int status);

}  // namespace zumbrel

template <>
struct std::hash<zumbrel::ProcessResult> {
    size_t operator()(const zumbrel::ProcessResult& result) const noexcept;
};
