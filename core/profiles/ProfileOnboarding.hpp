#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/model/Identity.hpp"
#include "core/model/Profile.hpp"
#include "core/model/ProfileID.hpp"
#include "core/profiles/LoginFlow.hpp"
#include "core/profiles/ProfileManager.hpp"

namespace zumbrel {

// Finishes or gives up a profile after the tool's own login ran in its folder:
// - `accountProblem`: whether the account that signed in may be used for the profile (a new
//   profile must not hold an account another profile of the tool already holds; an existing
//   profile signing in again must not switch to another account);
// - `activate`: links the profile's conversations into the session hub and the user's tool setup
//   into its folder, seeds Claude's onboarding keys, marks it active and records its account;
// - `abandon`: signs the tool out of the folder when credentials may have been written there, then
//   discards the pending profile;
// - `cleanupStalePending`: abandons the pending profiles left behind (the app runs it at start-up
//   for those older than one day).
//
// The caller that adds an account holds the profile's operation locks while it works on it:
// `activate` takes none, and `abandon` is told with `holding` when the caller holds them.
//
// A plain value; all state lives in config.json, the state documents and the profile folders, and
// each operation reads again what it needs. Usable from any thread; the calls block while they
// wait for locks and tools.
class ProfileOnboarding {
public:
    // The age in seconds after which the app clears a pending profile at start-up.
    static constexpr double staleAfter = 86'400;

    ProfileManager manager;
    LoginFlow login;

    ProfileOnboarding(ProfileManager manager, LoginFlow login);

    // Links the profile into the session hub (SessionHub::link) and the shared setup
    // (SharedSetup::link), seeds Claude's onboarding keys (every failure of that step is dropped),
    // sets the profile active (ProfileError::unknownProfile when it is gone) and, when the
    // identity has an e-mail, records the account on the profile unless one is recorded already.
    // Errors of the links, the activation and the configuration reach the caller; nothing done
    // before a failure is undone, and calling it again repeats every step.
    void activate(const Profile& profile, const std::optional<Identity>& identity) const;

    // The sentence that refuses the signed-in account, or none when it is acceptable. An identity
    // without an e-mail is always acceptable. `adding` is true for a new profile: the account must
    // not be one another profile of the same tool holds (asking the tool for that profile's
    // workspace when only the e-mail tells them apart); false when an existing profile signs in
    // again: the account must match the one it recorded. Throws only when config.json cannot be
    // read while adding; `stop` ends the wait for another profile's account lock and the tool
    // asked about that profile's workspace.
    std::optional<std::string> accountProblem(const Profile& profile, const std::optional<Identity>& identity,
                                              bool adding, std::stop_token stop = {}) const;

    // Gives a pending profile up: unless `holding`, takes the shared uninstall lock and the
    // profile's account lock; does nothing when the profile is gone or was replaced; refuses a
    // profile that is not pending (ProfileError::notPending) or whose login still runs
    // (loginInProgress); when `credentialsMayExist` and the folder is Zumbrel's own, signs the tool
    // out there (logoutFailed keeps the profile); then ProfileManager::discardPending.
    void abandon(const Profile& profile, bool credentialsMayExist, bool holding, std::stop_token stop = {}) const;

    // Abandons, one at a time with its own locks and credentials possibly present, each pending
    // profile created more than `seconds` ago (by the manager's clock); gives those removed, in
    // configuration order. A profile that fails stays pending for a later run. Never throws.
    std::vector<ProfileID> cleanupStalePending(double seconds) const;

private:
    // The account `candidate` (a profile recorded with an e-mail only) is signed in as now, with
    // its workspace, asked of its tool under its account lock and recorded; none when that cannot
    // be told. Throws the lock's and the configuration read's errors.
    std::optional<Account> workspace(const Profile& candidate, std::stop_token stop) const;
};

}  // namespace zumbrel
