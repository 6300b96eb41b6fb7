#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string_view>
#include <utility>

#include "core/model/Mapping.hpp"
#include "core/model/ProfileID.hpp"
#include "core/model/Provider.hpp"
#include "core/model/TerminalPreference.hpp"
#include "core/support/Json.hpp"

namespace zumbrel {

// The user's choices. Forgiving on read: a missing member takes its default and the numeric
// settings are pulled into their ranges; only the notification block must be complete when present.
// Members are read and assigned directly; `pollIntervalMinutes` alone keeps itself in range.
struct Settings {
    // How the menu-bar status item shows usage.
    enum class MenuBarMode { iconOnly, useItOrLoseIt, meter };

    // The notification switches and thresholds; none of them is clamped.
    struct Notifications {
        bool nearLimitEnabled = true;
        // The used share of a window from which it counts as near its limit.
        double nearLimitThreshold = 0.9;
        bool expiringEnabled = true;
        // The least remaining share for a notification of capacity about to expire unused.
        double expiringMinRemaining = 0.5;
        // How close, in hours, the window's reset must be for that notification.
        double expiringWithinHours = 12;
        bool resetEnabled = true;

        bool operator==(const Notifications&) const = default;
    };

    // A closed range of whole numbers.
    struct Range {
        int lowerBound;
        int upperBound;

        bool contains(long long v) const { return v >= lowerBound && v <= upperBound; }
        int clamped(long long v) const;
    };

    // Minutes between two automatic polls; every assignment, also an in-place change, is pulled
    // into `pollIntervalRange`.
    class PollInterval {
    public:
        PollInterval(int minutes);  // NOLINT(google-explicit-constructor): assigning a number clamps it
        PollInterval& operator=(int minutes);
        PollInterval& operator+=(int minutes);
        PollInterval& operator-=(int minutes);
        PollInterval& operator++() { return *this += 1; }
        PollInterval& operator--() { return *this -= 1; }

        int value() const { return value_; }
        operator int() const { return value_; }  // NOLINT(google-explicit-constructor)

        bool operator==(const PollInterval&) const = default;
        friend bool operator==(const PollInterval& a, int b) { return a.value_ == b; }

    private:
        int value_;
    };

    // 1...60 minutes.
    static constexpr Range pollIntervalRange{1, 60};

    PollInterval pollIntervalMinutes = 5;
    // The share of a limit window that must remain for an account not to count as nearly empty.
    double minRemainingFraction = 0.2;
    // Minutes without a successful poll after which an account's data count as stale.
    int staleAfterMinutes = 30;
    MenuBarMode menuBarMode = MenuBarMode::iconOnly;
    // Shown as the account to use only while that profile exists and is not hidden.
    std::optional<ProfileID> pinnedProfile{};
    // Per tool, the mapping used where no project mapping applies; a tool without one has none.
    std::map<Provider, Mapping> fallback{};
    Notifications notifications{};
    bool statusLineTip = true;
    TerminalPreference terminal = TerminalPreference::automatic;

    // The tool's fallback; none (not `auto`) when there is no entry.
    std::optional<Mapping> fallbackFor(Provider provider) const;

    bool operator==(const Settings&) const = default;
};

void to_json(Json& j, const Settings::Notifications& v);
void from_json(const Json& j, Settings::Notifications& v);
void to_json(Json& j, const Settings& v);
void from_json(const Json& j, Settings& v);

namespace json {
template <>
struct EnumText<Settings::MenuBarMode> {
    static constexpr std::string_view type = "MenuBarMode";
    static constexpr std::array<std::pair<Settings::MenuBarMode, std::string_view>, 3> cases = {{
        {Settings::MenuBarMode::iconOnly, "iconOnly"},
        {Settings::MenuBarMode::useItOrLoseIt, "useItOrLoseIt"},
        {Settings::MenuBarMode::meter, "meter"},
    }};
};
}  // namespace json

}  // namespace zumbrel

template <>
struct std::hash<zumbrel::Settings::Notifications> {
    size_t operator()(const zumbrel::Settings::Notifications& n) const noexcept;
};

template <>
struct std::hash<zumbrel::Settings> {
    size_t operator()(const zumbrel::Settings& s) const noexcept;
};
