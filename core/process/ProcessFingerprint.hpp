#pragma once

#include <cstddef>
#include <cstdint>

#include "core/support/Json.hpp"

namespace zumbrel {

// One process's identity: its id and its start time. The kernel gives a used id to new processes
// again, but never with the same start time, so an old fingerprint does not match the new process.
// Equality is exact on both fields. JSON: {"pid": 123, "startTime": 1234.5}.
//
// `startTime` is in seconds; LiveProcessInspector says how it is derived. It is the same at every
// reading of the same process, in every one of our processes.
struct ProcessFingerprint {
    std::int32_t pid = 0;
    double startTime = 0;

    bool operator==(const ProcessFingerprint&) const = default;
};

void to_json(Json& j, const ProcessFingerprint& v);
void from_json(const Json& j, ProcessFingerprint& v);

}  // namespace zumbrel

template <>
struct std::hash<zumbrel::ProcessFingerprint> {
    size_t operator()(const zumbrel::ProcessFingerprint& f) const noexcept;
};
