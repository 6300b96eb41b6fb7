/*
 * Converts launch records to and from JSON and hashes them. The two JSON functions mirror each
 * other key by key, so a field added to one belongs in the other, and in the hash if it should
 * tell records apart.
 */
#include "core/launch/LaunchRecord.hpp"

#include <functional>

namespace zumbrel {

void to_json(Json& j, const LaunchRecord& v) {
    j = Json::object();
    json::put(j, "profileID", v.profileID);
    json::put(j, "provider", v.provider);
    json::put(j, "folder", v.folder);
    json::put(j, "at", v.at);
    json::put(j, "launcher", v.launcher);
    json::put(j, "process", v.process);
    json::put(j, "executable", v.executable);
    json::putOptional(j, "sessionID", v.sessionID);
    json::putOptional(j, "startedInTerminal", v.startedInTerminal);
}

void from_json(const Json& j, LaunchRecord& v) {
    v.profileID = json::required<ProfileID>(j, "profileID");
    v.provider = json::required<Provider>(j, "provider");
    v.folder = json::required<std::string>(j, "folder");
    v.at = json::required<Time>(j, "at");
    v.launcher = json::required<std::string>(j, "launcher");
    v.process = json::required<ProcessFingerprint>(j, "process");
    v.executable = json::required<std::string>(j, "executable");
    v.sessionID = json::optional<std::string>(j, "sessionID");
    v.startedInTerminal = json::optional<bool>(j, "startedInTerminal");
}

}  // namespace zumbrel

// Covers the same nine fields that the defaulted equality compares, so equal records give equal
// hashes.
size_t std::hash<zumbrel::LaunchRecord>::operator()(const zumbrel::LaunchRecord& record) const noexcept {
    size_t seed = std::hash<zumbrel::ProfileID>{}(record.profileID);
    // Shifting the running seed into each step makes the result depend on order: the same text in
    // `folder` and in `launcher` contributes differently.
    const auto mix = [&seed](size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    mix(std::hash<int>{}(static_cast<int>(record.provider)));
    mix(std::hash<std::string>{}(record.folder));
    mix(std::hash<long long>{}(record.at.time_since_epoch().count()));
    mix(std::hash<std::string>{}(record.launcher));
    mix(std::hash<zumbrel::ProcessFingerprint>{}(record.process));
    mix(std::hash<std::string>{}(record.executable));
    mix(record.sessionID ? std::hash<std::string>{}(*record.sessionID) : 0x51ed27);
    // Keeps the three states apart: absent mixes 0, false 1 and true 2.
    mix(record.startedInTerminal ? (*record.startedInTerminal ? 2 : 1) : 0);
    return seed;
}
