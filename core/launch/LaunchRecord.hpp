#pragma once

#include <optional>
#include <string>

#include "core/model/ProfileID.hpp"
#include "core/model/Provider.hpp"
#include "core/process/ProcessFingerprint.hpp"
#include "core/support/Json.hpp"
#include "core/support/Time.hpp"

namespace zumbrel {

// One coding session started through the command-line helper, as the launch log keeps it. JSON keys
// equal the member names; the first seven are required, the last two are left out when absent.
struct LaunchRecord {
    ProfileID profileID;
    Provider provider = Provider::claude;
    // The folder the session runs in.
    std::string folder;
    // When it was started.
    Time at{};
    // How it was opened, as the recording side names it; not interpreted here.
    std::string launcher;
    // The session's process.
    ProcessFingerprint process;
    // The program the session runs, as recorded.
    std::string executable;
    // The tool's conversation id, when known.
    std::optional<std::string> sessionID;
    // Whether the process had a terminal when it was recorded.
    std::optional<bool> startedInTerminal;

    bool operator==(const LaunchRecord&) const = default;
};

void to_json(Json& j, const LaunchRecord& v);
void from_json(const Json& j, LaunchRecord& v);

}  // namespace zumbrel

template <>
struct std::hash<zumbrel::LaunchRecord> {
    size_t operator()(const zumbrel::LaunchRecord& record) const noexcept;
};
