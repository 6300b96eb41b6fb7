/*
 * Ranks accounts by how much unused limit they stand to lose per hour, so that quota close to its
 * reset is spent first. `rank` sends each candidate through `evaluate`, which either excludes it
 * with a reason or scores its windows with `unit`, and then sorts the results with `isBetter`.
 * Tier comes before score, so an account with stale data or too little left is ranked behind the
 * others, not excluded. `pick` narrows the candidates to one tool and throws when nothing could be
 * ranked. The current instant is given at construction, and scoring doesn't read a clock.
 */
#include "core/scoring/Scorer.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <variant>

#include "core/platform/Unicode.hpp"

namespace zumbrel {

namespace {

// A whole number rounded half away from zero, written without a sign for zero. Printed from the
// floating-point value so that no stored figure, however large, can overflow an integer.
std::string rounded(double value) {
    // Large enough for any finite double: the largest has 309 digits before the point.
    char buffer[512];
    // Adding 0.0 turns a negative zero into a plain one; -0.3 rounds to -0, which would otherwise
    // print as "-0".
    std::snprintf(buffer, sizeof buffer, "%.0f", std::round(value) + 0.0);
    return buffer;
}

// The remaining share of a window and its label: "75% session".
std::string describe(const LimitWindow& window) {
    return rounded(window.remainingFraction() * 100) + "% " + unicode::toLower(window.label);
}

// A time span in its shortest useful unit: minutes below an hour, hours below two days, else days.
std::string duration(double hours) {
    // At least one minute, so a reset that is due now shows "1m" and not "0m".
    if (hours < 1) return rounded(std::max(1.0, std::round(hours * 60))) + "m";
    // The limits are tested on the unrounded hours, so 0.995 hours gives "60m" and 47.6 gives
    // "48h". Past two days, 60 hours is 2.5 days and gives "3d".
    if (hours < 48) return rounded(hours) + "h";
    return rounded(hours / 24) + "d";
}

std::string atRisk(double score) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%.1f%%/h at risk", score);
    return buffer;
}

// Whether `a` ranks before `b`: lower tier, then a score before none and the higher score, then
// more short headroom, then the smaller profile id.
bool isBetter(const Scorer::Scored& a, const Scorer::Scored& b) {
    // Compares the enum values themselves, so reordering the enumerators of `Tier` would change
    // the ranking.
    if (a.tier != b.tier) return a.tier < b.tier;
    // Past this line either both have a score or neither has, which is why the next one tests only
    // `a` before reading both.
    if (a.score.has_value() != b.score.has_value()) return a.score.has_value();
    if (a.score && *a.score != *b.score) return *a.score > *b.score;
    if (a.shortHeadroom != b.shortHeadroom) return a.shortHeadroom > b.shortHeadroom;
    // The id settles the last tie, so the order of different accounts doesn't depend on the order
    // they were passed in.
    return a.profileID.rawValue < b.profileID.rawValue;
}

void mix(size_t& h, size_t v) {
    // Shifted copies of the running hash go into each step, so the result depends on the order in
    // which fields are mixed.
    h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
}

size_t hashOf(const std::optional<std::string>& text) {
    // A missing text contributes a fixed number, so the field still takes its place in the mix. A
    // clash with a real text's hash is allowed, since equality decides.
    return text ? std::hash<std::string>{}(*text) : 0x5bd1e995;
}

size_t hashOf(const LimitWindow& w) {
    size_t h = std::hash<std::string>{}(w.id);
    mix(h, hashOf(w.group));
    mix(h, std::hash<std::string>{}(w.label));
    mix(h, std::hash<double>{}(w.usedFraction));
    mix(h, w.resetsAt ? std::hash<long long>{}(w.resetsAt->time_since_epoch().count()) : 0x27d4eb2f);
    mix(h, w.duration ? std::hash<double>{}(*w.duration) : 0x165667b1);
    mix(h, static_cast<size_t>(w.kind));
    return h;
}

}  // namespace

// ---- Scored, Ranking, NoEligibleProfile ---------------------------------------------------------

std::optional<Scorer::Scored::Tier> Scorer::Scored::tierFromRaw(int raw) {
    // Raw numbers are checked, not cast, so 3 or -1 gives none and not an invalid tier.
    switch (raw) {
        case 0: return Tier::aboveFloor;
        case 1: return Tier::belowFloor;
        case 2: return Tier::exhausted;
        default: return std::nullopt;
    }
}

std::optional<Scorer::Scored> Scorer::Ranking::best() const {
    if (ranked.empty()) return std::nullopt;
    // The front is the best only because `rank` has sorted the list; a `Ranking` filled in another
    // way must keep that order.
    return ranked.front();
}

std::vector<Scorer::Scored> Scorer::Ranking::expiring(const Settings::Notifications& notifications, Time now) const {
    // With 24 hours and a minimum of 0.5, a window with 60% left that resets in 10 hours is
    // listed. One that resets exactly now is not, while one exactly 24 hours away is.
    const Duration within = secondsToDuration(notifications.expiringWithinHours * 3600);
    std::vector<Scored> out;
    // The tier isn't looked at, so an account below the floor can be listed too. The result keeps
    // the ranking's order.
    for (const auto& scored : ranked) {
        if (!scored.scoringWindow || !scored.scoringWindow->resetsAt) continue;
        const auto& window = *scored.scoringWindow;
        const Time resetsAt = *window.resetsAt;
        // Compared as a distance from now, so a very long setting cannot overflow the instant.
        if (window.remainingFraction() >= notifications.expiringMinRemaining && resetsAt > now &&
            resetsAt - now <= within)
            out.push_back(scored);
    }
    return out;
}

// The base class is initialised before the members, so `sentence` reads `excluded` before it is
// moved from.
Scorer::NoEligibleProfile::NoEligibleProfile(std::optional<Provider> provider, std::vector<Exclusion> excluded)
    : Error(sentence(provider, excluded)), provider_(provider), excluded_(std::move(excluded)) {}

std::string Scorer::NoEligibleProfile::sentence(const std::optional<Provider>& provider,
                                                const std::vector<Exclusion>& excluded) {
    std::string text = "No eligible ";
    if (provider) text += std::string(provider::displayName(*provider)) + " ";
    text += "profile for auto.";
    bool apiKey = false;
    for (const auto& exclusion : excluded) {
        text += "\n  " + exclusion.profileID.rawValue + ": " + exclusion.reason;
        // Matches the start of the reason that `evaluate` writes for an API key. Changing the
        // wording there alone would silently drop the hint below.
        if (exclusion.reason.starts_with("billing an API key")) apiKey = true;
    }
    if (apiKey)
        text += "\nLaunch one by name (--profile), or move the key out of the tool's settings into your shell: "
                "Zumbrel sessions leave shell keys out.";
    return text;
}

// ---- Scorer -------------------------------------------------------------------------------------

struct Scorer::Evaluation {
    // Holds exactly one of the two: a score when the account can be ranked, otherwise the reason
    // it can't.
    std::variant<Scored, Exclusion> result;
};

// The minutes are widened before the multiplication, so a large setting can't overflow an `int`.
// 30 minutes become 1800 seconds.
Scorer::Scorer(const Settings& settings, Time now)
    : minRemaining_(settings.minRemainingFraction),
      staleAfter_(static_cast<double>(static_cast<long long>(settings.staleAfterMinutes) * 60)),
      now_(now) {}

// Takes `staleAfter` in seconds, the unit the other constructor converts to.
Scorer::Scorer(double minRemaining, double staleAfter, Time now)
    : minRemaining_(minRemaining), staleAfter_(staleAfter), now_(now) {}

std::optional<LimitWindow> Scorer::scoringWindow(const std::vector<LimitWindow>& windows) {
    // The first long window wins, whatever its duration and whatever comes after it.
    for (const auto& w : windows)
        if (w.kind == LimitWindow::Kind::longWindow) return w;
    // Without a long window the greatest duration is taken. A window without one counts as 0, and
    // the strict comparison keeps the earlier of two equals. No windows at all give none.
    const LimitWindow* longest = nullptr;
    for (const auto& w : windows)
        if (!longest || w.duration.value_or(0) > longest->duration.value_or(0)) longest = &w;
    if (!longest) return std::nullopt;
    return *longest;
}

std::string Scorer::spanText(double hours) {
    return duration(hours);
}

// Scores one set of windows. The used-up check and the scoring window look only at what
// `accountWindows` keeps, while the short headroom and the floor take in all the windows.
Scorer::Scored Scorer::unit(const Profile& profile, const UsageStatus& status, const std::optional<std::string>& group,
                            const std::vector<LimitWindow>& windows) const {
    const auto account = accountWindows(windows);
    const auto exhausted = std::find_if(account.begin(), account.end(),
                                        [](const LimitWindow& w) { return w.usedFraction >= 1.0; });
    const auto scoring = scoringWindow(account);

    std::optional<double> hours;
    if (scoring) {
        // A reset already in the past counts as 0 hours, never as a negative span. Without a reset
        // time the full duration is assumed to remain, so a window of 604800 seconds counts as 168
        // hours.
        if (scoring->resetsAt) hours = std::max(0.0, durationSeconds(*scoring->resetsAt - now_)) / 3600;
        else if (scoring->duration) hours = *scoring->duration / 3600;
    }

    // The share of the limit that will be lost per hour if the account is not used, with the
    // divisor never below a quarter of an hour.
    std::optional<double> score;
    // 60% left with 12 hours to go scores 5. With 3 minutes to go the divisor stays at 0.25, so
    // the score is 240 and not 1200.
    if (scoring && hours) score = scoring->remainingFraction() * 100 / std::max(0.25, *hours);

    // Starting at 1.0 gives an account without short windows full headroom; among several, the
    // smallest counts.
    double shortHeadroom = 1.0;
    for (const auto& w : windows)
        if (w.kind == LimitWindow::Kind::shortWindow) shortHeadroom = std::min(shortHeadroom, w.remainingFraction());

    // The first condition that holds supplies the note, and having a note at all keeps the account
    // out of the top tier.
    std::optional<std::string> note;
    if (std::holds_alternative<UsageStatus::Stale>(status.value)) {
        note = "data is stale";
    } else if (std::holds_alternative<UsageStatus::NeedsRefresh>(status.value)) {
        note = "a window reset; refreshing";
    } else if (exhausted != account.end()) {
        note = unicode::toLower(exhausted->label) + " limit used up";
    } else if (const auto bound = tightest(windows); bound && minRemaining_ > bound->remainingFraction()) {
        // The comparison is strict: with a floor of 0.25, an account with exactly 25% left gets no
        // note and stays above the floor.
        note = "below floor (" + describe(*bound) + " left)";
    }

    std::string name = profile.id.rawValue;
    if (group) name += " [" + *group + "]";

    Scored scored;
    scored.profileID = profile.id;
    scored.provider = profile.provider;
    scored.score = score;
    scored.scoringWindow = scoring;
    scored.shortHeadroom = shortHeadroom;
    scored.group = group;
    if (note) {
        // The tier follows the used-up window, not the note. An account that is stale and also
        // used up is put in `exhausted`, though its reason says the data is stale.
        scored.tier = exhausted != account.end() ? Scored::Tier::exhausted : Scored::Tier::belowFloor;
        scored.reason = name + ": " + *note;
    } else {
        scored.tier = Scored::Tier::aboveFloor;
        // These are the same conditions under which `score` was set, so it can be read here. The
        // text comes out like "work: 60% weekly left, resets in 12h → 5.0%/h at risk".
        if (scoring && hours)
            scored.reason = name + ": " + describe(*scoring) + " left, resets in " + duration(*hours) + " → " +
                            atRisk(*score);
        else
            scored.reason = name + ": " + (scoring ? describe(*scoring) : std::string("capacity")) +
                            " left, reset time unknown";
    }
    return scored;
}

Scorer::Evaluation Scorer::evaluate(const Candidate& candidate) const {
    const Profile& profile = candidate.profile;
    const auto exclude = [&](std::string reason) { return Evaluation{Exclusion{profile.id, std::move(reason)}}; };

    // The first reason that applies is the one reported. The profile's own state comes before its
    // data, so a hidden account without a snapshot reads "hidden".
    if (profile.hidden) return exclude("hidden");
    if (profile.state == ProfileState::pending) return exclude("not logged in yet");
    if (profile.state == ProfileState::removing) return exclude("being removed");
    if (!candidate.snapshot) return exclude("no usage data yet");
    const UsageSnapshot& snapshot = *candidate.snapshot;
    // Another account signed in under this profile: its figures are not this account's.
    if (const auto drifted = profile.drift(&snapshot))
        return exclude("signed in as " + drifted->email + " instead; log it back in");

    // Stale data and a pending refresh are not excluded below; they go on to `unit`, which keeps
    // them out of the top tier.
    const UsageStatus status = snapshot.status(now_, staleAfter_);
    if (const auto* s = std::get_if<UsageStatus::Unavailable>(&status.value))
        return exclude("usage unavailable (" + s->reason + ")");
    if (const auto* s = std::get_if<UsageStatus::ApiKey>(&status.value))
        return exclude("billing an API key (" + s->source + ")");
    if (std::holds_alternative<UsageStatus::LoggedOut>(status.value)) return exclude("logged out");
    if (snapshot.windows.empty()) return exclude("no limit windows reported");

    // Antigravity reports independent families of windows; each is scored on its own and the
    // account counts as its best family.
    std::vector<std::pair<std::optional<std::string>, std::vector<LimitWindow>>> units;
    if (profile.provider == Provider::antigravity) {
        std::map<std::string, std::vector<LimitWindow>> groups;
        // Windows that carry no group are gathered into one family under the empty name.
        for (const auto& w : snapshot.windows) groups[w.group.value_or("")].push_back(w);
        for (auto& [name, windows] : groups) units.emplace_back(name, std::move(windows));
    } else {
        units.emplace_back(std::nullopt, snapshot.windows);
    }

    std::optional<Scored> best;
    for (const auto& [group, windows] : units) {
        Scored scored = unit(profile, status, group, windows);
        // Only a strictly better family replaces the current one. On a full tie the first stays,
        // which by the map's order is the one whose name sorts first.
        if (!best || isBetter(scored, *best)) best = std::move(scored);
    }
    // `best` is set here: the check for empty windows above ensures at least one unit, and the
    // first unit is taken unconditionally.
    return Evaluation{std::move(*best)};
}

Scorer::Ranking Scorer::rank(const std::vector<Candidate>& candidates) const {
    Ranking ranking;
    for (const auto& candidate : candidates) {
        auto evaluation = evaluate(candidate);
        if (auto* scored = std::get_if<Scored>(&evaluation.result)) ranking.ranked.push_back(std::move(*scored));
        else ranking.excluded.push_back(std::get<Exclusion>(std::move(evaluation.result)));
    }
    std::stable_sort(ranking.ranked.begin(), ranking.ranked.end(), isBetter);
    // Sorted by id so that the reasons appear in the same order however the candidates were
    // listed.
    std::stable_sort(ranking.excluded.begin(), ranking.excluded.end(),
                     [](const Exclusion& a, const Exclusion& b) { return a.profileID.rawValue < b.profileID.rawValue; });
    return ranking;
}

Scorer::Scored Scorer::pick(Provider provider, const std::vector<Candidate>& candidates) const {
    std::vector<Candidate> own;
    // Filtered before ranking, so the error thrown below doesn't list accounts of other tools.
    std::copy_if(candidates.begin(), candidates.end(), std::back_inserter(own),
                 [&](const Candidate& c) { return c.profile.provider == provider; });
    Ranking ranking = rank(own);
    if (ranking.ranked.empty()) throw NoEligibleProfile(provider, std::move(ranking.excluded));
    return std::move(ranking.ranked.front());
}

}  // namespace zumbrel

// ---- Hashing ------------------------------------------------------------------------------------

size_t std::hash<zumbrel::Scorer::Scored>::operator()(const zumbrel::Scorer::Scored& s) const noexcept {
    // Must agree with equality: mixing in a field that the comparison ignores would give equal
    // entries different hashes.
    size_t h = std::hash<zumbrel::ProfileID>{}(s.profileID);
    zumbrel::mix(h, static_cast<size_t>(s.provider));
    zumbrel::mix(h, static_cast<size_t>(s.tier));
    zumbrel::mix(h, s.score ? std::hash<double>{}(*s.score) : 0x61c88647);
    zumbrel::mix(h, s.scoringWindow ? zumbrel::hashOf(*s.scoringWindow) : 0x7f4a7c15);
    zumbrel::mix(h, std::hash<double>{}(s.shortHeadroom));
    zumbrel::mix(h, zumbrel::hashOf(s.group));
    zumbrel::mix(h, std::hash<std::string>{}(s.reason));
    return h;
}

size_t std::hash<zumbrel::Scorer::Exclusion>::operator()(const zumbrel::Scorer::Exclusion& e) const noexcept {
    size_t h = std::hash<zumbrel::ProfileID>{}(e.profileID);
    zumbrel::mix(h, std::hash<std::string>{}(e.reason));
    return h;
}

size_t std::hash<zumbrel::Scorer::Ranking>::operator()(const zumbrel::Scorer::Ranking& r) const noexcept {
    // Both list sizes go in next to the entries, and entries are mixed in order, so the same
    // accounts ranked differently are expected to hash differently.
    size_t h = r.ranked.size();
    for (const auto& s : r.ranked) zumbrel::mix(h, std::hash<zumbrel::Scorer::Scored>{}(s));
    zumbrel::mix(h, r.excluded.size());
    for (const auto& e : r.excluded) zumbrel::mix(h, std::hash<zumbrel::Scorer::Exclusion>{}(e));
    return h;
}
