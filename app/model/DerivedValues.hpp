#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <vector>

#include "app/model/KeyBilling.hpp"
#include "core/model/Identity.hpp"
#include "core/model/Profile.hpp"
#include "core/model/ProfileID.hpp"
#include "core/model/Provider.hpp"
#include "core/model/Usage.hpp"
#include "core/platform/RealUser.hpp"
#include "core/scoring/Scorer.hpp"
#include "core/store/ZumbrelConfig.hpp"
#include "core/support/Time.hpp"

// What the windows show about the accounts, derived afresh from the model's raw state on every
// read: plain functions of plain values, so they are tested without the model.
namespace zumbrel::derived {

using Snapshots = std::map<ProfileID, UsageSnapshot>;
using DefaultLogins = std::map<Provider, Identity>;

// The visible accounts (every state) ranked by the settings' floor and stale age at `now`, in
// configuration order as candidates, each with its snapshot when it has one.
Scorer::Ranking ranking(const ZumbrelConfig& config, const Snapshots& snapshots, Time now);

// The profiles that are not hidden, in configuration order, whatever their state.
std::vector<Profile> visibleProfiles(const ZumbrelConfig& config);

// The accounts list's order: the ranked accounts best first, then the excluded ones by id.
std::vector<Profile> orderedProfiles(const ZumbrelConfig& config, const Snapshots& snapshots, Time now);

// The account whose card is open: `selected`, else the pinned profile, when it is in the order;
// otherwise the first account in order. None only when there is no visible account.
std::optional<Profile> cardProfile(const ZumbrelConfig& config, const Snapshots& snapshots, Time now,
                                   const std::optional<ProfileID>& selected);

// The newest successful measurement among the snapshots (hidden accounts' too); none without any.
std::optional<Time> latestFetch(const Snapshots& snapshots);

// Whether any snapshot (hidden accounts' too) was fetched later than `seenThrough`.
bool hasUnseenData(const Snapshots& snapshots, const std::optional<Time>& seenThrough);

// The account the profile's folder is signed in as now, when it is not the recorded one.
std::optional<Account> drift(const Profile& profile, const Snapshots& snapshots);

// The account's status at `now` under the settings' stale age; none without a snapshot.
std::optional<UsageStatus> status(const ProfileID& id, const ZumbrelConfig& config, const Snapshots& snapshots,
                                  Time now);

// The settings file Claude reads for the profile: under the real user's home for the default
// setup (as is, whatever HOME says), else in the profile's folder with its links resolved.
std::filesystem::path claudeSettings(const Profile& profile, const RealUser& user);

// At most one warning per tool: its first visible account, in configuration order, billing a key.
std::vector<KeyBilling> keyBilling(const ZumbrelConfig& config, const Snapshots& snapshots, Time now,
                                   const RealUser& user);

// A tool's default login that no profile tracks yet.
struct UntrackedLogin {
    Provider provider = Provider::claude;
    Account account;
    bool operator==(const UntrackedLogin&) const = default;
};

// The untracked default logins, by the tool's raw value (antigravity, claude, codex).
std::vector<UntrackedLogin> untrackedDefaultLogins(const DefaultLogins& defaultLogins, const ZumbrelConfig& config,
                                                   const Snapshots& snapshots);

// The accounts a tool's fallback may name: its active, visible profiles in configuration order.
std::vector<Profile> choosableProfiles(const ZumbrelConfig& config, Provider provider);

}  // namespace zumbrel::derived
