#include "core/process/ProcessResult.hpp"

#include <functional>

#include "core/platform/Unicode.hpp"

namespace zumbrel {

std::string ProcessResult::stdoutText() const { return unicode::sanitize(stdout); }

std::string ProcessResult::stderrText() const { return unicode::sanitize(stderr); }

std::int32_t exitCodeFromWaitStatus(int status) {
    // The low seven bits hold the signal that ended the child, bits 8 to 15 its exit status.
    const int signalNumber = status & 0x7f;
    if (signalNumber != 0) return 128 + signalNumber;
    return (status >> 8) & 0xff;
}

}  // namespace zumbrel

size_t std::hash<zumbrel::ProcessResult>::operator()(const zumbrel::ProcessResult& result) const noexcept {
    const std::hash<std::string> text;
    size_t h = std::hash<std::int32_t>{}(result.exitCode);
    const auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(text(result.stdout));
    mix(text(result.stderr));
    mix(result.timedOut ? 1 : 2);
    return h;
}
