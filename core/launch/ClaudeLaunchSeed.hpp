#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/launch/LaunchLog.hpp"
#include "core/launch/LaunchRecord.hpp"
#include "core/model/Profile.hpp"
#include "core/profiles/ClaudeAccountSeed.hpp"

namespace zumbrel {

// The Claude account seed as the command-line helper runs it after launching a Claude session:
// the profile's `.claude.json` is replaced only while the launch log shows that session as the
// profile's only live one, since another running Claude Code of the same account may rewrite the
// file at any time.
struct ClaudeLaunchSeed {
    // `ClaudeAccountSeed::seedAfterLaunch` with the commit run under the launch log's lock (0.25
    // seconds) when `isIdle` holds for the records read there. Gives the outcome written, empty when
    // nothing was.
    static ClaudeAccountSeed::Outcome seedAfterLaunch(const ClaudeAccountSeed& seed, const Profile& profile,
                                                      const LaunchRecord& launch, const LaunchLog& log,
                                                      const std::optional<std::string>& folder);

    // Whether `launch` is among the profile's records and every other record of the profile is known
    // to have exited (its process gone, or its id now another process's). A process that may still
    // run, or cannot be told, keeps it false.
    static bool isIdle(const std::vector<LaunchRecord>& records, const ProfileID& profile, const LaunchRecord& launch,
                       const LaunchLog& log);
};

}  // namespace zumbrel
