#include "app/model/MenuBarViewModel.hpp"

#include <algorithm>
#include <cmath>

#include "app/model/Percent.hpp"
#include "core/platform/Unicode.hpp"

namespace zumbrel::MenuBarViewModel {
namespace {

using Tint = MenuBarContent::Tint;

// The account to suggest: the one whose capacity is about to go unused while the spark shows it,
// else the best account that is not below the floor.
std::optional<Scorer::Scored> nextAccount(const Scorer::Ranking& ranking, const std::vector<Scorer::Scored>& expiring,
                                          bool spark) {
    if (spark) return expiring.front();
    const auto found = std::find_if(ranking.ranked.begin(), ranking.ranked.end(), [](const Scorer::Scored& scored) {
        return scored.tier == Scorer::Scored::Tier::aboveFloor;
    });
    if (found == ranking.ranked.end()) return std::nullopt;
    return *found;
}

// "Use <id> next: 58% left" and "Claude·W 58% · 3h", or nothing when a piece is missing.
void useNext(MenuBarContent& content, const ZumbrelConfig& config, const Scorer::Ranking& ranking,
             const std::vector<Scorer::Scored>& expiring, Time now) {
    const auto candidate = nextAccount(ranking, expiring, content.spark);
    if (!candidate) return;
    const auto profile = config.profile(candidate->profileID);
    if (!profile || !candidate->scoringWindow) return;
    const LimitWindow& window = *candidate->scoringWindow;
    const std::string left = percent(1.0 - window.usedFraction);
    std::string text = std::string(provider::displayName(profile->provider)) + "\u00B7" +
                       unicode::toUpper(unicode::graphemePrefix(profile->name, 1)) + " " + left;
    if (window.resetsAt) text += " \u00B7 " + compact(*window.resetsAt, now);
    content.body = MenuBarContent::Text{std::move(text)};
    content.accessibility = "Use " + profile->id.rawValue + (content.spark ? " before it resets" : " next") + ": " +
                            left + " left";
}

// One account's gauge: the pinned one whatever its state (never replaced, even without data),
// else the best ranked.
void meter(MenuBarContent& content, const std::optional<ProfileID>& pinned, const ZumbrelConfig& config,
           const Snapshots& snapshots, const Scorer::Ranking& ranking, const std::string& expiringNote) {
    std::optional<ProfileID> id = pinned;
    if (!id) {
        if (const auto best = ranking.best()) id = best->profileID;
    }
    if (!id) return;
    const auto profile = config.profile(*id);
    if (!profile) return;
    const auto snapshot = snapshots.find(*id);
    if (snapshot == snapshots.end()) return;
    const auto window = tightest(snapshot->second.windows);
    if (!window) return;
    const int remaining = percent::left(window->usedFraction);
    content.body = MenuBarContent::Meter{window->usedFraction, remaining, profile->provider};
    content.accessibility = id->rawValue + ": " + std::to_string(remaining) + "% left" + expiringNote;
}

}  // namespace

MenuBarContent content(Settings::MenuBarMode mode, const std::optional<ProfileID>& pinned, const ZumbrelConfig& config,
                       const Snapshots& snapshots, const Scorer::Ranking& ranking, Time now) {
    MenuBarContent result;
    result.tint = tint(config, snapshots);
    const auto expiring = ranking.expiring(config.settings.notifications, now);
    // Running low matters more than capacity going unused: a tinted mark carries no spark.
    result.spark = !expiring.empty() && result.tint == Tint::normal;
    const std::string expiringNote =
        expiring.empty() ? std::string() : ": " + expiring.front().profileID.rawValue + " has capacity about to go unused";
    if (result.spark) result.accessibility += expiringNote;

    switch (mode) {
    case Settings::MenuBarMode::iconOnly: break;
    case Settings::MenuBarMode::useItOrLoseIt: useNext(result, config, ranking, expiring, now); break;
    case Settings::MenuBarMode::meter: meter(result, pinned, config, snapshots, ranking, expiringNote); break;
    }
    return result;
}

MenuBarContent::Tint tint(const ZumbrelConfig& config, const Snapshots& snapshots) {
    bool warning = false;
    for (const Provider tool : provider::allCases) {
        std::optional<double> leastUsed;
        for (const Profile& profile : config.profiles) {
            if (profile.provider != tool || profile.state != ProfileState::active || profile.hidden) continue;
            const auto snapshot = snapshots.find(profile.id);
            if (snapshot == snapshots.end()) continue;
            const auto window = tightest(snapshot->second.windows);
            if (!window) continue;
            leastUsed = std::min(leastUsed.value_or(window->usedFraction), window->usedFraction);
        }
        // A tool is only as low as its least-used account: the user can still switch to that one.
        if (!leastUsed) continue;
        if (*leastUsed > 0.95) return Tint::critical;
        if (*leastUsed > 0.8) warning = true;
    }
    return warning ? Tint::warning : Tint::normal;
}

std::string percent(double fraction) { return std::to_string(percent::whole(fraction)) + "%"; }

std::string compact(Time date, Time now) {
    // From seconds since the epoch each, so that no pair of stored dates can overflow the difference.
    const auto seconds = [](Time t) { return durationSeconds(t.time_since_epoch()); };
    const double s = seconds(date) - seconds(now);
    if (s <= 0) return "1m";
    if (s < 3600) return std::to_string(std::max(1LL, static_cast<long long>(std::floor(s / 60)))) + "m";
    if (s < 172800) return std::to_string(std::llround(s / 3600)) + "h";
    return std::to_string(std::llround(s / 86400)) + "d";
}

std::string toolTip(const MenuBarContent& content) {
    const auto* text = std::get_if<MenuBarContent::Text>(&content.body);
    if (text == nullptr || text->text.empty()) return content.accessibility;
    if (content.accessibility.empty() || content.accessibility == text->text) return text->text;
    return text->text + "\n" + content.accessibility;
}

}  // namespace zumbrel::MenuBarViewModel
