#include "core/store/ZumbrelConfig.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <set>

#include "core/store/PathMatcher.hpp"

namespace zumbrel {

namespace {

void mix(size_t& h, size_t v) {
    h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
}

// Whether something exists at the path as written: a relative path is taken from the current
// folder and a tilde is an ordinary character.
bool existsAsWritten(const std::string& path) {
    struct stat status {};
    return path.find('\0') == std::string::npos && ::stat(path.c_str(), &status) == 0;
}

}  // namespace

// ---- Errors ------------------------------------------------------------------------------------

ZumbrelConfig::Error::Error(Kind kind, std::string message) : zumbrel::Error(std::move(message)), kind_(kind) {}

ZumbrelConfig::Error ZumbrelConfig::Error::unsupportedSchemaVersion(std::int64_t version) {
    Error e(Kind::unsupportedSchemaVersion, "config.json has schema version " + std::to_string(version) +
                                                "; this Zumbrel supports " +
                                                std::to_string(currentSchemaVersion) + ".");
    e.schemaVersion_ = version;
    return e;
}

ZumbrelConfig::Error ZumbrelConfig::Error::duplicateProfileID(ProfileID id) {
    Error e(Kind::duplicateProfileID, "Duplicate profile id '" + id.rawValue + "'.");
    e.profileID_ = std::move(id);
    return e;
}

ZumbrelConfig::Error ZumbrelConfig::Error::duplicateProject(std::string path) {
    Error e(Kind::duplicateProject, "Duplicate project '" + path + "'.");
    e.path_ = std::move(path);
    return e;
}

ZumbrelConfig::Error ZumbrelConfig::Error::projectsAreTheSameFolder(std::string first, std::string second) {
    Error e(Kind::projectsAreTheSameFolder,
            "Projects '" + first + "' and '" + second +
                "' are the same folder. Remove one with `zumbrel rm`, using an older Zumbrel, or edit "
                "config.json, then try again.");
    e.path_ = std::move(first);
    e.otherPath_ = std::move(second);
    return e;
}

ZumbrelConfig::Error ZumbrelConfig::Error::invalidRule(std::string project, Provider tool, std::string problem) {
    Error e(Kind::invalidRule, "Project '" + project + "': the " + std::string(provider::displayName(tool)) +
                                   " rule " + problem + ".");
    e.path_ = std::move(project);
    e.tool_ = tool;
    e.problem_ = std::move(problem);
    return e;
}

std::string ZumbrelConfig::Error::listsNoAccounts() {
    return "lists no accounts";
}

std::string ZumbrelConfig::Error::listsUnknownAccount(const ProfileID& id) {
    return "lists unknown account '" + id.rawValue + "'";
}

std::string ZumbrelConfig::Error::listsAccountOfAnotherTool(const ProfileID& id, Provider tool) {
    return "lists '" + id.rawValue + "', which isn't a " + std::string(provider::displayName(tool)) + " account";
}

// ---- Reading and writing -----------------------------------------------------------------------

ZumbrelConfig ZumbrelConfig::decode(const Json& j, const std::optional<RealUser>& user) {
    // The order of the steps decides which failure a broken file reports.
    const auto version = json::required<std::int64_t>(j, "schemaVersion");
    if (version != 1 && version != currentSchemaVersion) throw Error::unsupportedSchemaVersion(version);

    ZumbrelConfig config;
    config.profiles = json::required<std::vector<Profile>>(j, "profiles");
    config.projects = json::required<std::vector<Project>>(j, "projects");
    if (version == 1) config.projects = upgrade(std::move(config.projects), user);
    config.settings = json::required<Settings>(j, "settings");
    config.schemaVersion = currentSchemaVersion;
    config.validate();
    return config;
}

void to_json(Json& j, const ZumbrelConfig& v) {
    j = Json::object();
    json::put(j, "schemaVersion", v.schemaVersion);
    json::put(j, "profiles", v.profiles);
    json::put(j, "projects", v.projects);
    json::put(j, "settings", v.settings);
}

void from_json(const Json& j, ZumbrelConfig& v) {
    v = ZumbrelConfig::decode(j, std::nullopt);
}

std::vector<Project> ZumbrelConfig::upgrade(std::vector<Project> projects, const std::optional<RealUser>& user) {
    // Upgraded path -> the path as written of the project that has it.
    std::map<std::string, std::string> seen;
    for (auto& project : projects) {
        const std::string written = project.path;
        std::string upgraded = written;
        if (existsAsWritten(written)) {
            // The only folder that can't be made canonical here is one behind a tilde when the
            // home folder isn't known; it stays as written, like a folder that doesn't exist.
            const bool needsHome = !written.empty() && written.front() == '~';
            if (user) upgraded = PathMatcher::normalize(written, *user);
            else if (!needsHome) upgraded = PathMatcher::normalizeLiteral(written);
        }
        if (auto it = seen.find(upgraded); it != seen.end())
            throw Error::projectsAreTheSameFolder(it->second, written);
        seen.emplace(upgraded, written);
        project.path = std::move(upgraded);
    }
    return projects;
}

// ---- Validation and queries --------------------------------------------------------------------

void ZumbrelConfig::validate() const {
    std::set<ProfileID> ids;
    for (const auto& p : profiles)
        if (!ids.insert(p.id).second) throw Error::duplicateProfileID(p.id);

    std::set<std::string> paths;
    for (const auto& project : projects)
        if (!paths.insert(project.path).second) throw Error::duplicateProject(project.path);

    for (const auto& project : projects) {
        for (const auto& [tool, rule] : project.rules) {
            const auto* listed = rule.profiles();
            if (!listed) continue;
            if (listed->empty()) throw Error::invalidRule(project.path, tool, Error::listsNoAccounts());
            // The set is ordered by the ids' text, so the first bad id in that order is reported.
            for (const auto& id : *listed) {
                const auto found = profile(id);
                if (!found) throw Error::invalidRule(project.path, tool, Error::listsUnknownAccount(id));
                if (found->provider != tool)
                    throw Error::invalidRule(project.path, tool, Error::listsAccountOfAnotherTool(id, tool));
            }
        }
    }
}

std::optional<Profile> ZumbrelConfig::profile(const ProfileID& id) const {
    const auto it = std::find_if(profiles.begin(), profiles.end(), [&](const Profile& p) { return p.id == id; });
    if (it == profiles.end()) return std::nullopt;
    return *it;
}

std::optional<Profile> ZumbrelConfig::pinned() const {
    if (!settings.pinnedProfile) return std::nullopt;
    auto found = profile(*settings.pinnedProfile);
    if (!found || found->hidden) return std::nullopt;
    return found;
}

void ZumbrelConfig::forget(const ProfileID& id) {
    std::erase_if(profiles, [&](const Profile& p) { return p.id == id; });

    for (auto& project : projects) {
        std::erase_if(project.mapping, [&](const auto& entry) {
            const ProfileID* named = entry.second.profile();
            return named && *named == id;
        });
        for (auto& [tool, rule] : project.rules) {
            auto* only = std::get_if<Rule::Only>(&rule.value);
            if (!only || only->profiles.erase(id) == 0) continue;
            if (only->profiles.empty()) rule = Rule::off(Rule::OffReason::noAccountsLeft);
        }
    }

    if (settings.pinnedProfile == id) settings.pinnedProfile.reset();
    for (auto& [tool, mapping] : settings.fallback) {
        const ProfileID* named = mapping.profile();
        if (named && *named == id) mapping = Mapping::makeAuto();
    }
}

}  // namespace zumbrel

size_t std::hash<zumbrel::ZumbrelConfig>::operator()(const zumbrel::ZumbrelConfig& c) const noexcept {
    size_t h = std::hash<std::int64_t>{}(c.schemaVersion);
    for (const auto& p : c.profiles) {
        zumbrel::mix(h, std::hash<zumbrel::ProfileID>{}(p.id));
        zumbrel::mix(h, static_cast<size_t>(p.provider));
        zumbrel::mix(h, std::hash<std::string>{}(p.name));
        zumbrel::mix(h, p.home.path() ? std::hash<std::string>{}(*p.home.path()) : 0x51ed27);
        zumbrel::mix(h, static_cast<size_t>(p.state));
        zumbrel::mix(h, p.hidden ? 1 : 0);
        zumbrel::mix(h, std::hash<long long>{}(p.createdAt.time_since_epoch().count()));
        if (p.account) {
            zumbrel::mix(h, std::hash<std::string>{}(p.account->email));
            zumbrel::mix(h, p.account->organization ? std::hash<std::string>{}(*p.account->organization) : 0x0a7);
        }
    }
    for (const auto& project : c.projects) zumbrel::mix(h, std::hash<zumbrel::Project>{}(project));
    zumbrel::mix(h, std::hash<zumbrel::Settings>{}(c.settings));
    return h;
}
