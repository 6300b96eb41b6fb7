/*
 * Keeps the settings within their ranges, and stores and hashes them. Poll intervals are clamped
 * on construction, assignment and each step, while the remaining fraction and the stale limit are
 * clamped only when read from JSON. A setting missing from the JSON takes its default, so a
 * partial record can be read; the notifications are the exception, since that object must be
 * complete if present.
 */
#include "core/model/Settings.hpp"

#include <algorithm>
#include <cstdint>

namespace zumbrel {

namespace {

// The added constant makes a zero count as well: mixing 0 into a hash of 0 still changes it. The
// shifts make the order of the calls matter.
void mix(size_t& h, size_t v) {
    h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
}

// Reading pulls a stale limit into one minute to seven days.
constexpr Settings::Range staleAfterRange{1, 10080};

}  // namespace

int Settings::Range::clamped(long long v) const {
    // Clamps before narrowing; the other way round, a large value could wrap to one that looks
    // valid. With staleAfterRange, 0 becomes 1 and 20000 becomes 10080.
    return static_cast<int>(std::clamp<long long>(v, lowerBound, upperBound));
}

Settings::PollInterval::PollInterval(int minutes) : value_(pollIntervalRange.clamped(minutes)) {}

Settings::PollInterval& Settings::PollInterval::operator=(int minutes) {
    value_ = pollIntervalRange.clamped(minutes);
    return *this;
}

// Summed in a wider type so that a large step saturates at the bound instead of overflowing.
Settings::PollInterval& Settings::PollInterval::operator+=(int minutes) {
    value_ = pollIntervalRange.clamped(static_cast<long long>(value_) + minutes);
    return *this;
}

Settings::PollInterval& Settings::PollInterval::operator-=(int minutes) {
    // Subtracts in the wider type instead of adding -minutes, because negating the smallest int
    // would overflow.
    value_ = pollIntervalRange.clamped(static_cast<long long>(value_) - minutes);
    return *this;
}

// None means that the settings have no entry for the tool, which callers can tell apart from a
// stored `auto`.
std::optional<Mapping> Settings::fallbackFor(Provider provider) const {
    if (auto it = fallback.find(provider); it != fallback.end()) return it->second;
    return std::nullopt;
}

void to_json(Json& j, const Settings::Notifications& v) {
    j = Json::object();
    json::put(j, "nearLimitEnabled", v.nearLimitEnabled);
    json::put(j, "nearLimitThreshold", v.nearLimitThreshold);
    json::put(j, "expiringEnabled", v.expiringEnabled);
    json::put(j, "expiringMinRemaining", v.expiringMinRemaining);
    json::put(j, "expiringWithinHours", v.expiringWithinHours);
    json::put(j, "resetEnabled", v.resetEnabled);
}

// All six members are required, so one missing member makes the read fail instead of taking a
// default.
void from_json(const Json& j, Settings::Notifications& v) {
    v.nearLimitEnabled = json::required<bool>(j, "nearLimitEnabled");
    v.nearLimitThreshold = json::required<double>(j, "nearLimitThreshold");
    v.expiringEnabled = json::required<bool>(j, "expiringEnabled");
    v.expiringMinRemaining = json::required<double>(j, "expiringMinRemaining");
    v.expiringWithinHours = json::required<double>(j, "expiringWithinHours");
    v.resetEnabled = json::required<bool>(j, "resetEnabled");
}

void to_json(Json& j, const Settings& v) {
    j = Json::object();
    // Written as a plain number; the reader applies the range again.
    json::put(j, "pollIntervalMinutes", v.pollIntervalMinutes.value());
    json::put(j, "minRemainingFraction", v.minRemainingFraction);
    json::put(j, "staleAfterMinutes", v.staleAfterMinutes);
    json::put(j, "menuBarMode", v.menuBarMode);
    json::putOptional(j, "pinnedProfile", v.pinnedProfile);
    json::put(j, "fallback", v.fallback);
    json::put(j, "notifications", v.notifications);
    json::put(j, "statusLineTip", v.statusLineTip);
    json::put(j, "terminal", v.terminal);
}

// Member by member in the order of the record; the first failure ends the read. The integers are
// read as 64-bit numbers so that any whole number a file holds is pulled into range rather than
// refused for not fitting a narrower type.
void from_json(const Json& j, Settings& v) {
    // Defaults come from a fresh object, not from `v`, and each member is assigned on either path,
    // so nothing `v` held before survives a completed read.
    const Settings defaults;
    if (auto minutes = json::optional<std::int64_t>(j, "pollIntervalMinutes"))
        v.pollIntervalMinutes = Settings::pollIntervalRange.clamped(*minutes);
    else
        v.pollIntervalMinutes = defaults.pollIntervalMinutes;
    // A fraction outside 0 to 1 is pulled in rather than refused: 1.5 reads as 1.0 and -0.2 as
    // 0.0.
    if (auto fraction = json::optional<double>(j, "minRemainingFraction"))
        v.minRemainingFraction = std::clamp(*fraction, 0.0, 1.0);
    else
        v.minRemainingFraction = defaults.minRemainingFraction;
    if (auto minutes = json::optional<std::int64_t>(j, "staleAfterMinutes"))
        v.staleAfterMinutes = staleAfterRange.clamped(*minutes);
    else
        v.staleAfterMinutes = defaults.staleAfterMinutes;
    v.menuBarMode = json::optionalOr(j, "menuBarMode", defaults.menuBarMode);
    // Absent means no pinned profile, and likewise an empty map for the fallback below; neither
    // consults `defaults`.
    v.pinnedProfile = json::optional<ProfileID>(j, "pinnedProfile");
    v.fallback = json::optionalOr<std::map<Provider, Mapping>>(j, "fallback", {});
    // The default replaces the object only as a whole; its members are not filled in one by one.
    v.notifications = json::optionalOr(j, "notifications", defaults.notifications);
    v.statusLineTip = json::optionalOr(j, "statusLineTip", defaults.statusLineTip);
    v.terminal = json::optionalOr(j, "terminal", defaults.terminal);
}

}  // namespace zumbrel

size_t std::hash<zumbrel::Settings::Notifications>::operator()(
    const zumbrel::Settings::Notifications& n) const noexcept {
    // Flags are mixed in as 0 or 1. The numbers go through std::hash, which gives equal doubles
    // equal hashes, as == on the struct needs.
    size_t h = 0;
    zumbrel::mix(h, n.nearLimitEnabled);
    zumbrel::mix(h, std::hash<double>{}(n.nearLimitThreshold));
    zumbrel::mix(h, n.expiringEnabled);
    zumbrel::mix(h, std::hash<double>{}(n.expiringMinRemaining));
    zumbrel::mix(h, std::hash<double>{}(n.expiringWithinHours));
    zumbrel::mix(h, n.resetEnabled);
    return h;
}

size_t std::hash<zumbrel::Settings>::operator()(const zumbrel::Settings& s) const noexcept {
    size_t h = 0;
    zumbrel::mix(h, static_cast<size_t>(s.pollIntervalMinutes.value()));
    zumbrel::mix(h, std::hash<double>{}(s.minRemainingFraction));
    zumbrel::mix(h, std::hash<int>{}(s.staleAfterMinutes));
    zumbrel::mix(h, static_cast<size_t>(s.menuBarMode));
    // A fixed value stands in for "none", so an unpinned state takes part in the hash too.
    zumbrel::mix(h, s.pinnedProfile ? std::hash<zumbrel::ProfileID>{}(*s.pinnedProfile) : 0x2545f491);
    // The map runs in provider order, so equal maps mix alike however they were filled.
    for (const auto& [provider, mapping] : s.fallback) {
        zumbrel::mix(h, static_cast<size_t>(provider));
        zumbrel::mix(h, std::hash<zumbrel::Mapping>{}(mapping));
    }
    zumbrel::mix(h, std::hash<zumbrel::Settings::Notifications>{}(s.notifications));
    zumbrel::mix(h, s.statusLineTip);
    zumbrel::mix(h, static_cast<size_t>(s.terminal));
    return h;
}
