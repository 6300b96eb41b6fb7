/*
 * Ties the account seed's commit to the launch log, so that the idle check and the commit happen
 * inside one `withRecords` call.
 */
#include "core/launch/ClaudeLaunchSeed.hpp"

namespace zumbrel {

ClaudeAccountSeed::Outcome ClaudeLaunchSeed::seedAfterLaunch(const ClaudeAccountSeed& seed, const Profile& profile,
                                                             const LaunchRecord& launch, const LaunchLog& log,
                                                             const std::optional<std::string>& folder) {
    return seed.seedAfterLaunch(profile, folder, [&](const std::function<bool()>& commit) {
        return log.withRecords(ClaudeAccountSeed::launchPatience, [&](const std::vector<LaunchRecord>& records) {
            // The short circuit matters: `commit` is not called unless the profile is idle.
            return isIdle(records, profile.id, launch, log) && commit();
        });
    });
}

bool ClaudeLaunchSeed::isIdle(const std::vector<LaunchRecord>& records, const ProfileID& profile,
                              const LaunchRecord& launch, const LaunchLog& log) {
    bool found = false;
    for (const auto& record : records) {
        if (record.profileID != profile) continue;
        if (record.process == launch.process) {
            found = true;
            continue;
        }
        // Anything but a definite exit counts as still running.
        if (log.liveness(record) != LaunchLog::Liveness::exited) return false;
    }
    // False for an empty log too: without its own record the launch cannot be shown to be the only
    // one.
    return found;
}

}  // namespace zumbrel
