#pragma once

// Ranks the accounts of the tools for the mapping `auto`: which one is best to use now, and one
// line per account saying why it ranks where it does or why it was left out.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/model/Profile.hpp"
#include "core/model/ProfileID.hpp"
#include "core/model/Provider.hpp"
#include "core/model/Settings.hpp"
#include "core/model/Usage.hpp"
#include "core/platform/Error.hpp"
#include "core/support/Time.hpp"

namespace zumbrel {

// A pure computation over profiles, their latest usage snapshots, two settings and one instant.
// Made for one instant and thrown away; every operation may run on any thread.
class Scorer {
public:
    // One account to rank; the snapshot is absent when the account was never polled.
    struct Candidate {
        Profile profile;
        std::optional<UsageSnapshot> snapshot;

        Candidate(Profile profile, std::optional<UsageSnapshot> snapshot)
            : profile(std::move(profile)), snapshot(std::move(snapshot)) {}
    };

    // One ranked account.
    struct Scored {
        // Coarse class, compared first; lower is better.
        enum class Tier : int { aboveFloor = 0, belowFloor = 1, exhausted = 2 };
        // None for any other raw value.
        static std::optional<Tier> tierFromRaw(int raw);

        ProfileID profileID;
        Provider provider = Provider::claude;
        Tier tier = Tier::aboveFloor;
        // Share of the limit still unused per hour left before it resets, in percent; absent when
        // there is no scoring window or its reset time is unknown.
        std::optional<double> score;
        std::optional<LimitWindow> scoringWindow;
        // Least remaining share of the short windows scored; 1 when there are none.
        double shortHeadroom = 1.0;
        // The window group that was scored (Antigravity accounts only).
        std::optional<std::string> group;
        std::string reason;

        bool operator==(const Scored&) const = default;
    };

    // An account that cannot be chosen, and why.
    struct Exclusion {
        ProfileID profileID;
        std::string reason;

        bool operator==(const Exclusion&) const = default;
    };

    struct Ranking {
        std::vector<Scored> ranked;       // best first
        std::vector<Exclusion> excluded;  // by profile id

        // The first ranked account, or none.
        std::optional<Scored> best() const;
        // In ranked order, the accounts whose scoring window resets after `now` and within the
        // notification's hours while at least its share is still unused. Ignores whether that
        // notification is switched on.
        std::vector<Scored> expiring(const Settings::Notifications& notifications, Time now) const;

        bool operator==(const Ranking&) const = default;
    };

    // No account of a tool can be chosen; the sentence lists why each was left out.
    class NoEligibleProfile : public Error {
    public:
        NoEligibleProfile(std::optional<Provider> provider, std::vector<Exclusion> excluded);

        const std::optional<Provider>& provider() const noexcept { return provider_; }
        const std::vector<Exclusion>& excluded() const noexcept { return excluded_; }
        const std::string& description() const noexcept { return message(); }

    private:
        static std::string sentence(const std::optional<Provider>& provider, const std::vector<Exclusion>& excluded);

        std::optional<Provider> provider_;
        std::vector<Exclusion> excluded_;
    };

    // The floor and stale age from the settings (0.2 and 30 minutes by default).
    Scorer(const Settings& settings, Time now);
    // `minRemaining` a fraction 0...1, `staleAfter` in seconds.
    Scorer(double minRemaining, double staleAfter, Time now);

    double minRemaining() const { return minRemaining_; }
    double staleAfter() const { return staleAfter_; }
    Time now() const { return now_; }

    // Every candidate either ranked (best first) or excluded (by profile id).
    Ranking rank(const std::vector<Candidate>& candidates) const;
    // The best account of the tool; throws NoEligibleProfile when none can be chosen.
    Scored pick(Provider provider, const std::vector<Candidate>& candidates) const;

    // The window an account is judged on: the first long window, else the one with the longest
    // duration (a missing duration counts as none; the earlier of equal ones).
    static std::optional<LimitWindow> scoringWindow(const std::vector<LimitWindow>& windows);

    // A time span in its shortest useful unit, as the reasons give it: "45m", "5h", "3d".
    static std::string spanText(double hours);

private:
    struct Evaluation;
    Evaluation evaluate(const Candidate& candidate) const;
    Scored unit(const Profile& profile, const UsageStatus& status, const std::optional<std::string>& group,
                const std::vector<LimitWindow>& windows) const;

    double minRemaining_;
    double staleAfter_;
    Time now_;
};

}  // namespace zumbrel

template <>
struct std::hash<zumbrel::Scorer::Scored> {
    size_t operator()(const zumbrel::Scorer::Scored& s) const noexcept;
};

template <>
struct std::hash<zumbrel::Scorer::Exclusion> {
    size_t operator()(const zumbrel::Scorer::Exclusion& e) const noexcept;
};

template <>
struct std::hash<zumbrel::Scorer::Ranking> {
    size_t operator()(const zumbrel::Scorer::Ranking& r) const noexcept;
};
