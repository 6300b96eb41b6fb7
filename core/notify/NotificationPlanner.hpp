#pragma once

#include <array>
#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/model/Profile.hpp"
#include "core/model/ProfileID.hpp"
#include "core/model/Project.hpp"
#include "core/model/Settings.hpp"
#include "core/model/Usage.hpp"
#include "core/platform/RealUser.hpp"
#include "core/platform/TimeZone.hpp"
#include "core/store/IdentityLedger.hpp"
#include "core/projects/LaunchFolders.hpp"
#include "core/scoring/Scorer.hpp"
#include "core/store/JSONDocument.hpp"
#include "core/store/ZumbrelPaths.hpp"
#include "core/support/Json.hpp"
#include "core/support/Time.hpp"

namespace zumbrel {

// One notification to post: what it is about and its texts. The app posts it under `key()`.
struct PlannedNotification {
    enum class Kind { nearLimit, expiring, reset };

    Kind kind = Kind::nearLimit;
    ProfileID profileID;
    // The id of the limit window concerned.
    std::string window;
    // Which occurrence of that window it concerns: its reset time in seconds since 1970, or
    // "day:<y>-<m>-<d>" for a window without one.
    std::string period;
    std::string title;
    // May be empty.
    std::string body;
    // Near-limit only: another account to continue on, and the running session's folder and id.
    std::optional<ProfileID> alternative;
    std::optional<std::string> folder;
    std::optional<std::string> session;

    // Kind, profile, window and period joined by "|": the same notification has the same key.
    std::string key() const;
    // A near-limit notice that can offer to continue the conversation on the alternative account.
    bool isActionable() const;

    bool operator==(const PlannedNotification&) const = default;
};

namespace json {
template <>
struct EnumText<PlannedNotification::Kind> {
    static constexpr std::string_view type = "PlannedNotification.Kind";
    static constexpr std::array<std::pair<PlannedNotification::Kind, std::string_view>, 3> cases = {{
        {PlannedNotification::Kind::nearLimit, "nearLimit"},
        {PlannedNotification::Kind::expiring, "expiring"},
        {PlannedNotification::Kind::reset, "reset"},
    }};
};
}  // namespace json

// A running session of an account, as the app gathers it from its launch records.
struct ActiveSession {
    std::optional<std::string> sessionID;
    // The folder the session runs in.
    std::string folder;
    // The folder its conversation was started in, when known.
    std::optional<std::string> origin;

    LaunchFolders folders() const { return LaunchFolders{folder, origin}; }

    bool operator==(const ActiveSession&) const = default;
};

// The outcome of one planning.
struct NotificationPlan {
    // In planning order.
    std::vector<PlannedNotification> notifications;
    // The accounts below the floor or used up.
    std::set<ProfileID> below;

    bool operator==(const NotificationPlan&) const = default;
};

// What was already planned: the state document "notified". The app records each plan before it
// posts it, so a notification whose key is remembered is not planned again; keys are forgotten
// eight days after they were last recorded.
class NotifiedLedger {
public:
    struct State {
        // When each notification key was last recorded.
        std::map<std::string, Time> sent;
        // The accounts below the floor or used up at the last recorded plan.
        std::set<ProfileID> below;

        bool operator==(const State&) const = default;
    };

    // How long a recorded key is remembered.
    static constexpr Duration keepFor = std::chrono::hours(24 * 8);

    explicit NotifiedLedger(const ZumbrelPaths& paths);

    const JSONDocument<State>& document() const { return document_; }

    // The current state, without a lock; the empty state when there is no file. Fails with the
    // store's errors.
    State read() const;
    // Under the document's lock: `below` becomes the plan's, every notification's key is dated
    // `at`, and keys dated eight days or more before `at` are dropped. Fails with the store's
    // errors and then leaves the document as it was.
    void record(const NotificationPlan& plan, Time at) const;
    // Under the document's lock, takes back notifications recorded `at` that never reached the
    // user, so the next plan gives them again: each key still dated `at` is dropped and, for a
    // reset notification, its account goes back below the floor. A key recorded again since
    // belongs to that later record and is left alone. Fails with the store's errors.
    void withdraw(const std::vector<PlannedNotification>& notifications, Time at) const;

private:
    JSONDocument<State> document_;
};

void to_json(Json& j, const NotifiedLedger::State& v);
void from_json(const Json& j, NotifiedLedger::State& v);

// Which notifications are due after a refresh of the accounts' usage: an account a running session
// uses is near one of its limits, an account's weekly capacity resets soon while much of it is
// unused, or an account that was below the floor or used up is usable again.
//
// A pure computation over its inputs that may run on any thread; the ledger of what was already
// planned is read and written by NotifiedLedger, and posting is the app's.
struct NotificationPlanner {
    using Plan = NotificationPlan;

    Settings settings;
    // The instant of planning.
    Time now;
    // The time zone whose calendar day names the period of a window without a reset time; UTC
    // when none.
    const TimeZone* calendar = nullptr;
    // Whose home folder a tilde in a session's folder stands for when the projects of the folder
    // are looked up.
    RealUser user;

    NotificationPlanner(Settings settings, Time now, const TimeZone* calendar, RealUser user);

    // The notifications due for the active, shown profiles (in the given order), leaving out every
    // one whose key the ledger holds, and the accounts now below the floor.
    Plan plan(const std::vector<Profile>& profiles, const std::map<ProfileID, UsageSnapshot>& snapshots,
              const std::map<ProfileID, ActiveSession>& activeSessions, const std::vector<Project>& projects,
              const std::map<ProfileID, IdentityRecord>& identities, const NotifiedLedger::State& ledger) const;

    std::string period(const LimitWindow& window) const;

    // The best account above the floor to continue on instead of `to`: another active, shown
    // account of its tool that the projects of `folders` allow (and, where a project lists its
    // accounts, that is still signed into its own account).
    std::optional<Scorer::Scored> bestAlternative(const Profile& to, const std::vector<Profile>& among,
                                                  const std::map<ProfileID, UsageSnapshot>& snapshots,
                                                  const std::optional<LaunchFolders>& folders,
                                                  const std::vector<Project>& projects,
                                                  const std::map<ProfileID, IdentityRecord>& identities) const;

private:
    PlannedNotification nearLimit(const Profile& profile, const LimitWindow& window, const ActiveSession& session,
                                  const std::vector<Profile>& eligible,
                                  const std::map<ProfileID, UsageSnapshot>& snapshots,
                                  const std::vector<Project>& projects,
                                  const std::map<ProfileID, IdentityRecord>& identities) const;
    PlannedNotification expiring(const Profile& profile, const LimitWindow& window, Time resetsAt) const;
    PlannedNotification reset(const Profile& profile, const LimitWindow& window) const;
};

}  // namespace zumbrel
