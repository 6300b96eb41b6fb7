#pragma once

#include <map>
#include <optional>
#include <string>
#include <variant>

#include "core/model/ProfileID.hpp"
#include "core/model/Provider.hpp"
#include "core/model/Settings.hpp"
#include "core/model/Usage.hpp"
#include "core/scoring/Scorer.hpp"
#include "core/store/ZumbrelConfig.hpp"
#include "core/support/Time.hpp"

namespace zumbrel {

// What the menu bar shows: the mark alone, the mark and a short text, or the mark and one
// account's gauge; coloured when accounts run low, with a gold spark when some account has
// capacity that is about to go unused.
struct MenuBarContent {
    // The mark (or the spark) followed by a text.
    struct Text {
        std::string text;
        bool operator==(const Text&) const = default;
    };
    // One account's tightest window: the bar is filled by `used` (as stored), `remaining` is the
    // whole percentage left.
    struct Meter {
        double used = 0;
        int remaining = 0;
        Provider provider = Provider::claude;
        bool operator==(const Meter&) const = default;
    };
    // The mark alone.
    struct Mark {
        bool operator==(const Mark&) const = default;
    };
    using Body = std::variant<Text, Meter, Mark>;

    // The colour of the mark.
    enum class Tint { normal, warning, critical };

    Body body = Mark{};
    Tint tint = Tint::normal;
    bool spark = false;
    std::string accessibility = "Zumbrel";

    bool operator==(const MenuBarContent&) const = default;
};

// The rules that turn the app's state into what the menu bar shows: plain functions of plain values.
namespace MenuBarViewModel {

using Snapshots = std::map<ProfileID, UsageSnapshot>;

// What the menu bar shows in `mode`, with `pinned` the pinned profile's id when the configuration
// gives one, and `ranking` the visible accounts ranked at `now`. Anything missing on the way (no
// candidate, an unknown id, no snapshot, no usable window) gives the mark alone.
MenuBarContent content(Settings::MenuBarMode mode, const std::optional<ProfileID>& pinned, const ZumbrelConfig& config,
                       const Snapshots& snapshots, const Scorer::Ranking& ranking, Time now);

// Per tool, the least-used tightest window among its active, visible accounts with data: critical
// as soon as one tool's is above 0.95 used, warning when one is above 0.8, else normal.
MenuBarContent::Tint tint(const ZumbrelConfig& config, const Snapshots& snapshots);

// The fraction as a whole percentage: "58%".
std::string percent(double fraction);

// The time until `date` in one short unit: minutes below an hour (at least 1m, also when the date
// has passed), hours below two days, else days.
std::string compact(Time date, Time now);

// The tray icon's tooltip, where the texts go that a square tray icon has no room for: a text
// body on the first line, then the accessibility text (it names the account and why) when it says
// something else. Without a text body, the accessibility text alone: for a gauge it holds the
// percentage left.
std::string toolTip(const MenuBarContent& content);

}  // namespace MenuBarViewModel
}  // namespace zumbrel
