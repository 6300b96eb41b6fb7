#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/model/Profile.hpp"
#include "core/model/ProfileID.hpp"
#include "core/model/Provider.hpp"
#include "core/process/ProcessFingerprint.hpp"
#include "core/process/ProcessInspecting.hpp"
#include "core/store/JSONDocument.hpp"
#include "core/store/ZumbrelPaths.hpp"
#include "core/support/Time.hpp"

namespace zumbrel {

// Makes and changes the profile entries of config.json: creates a pending profile with its own
// folder before the tool's login runs, adopts Antigravity's default login, activates, discards,
// hides, pins, unpins and renames profiles, and records which process runs a login for a profile
// (the "logins" state document).
//
// Every change goes through ConfigStore::update, so it is applied to the value read under the
// configuration's lock and validated; nothing is written when it fails. `adopt`, `setHidden` and
// `rename` hold the shared uninstall lock (one try) for their whole run; the other operations take
// no operation lock, as their callers hold the account's locks.
//
// Errors: ProfileError, OperationLock::Busy, Slug::Error, and the stores' StoreError and
// ZumbrelConfig::Error passed on unchanged.
//
// A plain value without mutable state; usable from any thread.
struct ProfileManager {
    // The process that runs (or last ran) a login, per profile.
    using Logins = std::map<ProfileID, ProcessFingerprint>;

    // The content of a new Codex profile's config.toml: Codex then keeps the account's credentials
    // in files in the profile's folder.
    static constexpr std::string_view codexConfig = "cli_auth_credentials_store = \"file\"\n";

    ZumbrelPaths paths;
    // Tells whether a recorded login process still runs.
    std::shared_ptr<const ProcessInspecting> inspector;
    // Gives every new profile its creation time; may be called from any thread.
    Clock now;

    ProfileManager(ZumbrelPaths paths, std::shared_ptr<const ProcessInspecting> inspector, Clock now = systemNow);

    // <home>/profiles/<provider raw value>/<slug>/ (with the trailing "/"); no check.
    std::filesystem::path homeDirectory(Provider provider, std::string_view slug) const;

    // A new pending profile with an empty folder of its own (Codex: holding only config.toml).
    // Refuses Antigravity (singleProfileOnly), a symbolic link at profiles/, profiles/<provider>/
    // or the folder itself (linkedProfilesFolder), a folder that has entries (folderInUse), then
    // a bad slug (Slug::Error). The entry is written first; when the folder or its config.toml
    // cannot be made, the entry is taken out again and that failure is thrown.
    Profile createPending(Provider provider, std::string name, std::string_view slug) const;
    // Antigravity's default login as an active profile (no folder, no login). Refuses other tools
    // (adoptOnlyAntigravity) and a second adoption (alreadyAdopted).
    Profile adopt(Provider provider, std::string name, std::string_view slug) const;
    // Sets the profile's state to active; unknownProfile when it is not there.
    void activate(const ProfileID& id) const;
    // Removes a pending profile, its app-owned folder (deleted outright) and its logins entry.
    // Nothing happens for an unknown id; notPending for a profile in another state; loginInProgress
    // while its recorded login process still runs.
    void discardPending(const ProfileID& id) const;
    // Sets (or, with none, removes) the id's entry of the logins document.
    void recordLogin(const ProfileID& id, const std::optional<ProcessFingerprint>& fingerprint) const;
    // Hides or shows a profile; hiding the pinned profile also unpins it.
    void setHidden(const ProfileID& id, bool hidden) const;
    // Pins a profile that exists and is not hidden (hiddenProfile otherwise).
    void pin(const ProfileID& id) const;
    // Clears the pin.
    void unpin() const;
    // Sets the display name, trimmed of spaces and tabs at both ends (line breaks are kept); an
    // empty result fails with Slug::Error of the name as given.
    void rename(const ProfileID& id, std::string_view name) const;

    // The logins document: <home>/state/logins.json, an empty map when missing.
    JSONDocument<Logins> logins() const;

private:
    // Applies `change` to the first profile with the id in one configuration update
    // (unknownProfile when there is none).
    void edit(const ProfileID& id, const std::function<void(Profile&)>& change) const;
};

}  // namespace zumbrel
