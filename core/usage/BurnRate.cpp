#include "core/usage/BurnRate.hpp"

#include <chrono>
#include <cstdlib>

#include "core/model/Profile.hpp"

namespace zumbrel {

namespace {

// A reset time that moved by a minute or less is the same reset seen twice; one that moved further,
// appeared or disappeared means the window started over.
bool sameReset(const std::optional<Time>& a, const std::optional<Time>& b) {
    if (!a && !b) return true;
    if (!a || !b) return false;
    const Duration moved = *a > *b ? *a - *b : *b - *a;
    return moved <= std::chrono::seconds(60);
}

}  // namespace

std::map<std::string, double> BurnRate::rates(const UsageSnapshot* previous, const UsageSnapshot& current,
                                              double maxGap) {
    std::map<std::string, double> out;
    if (!previous || !previous->outcome.isOk() || !current.outcome.isOk()) return out;

    // Accounts are compared only when both sides know theirs.
    const auto before = Account::from(previous->identity);
    const auto now = Account::from(current.identity);
    if (before && now && !now->matches(*before)) return out;

    const double elapsed = durationSeconds(current.fetchedAt - previous->fetchedAt);
    if (!(elapsed >= 60 && elapsed <= maxGap)) return out;

    std::map<std::string, const LimitWindow*> earlier;
    for (const auto& w : previous->windows) earlier.emplace(w.id, &w);  // the first of an id stays

    for (const auto& w : current.windows) {
        const auto found = earlier.find(w.id);
        if (found == earlier.end()) continue;
        const LimitWindow& was = *found->second;
        if (!sameReset(w.resetsAt, was.resetsAt)) continue;
        if (w.usedFraction < was.usedFraction) continue;
        out[w.id] = (w.usedFraction - was.usedFraction) * 100 / (elapsed / 3600);
    }
    return out;
}

}  // namespace zumbrel
