#include "core/profiles/ProfileRemoval.hpp"

#include <cstdlib>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include "core/platform/BaseFolders.hpp"
#include "core/platform/Files.hpp"
#include "core/platform/Trash.hpp"
#include "core/process/ProcessEnder.hpp"
#include "core/profiles/OperationLock.hpp"
#include "core/profiles/ProfileError.hpp"
#include "core/profiles/ProfileHelpers.hpp"
#include "core/profiles/RemovalError.hpp"
#include "core/store/ConfigStore.hpp"
#include "core/store/StateStore.hpp"

namespace zumbrel {

namespace fs = std::filesystem;

ProfileRemoval::ProfileRemoval(ProfileManager manager, LoginFlow login, SessionCheck hasActiveSession,
                               MoveToTrash trash)
    : manager(std::move(manager)),
      login(std::move(login)),
      hasActiveSession(std::move(hasActiveSession)),
      trash(std::move(trash)) {
    if (!this->trash) this->trash = userTrash(this->manager.paths.user());
}

ProfileRemoval::Result ProfileRemoval::remove(const ProfileID& id, std::stop_token stop) const {
    const OperationLock notUninstalling = OperationLock::notUninstalling(manager.paths, stop);
    const OperationLock account = OperationLock::account(id, manager.paths, OperationLock::patience, stop);

    const std::optional<Profile> profile = ConfigStore(manager.paths).load().profile(id);
    if (!profile) throw ProfileError::unknownProfile(id.rawValue);

    // Asked for every profile, an adopted one included: its session runs on the same account. An
    // error (the launch log cannot be read) ends the removal, so a running account is never
    // removed because its sessions could not be seen.
    if (hasActiveSession(id)) throw RemovalError::sessionActive(id);

    if (profile->isDefault()) {
        unregister(id);
        return Result::unregistered;
    }

    const std::string folder = *profile->home.path();
    if (!manager.paths.owns(*profile)) throw RemovalError::notInZumbrel(id, folder);

    const ProfileState earlier = profile->state;
    setState(id, ProfileState::removing);

    if (login.signOut(*profile)) {
        setState(id, earlier);
        throw RemovalError::logoutFailed(id);
    }

    // Processes still running programs from the folder (a tool's background server, say) would
    // keep it busy or write into it after it went to the Trash.
    std::vector<ProcessFingerprint> processes;
    for (const auto& helper : ProfileHelpers::find({{id, folder}}, *manager.inspector))
        processes.push_back(helper.process);
    if (!processes.empty()) ProcessEnder::end(processes, *manager.inspector, helperGrace);

    if (files::statOf(folder)) {
        try {
            trash(fs::path(folder));
        } catch (const std::exception& error) {
            setState(id, earlier);
            throw RemovalError::trashFailed(id, error.what());
        }
    }

    unregister(id);
    return Result::removed;
}

void ProfileRemoval::setState(const ProfileID& id, ProfileState state) const {
    ConfigStore(manager.paths).update([&](ZumbrelConfig& config) {
        for (Profile& profile : config.profiles) {
            if (profile.id == id) {
                profile.state = state;
                return;
            }
        }
    });
}

void ProfileRemoval::unregister(const ProfileID& id) const {
    ConfigStore(manager.paths).update([&](ZumbrelConfig& config) { config.forget(id); });
    try {
        StateStore(manager.paths).snapshots().update([&](auto& snapshots) { snapshots.erase(id); });
    } catch (const std::exception&) {
        // The profile is already gone from the configuration; a stale snapshot names nothing.
    }
}

fs::path ProfileRemoval::userTrashFolder(const RealUser& user, const std::map<std::string, std::string>& environment) {
    return baseFolder(environment, "XDG_DATA_HOME", user.home / ".local" / "share") / "Trash";
}

ProfileRemoval::MoveToTrash ProfileRemoval::userTrash(const RealUser& user, Clock now) {
    std::map<std::string, std::string> environment;
    if (const char* value = std::getenv("XDG_DATA_HOME")) environment.emplace("XDG_DATA_HOME", value);
    const fs::path folder = userTrashFolder(user, environment);
    if (!now) now = systemNow;
    return [folder, now](const fs::path& item) { Trash::move(item, folder, now()); };
}

}  // namespace zumbrel
