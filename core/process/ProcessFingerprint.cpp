/*
 * Converts a fingerprint to and from JSON under the same two keys, and hashes it in keeping with
 * its exact equality.
 */
#include "core/process/ProcessFingerprint.hpp"

#include <functional>

namespace zumbrel {

void to_json(Json& j, const ProcessFingerprint& v) {
    j = Json::object();
    json::put(j, "pid", v.pid);
    json::put(j, "startTime", v.startTime);
}

void from_json(const Json& j, ProcessFingerprint& v) {
    v.pid = json::required<std::int32_t>(j, "pid");
    v.startTime = json::required<double>(j, "startTime");
}

}  // namespace zumbrel

size_t std::hash<zumbrel::ProcessFingerprint>::operator()(const zumbrel::ProcessFingerprint& f) const noexcept {
    // 0.0 and -0.0 are equal and must hash alike.
    const double time = f.startTime == 0 ? 0.0 : f.startTime;
    size_t h = std::hash<std::int32_t>{}(f.pid);
    // Mixing in the shifted running hash keeps two fields with matching hashes from cancelling to
    // 0, as a bare XOR would.
    h ^= std::hash<double>{}(time) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
}
