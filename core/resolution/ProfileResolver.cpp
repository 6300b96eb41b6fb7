/*
 * Turns a tool, a session's folders and an optional account name into one account, or throws. The
 * rules of the applying projects are gathered once; an explicit name then goes through its own
 * checks, and otherwise a mapping is tried before the scorer ranks the allowed accounts. A mapping
 * that can't be used adds a warning and falls through to the scorer, while an explicit name that
 * can't be used throws. `force` passes over the project rules, but on no path over a drifted
 * sign-in.
 */
#include "core/resolution/ProfileResolver.hpp"

#include <algorithm>

#include "core/store/IdentityLedger.hpp"
#include "core/scoring/Scorer.hpp"
#include "core/support/TerminalText.hpp"

namespace zumbrel {

using Resolution = ProfileResolver::Resolution;
using Source = Resolution::Source;

const std::string* Source::projectPath() const {
    const auto* project = std::get_if<Project>(&value);
    return project ? &project->path : nullptr;
}

std::optional<Project> ProfileResolver::project(std::string_view containing) const {
    return ProjectRules::projectContaining(config, containing, user);
}

std::vector<Project> ProfileResolver::projects(const LaunchFolders& folders) const {
    return ProjectRules::projects(config, folders, user);
}

RuleSet ProfileResolver::rules(Provider provider, const LaunchFolders& folders) const {
    return ProjectRules::rules(config, provider, folders, user);
}

ProjectRules::AllowedProfiles ProfileResolver::allowedProfiles(Provider provider, const LaunchFolders& folders,
                                                               bool force) const {
    return ProjectRules::allowedProfiles(config, provider, rules(provider, folders), force);
}

std::optional<UsageSnapshot> ProfileResolver::snapshotOf(const ProfileID& id) const {
    if (auto it = snapshots.find(id); it != snapshots.end()) return it->second;
    return std::nullopt;
}

// Where a project lists accounts by name, the account the profile is now signed into when that
// is no longer the account it was created for. Elsewhere nothing is checked and the identity
// records are not looked at.
std::optional<Account> ProfileResolver::driftCheck(const Profile& profile, const RuleSet& rules,
                                                   const IdentityState& identities) const {
    if (!rules.limitsAccounts()) return std::nullopt;
    const auto* records = identities.records();
    // Fails instead of assuming no drift: without the records, a listed name could stand for a
    // profile signed into some other account.
    if (!records) throw ResolutionError::identityUnreadable(std::get<IdentityState::Unreadable>(identities.value).text);
    return IdentityLedger::drift(profile, *records, snapshotOf(profile.id));
}

Resolution ProfileResolver::resolveExplicit(Provider provider, const std::string& name, bool force,
                                            const RuleSet& rules, const IdentityState& identities) const {
    const ProfileID id(name);
    const auto profile = config.profile(id);
    if (!profile) throw ResolutionError::unknownProfile(name);
    if (profile->provider != provider) throw ResolutionError::wrongTool(id, provider);
    if (profile->state != ProfileState::active) throw ResolutionError::notReady(id, profile->state);
    // Worked out before the blockers are judged, so that the refusal can say whether `--force`
    // would help. With a drift it would not, because the check after it throws even with `force`.
    const auto drift = driftCheck(*profile, rules, identities);
    auto blockers = rules.blockers(id);
    if (!blockers.empty() && !force) throw ResolutionError::notAllowed(id, provider, std::move(blockers), !drift);
    if (drift) throw ResolutionError::drifted(id, *drift, rules.restrictedIn());

    Resolution resolution{*profile, Source::flag()};
    // Blockers left at this point were passed over by `force`. The flag is read before the next
    // line moves the list away.
    resolution.forced = !blockers.empty();
    resolution.overridden = std::move(blockers);
    return resolution;
}

Resolution ProfileResolver::resolve(Provider provider, const LaunchFolders& folders,
                                    const std::optional<std::string>& explicitName, bool force,
                                    const IdentityState& identities) const {
    const RuleSet rules = this->rules(provider, folders);
    if (explicitName) return resolveExplicit(provider, *explicitName, force, rules, identities);

    // Only the effective folder picks the mapping, while `rules` was built from all of `folders`.
    // The origin's project can therefore limit the choice without supplying it.
    const auto here = project(folders.effective);
    const Source source = here ? Source::project(here->path) : Source::fallback();

    if (!force) {
        // Checked before any mapping or scoring, so a tool that is off fails as such and not as a
        // lack of usable accounts.
        if (auto off = rules.offIn(); !off.empty()) throw ResolutionError::toolOff(provider, std::move(off));
    }

    // The mapping: inside a project only the project's own entry counts (none means auto); the
    // settings' fallback applies only where no project contains the folder.
    std::vector<std::string> warnings;
    const auto mapping = here ? here->mappingFor(provider) : config.settings.fallbackFor(provider);
    // A mapping that names no profile skips this block and goes to auto without a warning.
    if (const ProfileID* mapped = mapping ? mapping->profile() : nullptr) {
        const auto profile = config.profile(*mapped);
        const bool allowed = rules.allows(*mapped);
        // A hidden account is refused as a mapping even with `force`, although `resolveExplicit`
        // accepts one, since it doesn't look at `hidden`.
        if (profile && profile->provider == provider && profile->state == ProfileState::active && !profile->hidden &&
            (force || allowed)) {
            // A drifted account drops out to the warning below. The loop over the candidates makes
            // the same check, so auto can't bring it back.
            if (!driftCheck(*profile, rules, identities)) {
                Resolution resolution{*profile, source};
                resolution.overridden = rules.blockers(*mapped);
                resolution.forced = !resolution.overridden.empty();
                return resolution;
            }
        }
        const std::string id = TerminalText::clean(mapped->rawValue);
        // The first wording is for an account that still exists but that the rules leave out. A
        // removed one has no `profile` and gets the second, even in a restricted place.
        if (rules.isRestricted() && profile && !allowed)
            warnings.push_back(id + " isn't allowed here; using auto among the allowed accounts.");
        else
            warnings.push_back(id + " is no longer available (removed, hidden or not logged in); using auto.");
    }

    // Auto: the best allowed account by the scorer. Where accounts are listed by name, an account
    // signed into another account is left out even with `force`.
    std::vector<Scorer::Exclusion> drifted;
    std::vector<Scorer::Candidate> candidates;
    for (const auto& profile : ProjectRules::allowedProfiles(config, provider, rules, force).allowed) {
        if (auto drift = driftCheck(profile, rules, identities)) {
            drifted.push_back({profile.id, "signed into " + drift->email + ", not its own account"});
            continue;
        }
        candidates.emplace_back(profile, snapshotOf(profile.id));
    }

    Scorer::Ranking ranking = Scorer(config.settings, now).rank(candidates);

    if (ranking.ranked.empty()) {
        // Accounts dropped here for a drift and those the scorer excluded become one list in id
        // order, so the user sees a reason for both kinds.
        std::vector<Scorer::Exclusion> excluded = std::move(drifted);
        excluded.insert(excluded.end(), ranking.excluded.begin(), ranking.excluded.end());
        std::stable_sort(excluded.begin(), excluded.end(), [](const auto& a, const auto& b) {
            return a.profileID.rawValue < b.profileID.rawValue;
        });
        // Reasons carry what the tools reported (window labels, error texts, e-mails).
        for (auto& exclusion : excluded) exclusion.reason = TerminalText::clean(exclusion.reason);
        // With `force` the rules held no account back, so the error doesn't blame the projects.
        if (force || !rules.isRestricted()) throw Scorer::NoEligibleProfile(provider, std::move(excluded));
        throw ResolutionError::noAllowedProfile(provider, rules.restrictedIn(), std::move(excluded));
    }

    const Scorer::Scored& best = ranking.ranked.front();
    const auto profile = config.profile(best.profileID);
    if (!profile) throw ResolutionError::unknownProfile(best.profileID.rawValue);
    // The ranking puts accounts above the floor first, so a front entry in a lower tier means that
    // no candidate is above it. The account is still used, with a warning.
    if (best.tier != Scorer::Scored::Tier::aboveFloor) {
        const std::string tool(provider::displayName(provider));
        warnings.push_back(rules.isRestricted() && !force ? "Every allowed " + tool + " profile is low or stale."
                                                          : "Every " + tool + " profile is low or stale.");
    }

    Resolution resolution{*profile, source, true, TerminalText::clean(best.reason), std::move(warnings)};
    // Without `force` the candidates came from the allowed list, so there is nothing to record as
    // overridden.
    if (force) resolution.overridden = rules.blockers(profile->id);
    resolution.forced = !resolution.overridden.empty();
    return resolution;
}

Resolution ProfileResolver::resolve(Provider provider, const std::string& directory,
                                    const std::optional<std::string>& explicitName) const {
    // The identity state is loaded but empty, so a place that lists accounts doesn't fail as
    // unreadable.
    return resolve(provider, LaunchFolders{directory, std::nullopt}, explicitName, false, IdentityState::loaded());
}

}  // namespace zumbrel
