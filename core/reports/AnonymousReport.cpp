/*
 * Condenses the configuration, the usage snapshots and the week's counters into one plain report
 * value, and writes that value as size-limited JSON text. The build step goes tool by tool through
 * accounts, poll states and per-tool events, then through the projects, and finally copies the
 * settings and the counters that belong to no tool. The encoding step hands the finished value to
 * to_json, which fixes the key names, and yields the text or nothing. No state is kept between
 * calls: time and counters come in as arguments.
 */
#include "core/reports/AnonymousReport.hpp"

#include "core/model/Provider.hpp"

namespace zumbrel {

namespace {

// "needsRefresh" (a window past its reset) counts as stale.
std::string statusName(const UsageStatus& status) {
    return std::visit(
        [](const auto& value) -> std::string {
            using T = std::decay_t<decltype(value)>;
            // The last branch takes each alternative not named before it, so a newly added status
            // would be reported as "stale" without a compile error.
            if constexpr (std::is_same_v<T, UsageStatus::Ok>) return "ok";
            else if constexpr (std::is_same_v<T, UsageStatus::LoggedOut>) return "loggedOut";
            else if constexpr (std::is_same_v<T, UsageStatus::Unavailable>) return "unavailable";
            else if constexpr (std::is_same_v<T, UsageStatus::ApiKey>) return "apiKey";
            else return "stale";
        },
        status.value);
}

// A key that was never counted has no entry and reads as 0, which lets build treat "absent" and
// "zero" alike.
std::int64_t count(const WeekCounters::Counts& counts, const std::string& key) {
    const auto found = counts.find(key);
    return found == counts.end() ? 0 : found->second;
}

}  // namespace

AnonymousReport AnonymousReport::build(const ZumbrelConfig& config,
                                       const std::map<ProfileID, UsageSnapshot>& snapshots, CLI cli,
                                       const WeekCounters::Counts& counts, std::string app, std::int64_t macos,
                                       std::string arch, Reason reason, Time now) {
    AnonymousReport report;
    report.app = std::move(app);
    report.macos = macos;
    report.arch = std::move(arch);
    report.reason = reason;
    report.cli = cli;

    // Minutes become seconds here, the unit passed to status(): a setting of 15 gives 900.
    const double staleAfter = static_cast<double>(config.settings.staleAfterMinutes) * 60;
    // Looping over tools rather than profiles gives a tool without profiles its entry too.
    for (const Provider tool : provider::allCases) {
        const std::string name(provider::rawValue(tool));
        Accounts accounts;
        std::map<std::string, std::int64_t> tally;
        for (const auto& profile : config.profiles) {
            if (profile.provider != tool) continue;
            // Hidden is tested before pending so that each profile lands in exactly one count: one
            // that is both adds 1 to hidden and nothing to pending.
            if (profile.hidden) {
                ++accounts.hidden;
            } else if (profile.state == ProfileState::pending) {
                ++accounts.pending;
            } else {
                ++accounts.active;
                // A profile without a snapshot is active but adds no status, so the tally may sum
                // to less than the active count: three active profiles with two snapshots give a
                // sum of 2.
                const auto found = snapshots.find(profile.id);
                if (found != snapshots.end()) ++tally[statusName(found->second.status(now, staleAfter))];
            }
        }
        // Written even when all three counts are 0, unlike the status and event entries below,
        // which are left out when there is nothing to tell.
        report.accounts[name] = accounts;
        if (!tally.empty()) report.status[name] = std::move(tally);

        if (auto n = count(counts, WeekCounters::Key::launch(tool).rawValue); n > 0) report.week.launches[name] = n;
        // Filled by position, started before failed. The sum decides whether the entry is written,
        // so a failure without a counted start (0 and 1) still appears.
        const Logins logins{count(counts, WeekCounters::Key::loginStarted(tool).rawValue),
                            count(counts, WeekCounters::Key::loginFailed(tool).rawValue)};
        if (logins.started + logins.failed > 0) report.week.logins[name] = logins;
        if (auto n = count(counts, WeekCounters::Key::toolNotFound(tool).rawValue); n > 0)
            report.week.toolNotFound[name] = n;
    }

    for (const auto& project : config.projects) {
        ++report.projects.total;
        for (const auto& [tool, mapping] : project.mapping) {
            if (mapping.profile()) {
                ++report.projects.mapped;
                // A project counts as mapped once, however many tools it has a profile for: one
                // mapped for two tools adds 1, not 2.
                break;
            }
        }
    }

    const Settings& settings = config.settings;
    report.settings.menuBar = std::string(json::enumName(settings.menuBarMode));
    report.settings.terminal = std::string(json::enumName(settings.terminal));
    report.settings.pollMinutes = settings.pollIntervalMinutes.value();
    // Filled by position in the order near limit, expiring, reset. All three are bools, so a
    // swapped pair would compile and report the wrong choice.
    report.settings.notify = {settings.notifications.nearLimitEnabled, settings.notifications.expiringEnabled,
                              settings.notifications.resetEnabled};
    report.settings.statusLineTip = settings.statusLineTip;

    for (const auto how : {WeekCounters::Chosen::auto_, WeekCounters::Chosen::explicit_,
                           WeekCounters::Chosen::project, WeekCounters::Chosen::fallback}) {
        if (auto n = count(counts, WeekCounters::Key::chosen(how).rawValue); n > 0)
            report.week.chosenBy[std::string(WeekCounters::rawValue(how))] = n;
    }
    // These three are plain numbers in the report and stay in it at 0, while the maps above leave
    // out zero counts.
    report.week.resumePicker = count(counts, WeekCounters::Key::resumePicker().rawValue);
    report.week.switchCount = count(counts, WeekCounters::Key::switchCommand().rawValue);
    report.week.uninstallStopped = count(counts, WeekCounters::Key::uninstallStopped().rawValue);
    return report;
}

void to_json(Json& j, const AnonymousReport& v) {
    // Started as an explicit object because a default Json is null: with no entries the key must
    // still hold {}. The same goes for logins and status.
    Json accounts = Json::object();
    for (const auto& [tool, a] : v.accounts)
        accounts[tool] = Json{{"active", a.active}, {"hidden", a.hidden}, {"pending", a.pending}};
    Json logins = Json::object();
    for (const auto& [tool, l] : v.week.logins) logins[tool] = Json{{"failed", l.failed}, {"started", l.started}};
    Json status = Json::object();
    for (const auto& [tool, tally] : v.status) status[tool] = Json(tally);
    j = Json{
        {"schema", v.schema},
        {"app", v.app},
        {"macos", v.macos},
        {"arch", v.arch},
        {"reason", std::string(json::enumName(v.reason))},
        {"accounts", accounts},
        {"projects", Json{{"mapped", v.projects.mapped}, {"total", v.projects.total}}},
        {"cli", Json{{"linked", v.cli.linked}, {"onPath", v.cli.onPath}}},
        {"settings", Json{{"menuBar", v.settings.menuBar},
                          {"notify", Json{{"expiring", v.settings.notify.expiring},
                                          {"nearLimit", v.settings.notify.nearLimit},
                                          {"reset", v.settings.notify.reset}}},
                          {"pollMinutes", v.settings.pollMinutes},
                          {"statusLineTip", v.settings.statusLineTip},
                          {"terminal", v.settings.terminal}}},
        {"status", status},
        {"week", Json{{"chosenBy", Json(v.week.chosenBy)},
                      {"launches", Json(v.week.launches)},
                      {"logins", logins},
                      {"resumePicker", v.week.resumePicker},
                      {"switch", v.week.switchCount},
                      {"toolNotFound", Json(v.week.toolNotFound)},
                      {"uninstallStopped", v.week.uninstallStopped}}},
    };
}

std::optional<std::string> AnonymousReport::json() const {
    try {
        std::string text = json::dump(Json(*this));
        // The limit counts encoded bytes, not characters: 4096 bytes pass, 4097 give none. An
        // oversized report is dropped whole, since a cut text would no longer be valid JSON.
        if (text.size() > maxBytes) return std::nullopt;
        return text;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace zumbrel
