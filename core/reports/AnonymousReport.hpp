#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "core/model/ProfileID.hpp"
#include "core/model/Usage.hpp"
#include "core/store/WeekCounters.hpp"
#include "core/store/ZumbrelConfig.hpp"
#include "core/support/Json.hpp"
#include "core/support/Time.hpp"

namespace zumbrel {

// The weekly anonymous usage report: counts and enumerated choices only (accounts per tool and
// state, projects, the command-line link, the settings chosen, how the last polls ended and the
// week's event counts). Never a name, a path, an e-mail address, an identifier or anything a tool
// printed. A plain value built from what it is given; it knows no time beyond `now`.
struct AnonymousReport {
    enum class Reason { weekly, update };

    struct Accounts {
        std::int64_t active = 0;
        std::int64_t pending = 0;
        std::int64_t hidden = 0;
        bool operator==(const Accounts&) const = default;
    };
    struct Projects {
        std::int64_t total = 0;
        std::int64_t mapped = 0;
        bool operator==(const Projects&) const = default;
    };
    struct CLI {
        bool linked = false;  // the link is in place and points at this app's helper
        bool onPath = false;  // linked, and a new terminal finds the command
        bool operator==(const CLI&) const = default;
    };
    struct Notify {
        bool nearLimit = false;
        bool expiring = false;
        bool reset = false;
        bool operator==(const Notify&) const = default;
    };
    struct SettingsChoices {
        std::string menuBar;
        std::string terminal;
        std::int64_t pollMinutes = 0;
        Notify notify;
        bool statusLineTip = false;
        bool operator==(const SettingsChoices&) const = default;
    };
    struct Logins {
        std::int64_t started = 0;
        std::int64_t failed = 0;
        bool operator==(const Logins&) const = default;
    };
    struct Week {
        std::map<std::string, std::int64_t> launches;
        std::map<std::string, std::int64_t> chosenBy;
        std::int64_t resumePicker = 0;
        std::int64_t switchCount = 0;  // written "switch"
        std::map<std::string, Logins> logins;
        std::map<std::string, std::int64_t> toolNotFound;
        std::int64_t uninstallStopped = 0;
        bool operator==(const Week&) const = default;
    };

    // The largest encoded report that may be sent or shown, in bytes.
    static constexpr std::size_t maxBytes = 4096;

    std::int64_t schema = 1;
    std::string app;
    std::int64_t macos = 0;  // the kernel's major number
    std::string arch;        // the build's architecture as `uname -m` names it
    Reason reason = Reason::weekly;
    std::map<std::string, Accounts> accounts;  // by tool: "claude", "codex", "antigravity"
    Projects projects;
    CLI cli;
    SettingsChoices settings;
    std::map<std::string, std::map<std::string, std::int64_t>> status;  // tool → poll status → count
    Week week;

    bool operator==(const AnonymousReport&) const = default;

    static AnonymousReport build(const ZumbrelConfig& config, const std::map<ProfileID, UsageSnapshot>& snapshots,
                                 CLI cli, const WeekCounters::Counts& counts, std::string app, std::int64_t macos,
                                 std::string arch, Reason reason, Time now);

    // Pretty-printed with sorted keys; none when it cannot be encoded or is over `maxBytes`.
    std::optional<std::string> json() const;
};

void to_json(Json& j, const AnonymousReport& v);

namespace json {
template <>
struct EnumText<AnonymousReport::Reason> {
    static constexpr std::string_view type = "AnonymousReport.Reason";
    static constexpr std::array<std::pair<AnonymousReport::Reason, std::string_view>, 2> cases = {{
        {AnonymousReport::Reason::weekly, "weekly"},
        {AnonymousReport::Reason::update, "update"},
    }};
};
}  // namespace json

}  // namespace zumbrel
