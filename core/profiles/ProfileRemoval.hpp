#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <stop_token>
#include <string>

#include "core/model/Profile.hpp"
#include "core/model/ProfileID.hpp"
#include "core/platform/RealUser.hpp"
#include "core/profiles/LoginFlow.hpp"
#include "core/profiles/ProfileManager.hpp"
#include "core/support/Time.hpp"

namespace zumbrel {

// Removes one profile for good: signs the tool out of the account, ends the processes still
// running programs from the profile's folder (ProfileHelpers), moves the folder to the user's
// Trash and takes the profile out of the configuration and the usage snapshots. A profile on the
// tool's default setup (an adopted one) is only taken off the list: its login and files belong to
// the tool and are left alone.
//
// The whole removal holds the shared uninstall lock and the profile's account lock, so it never
// overlaps an uninstall, a login, an onboarding step or another removal of the account in any
// process. While it runs the profile is in state `removing`; a failed sign-out or move to the
// Trash puts the earlier state back.
//
// Errors: OperationLock::Busy and Cancelled, ProfileError::unknownProfile, RemovalError, whatever
// `hasActiveSession` throws, and the stores' errors. A plain value; usable from any thread.
// `remove` blocks while it waits for the locks, the sign-out and the helpers' end.
class ProfileRemoval {
public:
    enum class Result {
        // The profile's folder was handled and the profile is gone from the configuration.
        removed,
        // A profile on the tool's default setup was only taken off the list.
        unregistered,
    };

    // Whether a session launched on the profile still runs. Throws when that cannot be told (an
    // unreadable launch log): a removal must not take an unreadable log for "no session". The app
    // and the helper pass LiveSessionCheck::of, over the home's launch log.
    using SessionCheck = std::function<bool(const ProfileID&)>;
    // Moves the item at the path to the user's Trash; throws a describable error when it cannot.
    using MoveToTrash = std::function<void(const std::filesystem::path&)>;

    // How long the helpers get between SIGTERM and SIGKILL.
    static constexpr std::chrono::seconds helperGrace{3};

    ProfileManager manager;
    LoginFlow login;
    SessionCheck hasActiveSession;
    MoveToTrash trash;

    // Without `trash`, the user's freedesktop Trash (`userTrash` of the manager's real user).
    ProfileRemoval(ProfileManager manager, LoginFlow login, SessionCheck hasActiveSession, MoveToTrash trash = {});

    // Removes the profile with the id; the first failure ends it and the locks are released
    // whatever the outcome. `stop` ends the wait for the locks (OperationLock::Cancelled).
    Result remove(const ProfileID& id, std::stop_token stop = {}) const;

    // <data>/Trash, where <data> is $XDG_DATA_HOME when that is an absolute path, else
    // <user's home>/.local/share.
    static std::filesystem::path userTrashFolder(const RealUser& user,
                                                 const std::map<std::string, std::string>& environment);
    // Moves an item into the freedesktop Trash (Trash::move) of the user, the folder chosen with
    // this process's XDG_DATA_HOME when the function is made; the entry is dated by `now`. The
    // Trash never copies: an item on another file system than the Trash fails with a
    // FileSystemError, and the profile is then kept.
    static MoveToTrash userTrash(const RealUser& user, Clock now = systemNow);

private:
    // Sets the state of the first profile with the id; nothing changes when there is none.
    void setState(const ProfileID& id, ProfileState state) const;
    // Takes the profile and every reference to it out of the configuration, then its usage
    // snapshot (a failure of the latter is ignored).
    void unregister(const ProfileID& id) const;
};

}  // namespace zumbrel
