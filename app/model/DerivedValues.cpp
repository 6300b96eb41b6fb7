/*
 * Turns the configuration, the usage snapshots and a given time into the values shown about
 * accounts: their order, the open card, statuses and warnings. Nothing is kept between calls, so
 * results agree with each other only when the caller passes the same inputs and the same `now`.
 * The list order comes from the scorer's ranking, and the card is picked from that order. Hidden
 * profiles are filtered out before ranking and key warnings, while the fetch times look at each
 * snapshot in the map.
 */
#include "app/model/DerivedValues.hpp"

#include <algorithm>
#include <set>

#include "core/model/ToolFolders.hpp"
#include "core/platform/SymbolicLinks.hpp"
#include "core/profiles/DefaultLoginCheck.hpp"

namespace zumbrel::derived {

namespace {

// The pointer leads into the caller's map, so it is good only while that map stands unchanged;
// null means the account has no snapshot.
const UsageSnapshot* snapshotOf(const ProfileID& id, const Snapshots& snapshots) {
    const auto found = snapshots.find(id);
    return found == snapshots.end() ? nullptr : &found->second;
}

}  // namespace

Scorer::Ranking ranking(const ZumbrelConfig& config, const Snapshots& snapshots, Time now) {
    std::vector<Scorer::Candidate> candidates;
    for (const Profile& profile : visibleProfiles(config)) {
        const UsageSnapshot* snapshot = snapshotOf(profile.id, snapshots);
        // An account without a snapshot still goes in as a candidate, which leaves it to the
        // scorer to rank or exclude it.
        candidates.emplace_back(profile, snapshot ? std::optional(*snapshot) : std::nullopt);
    }
    return Scorer(config.settings, now).rank(candidates);
}

std::vector<Profile> visibleProfiles(const ZumbrelConfig& config) {
    std::vector<Profile> visible;
    std::copy_if(config.profiles.begin(), config.profiles.end(), std::back_inserter(visible),
                 [](const Profile& profile) { return !profile.hidden; });
    return visible;
}

std::vector<Profile> orderedProfiles(const ZumbrelConfig& config, const Snapshots& snapshots, Time now) {
    const Scorer::Ranking ranked = ranking(config, snapshots, now);
    std::vector<ProfileID> ids;
    for (const auto& scored : ranked.ranked) ids.push_back(scored.profileID);
    // Excluded accounts follow the ranked ones, so an account that cannot be ranked still has its
    // place in the list.
    for (const auto& exclusion : ranked.excluded) ids.push_back(exclusion.profileID);

    // A few dozen accounts at most: a linear look-up per id costs less than building an index.
    const std::vector<Profile> visible = visibleProfiles(config);
    std::vector<Profile> ordered;
    for (const ProfileID& id : ids) {
        const auto found = std::find_if(visible.begin(), visible.end(), [&](const Profile& p) { return p.id == id; });
        // An id that matches no visible profile is skipped, so the result holds only profiles from
        // the configuration.
        if (found != visible.end()) ordered.push_back(*found);
    }
    return ordered;
}

std::optional<Profile> cardProfile(const ZumbrelConfig& config, const Snapshots& snapshots, Time now,
                                   const std::optional<ProfileID>& selected) {
    const std::vector<Profile> ordered = orderedProfiles(config, snapshots, now);
    if (ordered.empty()) return std::nullopt;
    std::optional<ProfileID> target = selected;
    // The pinned profile is asked for only when nothing is selected. With order A, B, pinned B and
    // a selected account that is now hidden, the card is A, not B.
    if (!target) {
        if (const auto pinned = config.pinned()) target = pinned->id;
    }
    if (target) {
        const auto found = std::find_if(ordered.begin(), ordered.end(), [&](const Profile& p) { return p.id == *target; });
        if (found != ordered.end()) return *found;
    }
    return ordered.front();
}

std::optional<Time> latestFetch(const Snapshots& snapshots) {
    std::optional<Time> latest;
    for (const auto& [id, snapshot] : snapshots)
        if (!latest || snapshot.fetchedAt > *latest) latest = snapshot.fetchedAt;
    return latest;
}

bool hasUnseenData(const Snapshots& snapshots, const std::optional<Time>& seenThrough) {
    const std::optional<Time> latest = latestFetch(snapshots);
    if (!latest) return false;
    // Strictly later: data fetched exactly at `seenThrough` counts as seen. Without a
    // `seenThrough`, one snapshot is enough to be unseen.
    return !seenThrough || *latest > *seenThrough;
}

std::optional<Account> drift(const Profile& profile, const Snapshots& snapshots) {
    return profile.drift(snapshotOf(profile.id, snapshots));
}

std::optional<UsageStatus> status(const ProfileID& id, const ZumbrelConfig& config, const Snapshots& snapshots,
                                  Time now) {
    const UsageSnapshot* snapshot = snapshotOf(id, snapshots);
    if (!snapshot) return std::nullopt;
    // The scorer's own stale age, so a status never disagrees with the ranking beside it.
    return snapshot->status(now, Scorer(config.settings, now).staleAfter());
}

std::filesystem::path claudeSettings(const Profile& profile, const RealUser& user) {
    if (const std::string* folder = profile.home.path())
        return resolvedPath(std::filesystem::path(*folder) / "settings.json", ParentSteps::asWritten);
    // The default folder's name is dereferenced unchecked, so Claude must have one.
    return user.home / *provider::defaultFolderName(Provider::claude) / "settings.json";
}

std::vector<KeyBilling> keyBilling(const ZumbrelConfig& config, const Snapshots& snapshots, Time now,
                                   const RealUser& user) {
    std::set<Provider> reported;
    std::vector<KeyBilling> result;
    for (const Profile& profile : visibleProfiles(config)) {
        const auto state = status(profile.id, config, snapshots, now);
        const auto* key = state ? std::get_if<UsageStatus::ApiKey>(&state->value) : nullptr;
        // The key test comes before the insert, so an account without a key does not use up its
        // tool's one warning. With Claude accounts A (no key), B and C (both keys), B is reported
        // and C is dropped because its insert fails.
        if (!key || !reported.insert(profile.provider).second) continue;
        std::optional<std::filesystem::path> settings;
        // Only a Claude warning carries a settings path; for other tools it stays empty.
        if (profile.provider == Provider::claude) settings = claudeSettings(profile, user);
        result.push_back(KeyBilling{profile.provider, profile.id, key->source, std::move(settings)});
    }
    return result;
}

std::vector<UntrackedLogin> untrackedDefaultLogins(const DefaultLogins& defaultLogins, const ZumbrelConfig& config,
                                                   const Snapshots& snapshots) {
    std::vector<UntrackedLogin> logins;
    for (auto& [provider, account] : DefaultLoginCheck::untracked(defaultLogins, config.profiles, snapshots))
        logins.push_back(UntrackedLogin{provider, std::move(account)});
    // The check gives them in the tools' own order; the lists show them by name.
    std::sort(logins.begin(), logins.end(), [](const UntrackedLogin& a, const UntrackedLogin& b) {
        return provider::rawValue(a.provider) < provider::rawValue(b.provider);
    });
    return logins;
}

std::vector<Profile> choosableProfiles(const ZumbrelConfig& config, Provider provider) {
    std::vector<Profile> choosable;
    // Copying in one pass keeps the configuration's order; a profile must pass all three tests, so
    // a visible but inactive one is left out.
    std::copy_if(config.profiles.begin(), config.profiles.end(), std::back_inserter(choosable),
                 [&](const Profile& p) { return p.provider == provider && p.state == ProfileState::active && !p.hidden; });
    return choosable;
}

}  // namespace zumbrel::derived
