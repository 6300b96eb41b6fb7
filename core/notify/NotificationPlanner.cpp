/*
 * Turns usage snapshots into notices about nearly full windows, weekly capacity soon to lapse and
 * accounts usable again, and keeps the ledger that stops a notice from being repeated. plan()
 * walks the eligible profiles, collects notices and drops those whose key is in the ledger's
 * `sent`. The ledger's `below` carries the low accounts from one plan to the next, which is how a
 * recovery is noticed. Both advance only when the plan is passed to record(), and withdraw() with
 * the same time undoes it for notices that were not delivered.
 */
#include "core/notify/NotificationPlanner.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "core/model/Provider.hpp"
#include "core/resolution/ProfileResolver.hpp"
#include "core/store/StateStore.hpp"
#include "core/store/ZumbrelConfig.hpp"
#include "core/support/TerminalText.hpp"

namespace zumbrel {

namespace {

// A fraction as a whole percentage, halves away from zero: 0.125 gives "13%". Printed from the
// floating-point value so that no figure, however large, can overflow an integer.
std::string percent(double fraction) {
    // The largest double has 309 digits before the point, so 512 bytes hold any result. Adding 0.0
    // turns a negative zero into zero: -0.001 rounds to -0 and would otherwise print as "-0%".
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%.0f%%", std::round(fraction * 100) + 0.0);
    return buffer;
}

// The time until `at` in the scorer's short span text; a time already past counts as none left.
std::string timeUntil(Time at, Time now) {
    // The span text takes hours, so 5400 seconds are passed as 1.5.
    return Scorer::spanText(std::max(0.0, durationSeconds(at - now)) / 3600);
}

// How a window is named in a sentence. A model window's label comes from the tool and is shown
// cleaned of control characters.
std::string phrase(const LimitWindow& window) {
    switch (window.kind) {
    case LimitWindow::Kind::shortWindow: return "this session";
    case LimitWindow::Kind::longWindow: return "the week";
    case LimitWindow::Kind::model: return TerminalText::clean(window.label);
    }
    // Catches a kind that no case above names, so that the function still returns a text.
    return TerminalText::clean(window.label);
}

// A profile id as shown in a title or body: ids are read from config.json and may hold anything.
std::string shown(const ProfileID& id) {
    return TerminalText::clean(id.rawValue);
}

// The pointer refers into the map and is good only while that entry stays; null means the account
// has no snapshot.
const UsageSnapshot* snapshotOf(const std::map<ProfileID, UsageSnapshot>& snapshots, const ProfileID& id) {
    const auto it = snapshots.find(id);
    return it == snapshots.end() ? nullptr : &it->second;
}

// Turns the pointer lookup into the optional that the drift check and the scorer's candidates
// take; null becomes an empty optional.
std::optional<UsageSnapshot> copyOf(const UsageSnapshot* snapshot) {
    if (!snapshot) return std::nullopt;
    return *snapshot;
}

// Applied to the accounts notices are about and to the alternatives offered, so a hidden account
// appears in neither role.
bool isEligible(const Profile& profile) {
    return profile.state == ProfileState::active && !profile.hidden;
}

}  // namespace

// ---- PlannedNotification -----------------------------------------------------------------------

std::string PlannedNotification::key() const {
    // For example "expiring|work|w1|1700000000". The period makes the window's next occurrence a
    // new key, while changed figures within one period keep the old one. The id goes in uncleaned,
    // so two ids that merely look alike on screen stay apart.
    return std::string(json::enumName(kind)) + "|" + profileID.rawValue + "|" + window + "|" + period;
}

// nearLimit() sets session and folder together, but an alternative only when one was found, so all
// three are tested.
bool PlannedNotification::isActionable() const {
    return kind == Kind::nearLimit && alternative && session && folder;
}

// ---- NotifiedLedger ----------------------------------------------------------------------------

NotifiedLedger::NotifiedLedger(const ZumbrelPaths& paths)
    : document_(StateStore(paths).document<State>("notified", [] { return State{}; })) {}

NotifiedLedger::State NotifiedLedger::read() const {
    return document_.read();
}

void NotifiedLedger::record(const NotificationPlan& plan, Time at) const {
    document_.update([&](State& state) {
        // Replaced rather than merged: plan() started from the ledger's set and has already
        // carried over the accounts it had no figures for.
        state.below = plan.below;
        // A key already present gets the new date, which restarts its eight days and puts it out
        // of reach of a withdraw() for the earlier time.
        for (const auto& notification : plan.notifications) state.sent.insert_or_assign(notification.key(), at);
        // Keys dated after `at` (a clock set back) stay until `at` passes them by eight days.
        std::erase_if(state.sent, [&](const auto& entry) { return at - entry.second >= keepFor; });
    });
}

void NotifiedLedger::withdraw(const std::vector<PlannedNotification>& notifications, Time at) const {
    // With nothing to take back, the document is neither locked nor updated.
    if (notifications.empty()) return;
    document_.update([&](State& state) {
        for (const auto& notification : notifications) {
            const auto it = state.sent.find(notification.key());
            // The dates are compared exactly, so the caller has to pass the very time it gave to
            // record().
            if (it == state.sent.end() || it->second != at) continue;
            state.sent.erase(it);
            // A reset is planned for an account that left `below`: only back there is it planned again.
            if (notification.kind == PlannedNotification::Kind::reset) state.below.insert(notification.profileID);
        }
    });
}

void to_json(Json& j, const NotifiedLedger::State& v) {
    j = Json::object();
    json::put(j, "sent", v.sent);
    json::put(j, "below", v.below);
}

// Both members are read as required, so neither is silently taken as empty when it is absent.
void from_json(const Json& j, NotifiedLedger::State& v) {
    v.sent = json::required<std::map<std::string, Time>>(j, "sent");
    v.below = json::required<std::set<ProfileID>>(j, "below");
}

// ---- Planning ----------------------------------------------------------------------------------

NotificationPlanner::NotificationPlanner(Settings settings_, Time now_, const TimeZone* calendar_,
                                         RealUser user_)
    : settings(std::move(settings_)), now(now_), calendar(calendar_), user(std::move(user_)) {}

std::string NotificationPlanner::period(const LimitWindow& window) const {
    // Cutting the fraction keeps the key steady when a reported reset time wavers within one
    // second: 1700000000.2 and 1700000000.9 both give "1700000000". A time in another second
    // counts as another occurrence.
    if (window.resetsAt) {
        // Whole seconds, the fraction cut off.
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(window.resetsAt->time_since_epoch());
        return std::to_string(seconds.count());
    }
    // A window without a reset time is told apart by the day of planning, so the same notice about
    // it can come once a day. Without a calendar the UTC day counts.
    const auto local = calendar ? calendar->toLocal(now)
                                : date::local_time<Duration>(now.time_since_epoch());
    const date::year_month_day day{std::chrono::floor<date::days>(local)};
    // Month and day are not padded: 5 March 2024 gives "day:2024-3-5". The text is part of the
    // stored keys, so another format would make notices already sent look new.
    return "day:" + std::to_string(int(day.year())) + "-" + std::to_string(unsigned(day.month())) + "-" +
           std::to_string(unsigned(day.day()));
}

NotificationPlan NotificationPlanner::plan(const std::vector<Profile>& profiles,
                                           const std::map<ProfileID, UsageSnapshot>& snapshots,
                                           const std::map<ProfileID, ActiveSession>& activeSessions,
                                           const std::vector<Project>& projects,
                                           const std::map<ProfileID, IdentityRecord>& identities,
                                           const NotifiedLedger::State& ledger) const {
    const auto& switches = settings.notifications;
    std::vector<Profile> eligible;
    std::copy_if(profiles.begin(), profiles.end(), std::back_inserter(eligible), isEligible);

    // Notices are gathered in `planned` first and checked against the ledger at the end, so that
    // `below` is brought up to date whether or not a notice is dropped.
    NotificationPlan result;
    result.below = ledger.below;
    std::vector<PlannedNotification> planned;

    for (const auto& profile : eligible) {
        const UsageSnapshot* snapshot = snapshotOf(snapshots, profile.id);
        // Without fresh figures nothing is known, so the account's place in `below` stays as it was.
        if (!snapshot || !snapshot->outcome.isOk() || snapshot->windows.empty()) continue;
        const auto& windows = snapshot->windows;

        if (switches.nearLimitEnabled) {
            if (const auto session = activeSessions.find(profile.id); session != activeSessions.end()) {
                // At most one near-limit notice per account: the fullest window at or above the
                // threshold, the first one on a tie. With a threshold of 0.8 and windows at 0.85,
                // 0.95 and 0.95, the second is chosen.
                const LimitWindow* fullest = nullptr;
                for (const auto& window : windows) {
                    if (window.usedFraction < switches.nearLimitThreshold) continue;
                    if (!fullest || window.usedFraction > fullest->usedFraction) fullest = &window;
                }
                if (fullest)
                    planned.push_back(
                        nearLimit(profile, *fullest, session->second, eligible, snapshots, projects, identities));
            }
        }

        if (switches.expiringEnabled) {
            for (const auto& window : windows) {
                // A reset time that has already passed comes from old figures and says nothing
                // about capacity still to be used.
                if (window.kind != LimitWindow::Kind::longWindow || !window.resetsAt || *window.resetsAt <= now)
                    continue;
                // Both limits are inclusive: with 24 hours set, a reset exactly 86400 seconds away
                // still counts, and so does a remaining share equal to the minimum.
                if (durationSeconds(*window.resetsAt - now) > switches.expiringWithinHours * 3600) continue;
                if (window.remainingFraction() < switches.expiringMinRemaining) continue;
                planned.push_back(expiring(profile, window, *window.resetsAt));
            }
        }

        if (const auto bound = tightest(windows)) {
            // The first test is needed for a floor of 0: a used-up window has 0 remaining, and 0 >
            // 0 would not count it as below. A remaining share equal to the floor is enough to be
            // usable.
            if (bound->usedFraction >= 1 || settings.minRemainingFraction > bound->remainingFraction()) {
                result.below.insert(profile.id);
            } else if (result.below.erase(profile.id) > 0 && switches.resetEnabled) {
                // Only an account that erase() actually removed gets here, so one that was not low
                // before is not announced. The erase stands before the switch so that it happens
                // with reset notices off too; otherwise turning them on later would announce an
                // old recovery.
                planned.push_back(reset(profile, *bound));
            }
        }
    }

    // Accounts that were deleted, hidden or deactivated lose their place. If they return, they
    // must be seen low again before a reset notice can follow.
    std::erase_if(result.below, [&](const ProfileID& id) {
        return std::none_of(eligible.begin(), eligible.end(), [&](const Profile& p) { return p.id == id; });
    });
    for (auto& notification : planned)
        if (!ledger.sent.contains(notification.key())) result.notifications.push_back(std::move(notification));
    return result;
}

PlannedNotification NotificationPlanner::nearLimit(const Profile& profile, const LimitWindow& window,
                                                   const ActiveSession& session, const std::vector<Profile>& eligible,
                                                   const std::map<ProfileID, UsageSnapshot>& snapshots,
                                                   const std::vector<Project>& projects,
                                                   const std::map<ProfileID, IdentityRecord>& identities) const {
    PlannedNotification notification;
    notification.kind = PlannedNotification::Kind::nearLimit;
    notification.profileID = profile.id;
    notification.window = window.id;
    notification.period = period(window);
    notification.title = shown(profile.id) + " is at " + percent(window.usedFraction) + " for " + phrase(window);

    // An alternative is looked for only when the conversation's id and its starting folder are
    // both known; otherwise the notice can at most tell when the window resets.
    if (session.sessionID && session.origin) {
        const LaunchFolders folders = session.folders();
        const auto best = bestAlternative(profile, eligible, snapshots, folders, projects, identities);
        const UsageSnapshot* bestSnapshot = best ? snapshotOf(snapshots, best->profileID) : nullptr;
        // The sentence quotes the alternative's tightest window, so 0.42 remaining there reads as
        // "42% remaining" even if its other windows have more room.
        const auto room = bestSnapshot ? tightest(bestSnapshot->windows) : std::nullopt;
        if (room) {
            notification.body = shown(best->profileID) + " has " + percent(room->remainingFraction()) + " remaining";
            if (room->resetsAt) notification.body += " and resets in " + timeUntil(*room->resetsAt, now);
            notification.body += ".";
        } else {
            const ProfileResolver resolver(ZumbrelConfig(eligible, projects, settings), snapshots, now, user);
            // The resolver serves only the wording here: "allowed" tells the user that a project's
            // rules narrowed the choice, so that other accounts with room may exist.
            const bool restricted = !resolver.rules(profile.provider, folders).restrictedIn().empty();
            notification.body = std::string("No other ") + (restricted ? "allowed " : "") +
                                std::string(provider::displayName(profile.provider)) + " account has room right now.";
        }
        if (best) notification.alternative = best->profileID;
        // Set even when no alternative was found; isActionable() then still says no.
        notification.folder = session.folder;
        notification.session = session.sessionID;
    } else if (window.resetsAt) {
        // A window without a reset time leaves the body empty.
        notification.body = "It resets in " + timeUntil(*window.resetsAt, now) + ".";
    }
    return notification;
}

PlannedNotification NotificationPlanner::expiring(const Profile& profile, const LimitWindow& window,
                                                  Time resetsAt) const {
    PlannedNotification notification;
    notification.kind = PlannedNotification::Kind::expiring;
    notification.profileID = profile.id;
    notification.window = window.id;
    notification.period = period(window);
    notification.title = "Use " + shown(profile.id) + " before it resets";
    notification.body = percent(window.remainingFraction()) + " of " + phrase(window) + " is unused and resets in " +
                        timeUntil(resetsAt, now) + ".";
    return notification;
}

// The key uses the tightest window's current period, so an account that runs low and recovers
// twice within that period is announced once while the key is remembered.
PlannedNotification NotificationPlanner::reset(const Profile& profile, const LimitWindow& window) const {
    PlannedNotification notification;
    notification.kind = PlannedNotification::Kind::reset;
    notification.profileID = profile.id;
    notification.window = window.id;
    notification.period = period(window);
    notification.title = shown(profile.id) + " is back in action";
    notification.body = "It has " + percent(window.remainingFraction()) + " left on " + phrase(window) + ".";
    return notification;
}

// ---- Best alternative --------------------------------------------------------------------------

std::optional<Scorer::Scored> NotificationPlanner::bestAlternative(
    const Profile& to, const std::vector<Profile>& among, const std::map<ProfileID, UsageSnapshot>& snapshots,
    const std::optional<LaunchFolders>& folders, const std::vector<Project>& projects,
    const std::map<ProfileID, IdentityRecord>& identities) const {
    // Stays empty without folders; then every account of the tool qualifies and drift is not
    // checked.
    std::optional<RuleSet> rules;
    if (folders) {
        const ProfileResolver resolver(ZumbrelConfig(among, projects, settings), snapshots, now, user);
        rules = resolver.rules(to.provider, *folders);
    }
    // Where a project names its accounts, an account signed into another one is not the account
    // the project allowed.
    const bool checksDrift = rules && rules->limitsAccounts();

    std::vector<Scorer::Candidate> candidates;
    for (const auto& profile : among) {
        // Eligibility is tested again because this method is public and `among` may come
        // unfiltered.
        if (profile.provider != to.provider || profile.id == to.id || !isEligible(profile)) continue;
        if (rules && !rules->allows(profile.id)) continue;
        const auto snapshot = copyOf(snapshotOf(snapshots, profile.id));
        if (checksDrift && IdentityLedger::drift(profile, identities, snapshot)) continue;
        // An account without a snapshot is still handed over, leaving its place to the scorer.
        candidates.emplace_back(profile, snapshot);
    }

    const auto ranking = Scorer(settings, now).rank(candidates);
    // Takes the first entry above the floor in the scorer's order, so the result is only as good
    // as that order. Accounts in other tiers are passed over, even when they are all there is.
    for (const auto& scored : ranking.ranked)
        if (scored.tier == Scorer::Scored::Tier::aboveFloor) return scored;
    return std::nullopt;
}

}  // namespace zumbrel
