#include "app/model/DerivedValues.hpp"

namespace zumbrel::derived {

Scorer::Ranking ranking(const ZumbrelConfig& config, const Snapshots& snapshots, Time now) {
    std::vector<Scorer::Candidate> candidates;
    for (const Profile& profile : config.profiles) {
        if (profile.hidden) continue;
        const auto found = snapshots.find(profile.id);
        candidates.emplace_back(profile, found == snapshots.end() ? std::nullopt : std::optional(found->second));
    }
    return Scorer(config.settings, now).rank(candidates);
}

}  // namespace zumbrel::derived
