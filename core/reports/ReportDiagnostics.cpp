/*
 * Builds the diagnostics attached to a report as one JSON document, put together entirely in the
 * constructor and kept as text. A redactor comes first, either handed in or made from the user's
 * homes and the project names and paths; free texts go through it one by one, and the finished
 * document goes through it again before it is encoded. Tool versions are cut down to the bare
 * number and poll outcomes to fixed words. A standard exception on the way leaves an empty object
 * instead of reaching the caller.
 */
#include "core/reports/ReportDiagnostics.hpp"

#include <chrono>

#include "core/platform/SystemFacts.hpp"
#include "core/support/Regex.hpp"
#include "core/support/StoredDate.hpp"

namespace zumbrel {

namespace {

std::string resultName(const FetchOutcome& outcome) {
    return std::visit(
        [](const auto& value) -> std::string {
            using T = std::decay_t<decltype(value)>;
            // Whatever is not named in the first three branches ends as "apiKey", so a new outcome
            // needs its own branch here.
            if constexpr (std::is_same_v<T, FetchOutcome::Ok>) return "ok";
            else if constexpr (std::is_same_v<T, FetchOutcome::LoggedOut>) return "loggedOut";
            else if constexpr (std::is_same_v<T, FetchOutcome::Unavailable>) return "unavailable";
            else return "apiKey";
        },
        outcome.value);
}

// ISO 8601 in UTC, whole seconds: 2026-01-31T09:05:00Z.
std::string wholeSeconds(Time at) {
    // Rounds down to the second, so 09:05:00.900 becomes 09:05:00.
    std::string text = StoredDate::format(std::chrono::floor<std::chrono::seconds>(at));
    const auto dot = text.rfind('.');
    // Removes the dot and the digits but keeps the last character, the zone letter: in
    // "09:05:00.000Z" the four characters ".000" go and "Z" stays.
    if (dot != std::string::npos) text.erase(dot, text.size() - dot - 1);
    return text;
}

}  // namespace

std::pair<std::string, std::string> ReportDiagnostics::Context::system() {
    return {SystemFacts::currentSystemLine(), std::string(SystemFacts::architecture())};
}

std::vector<std::string> ReportDiagnostics::privateTerms(const ZumbrelConfig& config) {
    std::vector<std::string> terms;
    for (const auto& project : config.projects) {
        // Both the given name and the folder name are collected, since either may turn up in a
        // message: a project "Store" in /Users/me/dev/shop yields "Store" and "shop".
        if (project.name) terms.push_back(*project.name);
        terms.push_back(std::filesystem::path(project.path).filename().string());
    }
    return terms;
}

std::vector<std::string> ReportDiagnostics::privatePaths(const ZumbrelConfig& config,
                                                         const std::vector<std::string>& homes) {
    std::vector<std::string> paths;
    for (const auto& project : config.projects) {
        paths.push_back(project.path);
        for (const auto& home : homes) {
            // The slash check keeps a home from matching a longer sibling: /Users/me must not
            // match /Users/meg/shop. The size check asks for at least one character after the
            // slash. With home /Users/me, /Users/me/dev/shop also adds "~/dev/shop".
            if (project.path.size() > home.size() + 1 && project.path.compare(0, home.size(), home) == 0 &&
                project.path[home.size()] == '/')
                paths.push_back("~" + project.path.substr(home.size()));
        }
    }
    return paths;
}

std::optional<std::string> ReportDiagnostics::version(std::string_view text) {
    // [0-9] rather than \d: in Unicode mode \d also takes other scripts' digits.
    static const Regex pattern(R"([0-9]+\.[0-9]+(?:\.[0-9]+)?(?:[-+][0-9A-Za-z.]{1,20})?)");
    // Takes the first match anywhere in the text, and at least one dot is required: "tool 1.4.2
    // (abc)" gives "1.4.2", while "tool 7" gives none.
    const auto match = pattern.search(text);
    if (!match) return std::nullopt;
    return match->text();
}

// The snapshot may be null; the account is then listed without "lastCheck" and "plan".
Json ReportDiagnostics::account(const Profile& profile, const UsageSnapshot* snapshot, Time now) {
    Json object = Json::object();
    object["hidden"] = profile.hidden;
    object["id"] = profile.id.rawValue;
    object["state"] = std::string(json::enumName(profile.state));
    object["tool"] = std::string(provider::cliName(profile.provider));
    if (snapshot) {
        // Whole minutes, with the rest dropped: 150 seconds give 2, and 59 give 0.
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - snapshot->lastPoll()).count();
        object["lastCheck"] = Json{{"minutesAgo", seconds / 60}, {"result", resultName(snapshot->outcome)}};
        if (snapshot->identity && snapshot->identity->plan) object["plan"] = *snapshot->identity->plan;
    }
    return object;
}

ReportDiagnostics::ReportDiagnostics(const Context& context, const ZumbrelConfig& config, const Snapshots& snapshots,
                                     const std::vector<ProblemLog::Problem>& problems, Time now,
                                     std::optional<Redactor> given, const RealUser& user) {
    try {
        // Homes are looked up once and used twice, for the redactor itself and for the "~" forms
        // of the project paths. The lambda runs only when no redactor was given.
        const Redactor redactor = given ? std::move(*given) : [&] {
            const auto homes = Redactor::defaultHomes(user);
            return Redactor(homes, privateTerms(config), privatePaths(config, homes));
        }();

        Json document = Json::object();
        document["app"] = Json{{"build", context.build}, {"version", context.app}};
        document["macOS"] = context.macOS;
        document["mac"] = context.mac;
        Json tools = Json::object();
        // A tool whose text holds no version number is left out, so its raw output never stands in
        // for one.
        for (const auto& [name, text] : context.tools)
            if (auto number = version(text)) tools[name] = *number;
        document["tools"] = tools;
        document["commandLine"] = context.commandLine;
        document["anonymousUsage"] = context.anonymousUsage;
        std::size_t withRules = 0;
        for (const auto& project : config.projects)
            if (!project.rules.empty()) ++withRules;
        document["projects"] = Json{{"count", config.projects.size()}, {"withRules", withRules}};
        Json accounts = Json::array();
        for (const auto& profile : config.profiles) {
            const auto found = snapshots.find(profile.id);
            accounts.push_back(account(profile, found == snapshots.end() ? nullptr : &found->second, now));
        }
        document["accounts"] = accounts;
        Json recent = Json::array();
        // Each message is redacted as free text before it enters the document.
        for (const auto& problem : problems)
            recent.push_back(Json{{"area", problem.area},
                                  {"at", wholeSeconds(problem.at)},
                                  {"message", redactor.freeText(problem.message)}});
        document["recentProblems"] = recent;
        // Settings get their own try so that a failure to encode or read them back costs only this
        // key, not the whole document. The right side is evaluated first, so no null "settings" is
        // left behind.
        try {
            Json settings = config.settings;
            document["settings"] = json::parse(settings.dump());
        } catch (const std::exception&) {
        }
        if (context.attachedError) document["attachedError"] = redactor.freeText(*context.attachedError);

        // This pass over the whole document also reaches the values added without freeText, such
        // as the plan, the problem areas and the settings.
        json_ = json::dump(redactor.json(document));
    } catch (const std::exception&) {
        // Still valid JSON, so a reader of the text can parse it even after a failure.
        json_ = "{}";
    }
}

}  // namespace zumbrel
