/*
 * Turns the configuration and the usage snapshots into plain display values, keeping nothing
 * between calls. The main path gathers each tool's choosable accounts once, then walks the
 * projects: it copies every tool's rule into the row, asks one shared resolver which account a
 * launch would get, and sorts the candidates by the rule into options and a count. The split of
 * projects for one account goes by the rules alone and needs no resolver.
 */
#include "app/model/ProjectsViewModel.hpp"

#include <utility>

#include "app/model/DerivedValues.hpp"
#include "app/model/Percent.hpp"
#include "core/platform/Error.hpp"
#include "core/platform/Files.hpp"
#include "core/resolution/ProfileResolver.hpp"

namespace zumbrel {

namespace {

// An account without a snapshot and one whose snapshot yields no window give the same text.
std::string detail(const ProfileID& id, const ProjectsViewModel::Snapshots& snapshots) {
    const auto snapshot = snapshots.find(id);
    if (snapshot == snapshots.end()) return "no data";
    const auto window = tightest(snapshot->second.windows);
    if (!window) return "no data";
    return std::to_string(percent::left(window->usedFraction)) + "% left";
}

}  // namespace

std::vector<ProjectsViewModel::Row::AllowedTool> ProjectsViewModel::Row::allowedTools() const {
    std::vector<AllowedTool> allowed;
    for (const Provider tool : provider::allCases) {
        const auto rule = rules.find(tool);
        if (rule == rules.end()) {
            // A tool missing from the map counts as allowed and unlimited. `rows` stores an entry
            // for every tool, so this matters only for a row filled in some other way.
            allowed.push_back({tool, false});
        } else if (rule->second.kind() != Rule::Kind::off) {
            allowed.push_back({tool, rule->second.isRestricted()});
        }
    }
    return allowed;
}

bool ProjectsViewModel::existsOnDisk(const std::string& path) { return !path.empty() && files::statOf(path); }

std::vector<ProjectsViewModel::Row> ProjectsViewModel::rows(const ZumbrelConfig& config, const Snapshots& snapshots,
                                                            Time now, const std::string& home, const RealUser& user,
                                                            const FileExists& fileExists) {
    // Only the accounts a fallback could name take part: those being signed in, being removed or
    // hidden show nowhere in the rows, and a tool without any gets no line.
    std::vector<std::pair<Provider, std::vector<Profile>>> usable;
    for (const Provider tool : provider::allCases) {
        if (auto accounts = derived::choosableProfiles(config, tool); !accounts.empty())
            usable.emplace_back(tool, std::move(accounts));
    }

    // One resolver and one `now` serve all projects, so every row is judged at the same moment.
    const ProfileResolver resolver(config, snapshots, now, user);
    std::vector<Row> rows;
    for (const Project& project : config.projects) {
        Row row;
        row.path = project.path;
        row.addedAt = project.addedAt;
        row.name = project.displayName();
        row.displayPath = abbreviate(project.path, home);
        row.exists = fileExists(project.path);
        // Filled before the tool lines, which look their rule up with `at` and would throw on a
        // missing entry.
        for (const Provider tool : provider::allCases) row.rules.emplace(tool, project.ruleFor(tool));

        for (const auto& [tool, candidates] : usable) {
            const Rule& rule = row.rules.at(tool);
            if (rule.kind() == Rule::Kind::off) continue;
            ToolLine line;
            line.provider = tool;
            // Inside a project the resolver takes a missing mapping as auto.
            line.mapping = project.mappingFor(tool).value_or(Mapping::makeAuto());
            // A failed choice costs only the account: `resolved` stays empty, `viaAuto` keeps its
            // default of true, and the options are still listed. An exception that isn't an
            // `Error` ends the whole call.
            try {
                const auto resolution = resolver.resolve(tool, project.path, std::nullopt);
                line.resolved = resolution.profile.id;
                line.viaAuto = resolution.viaAuto;
            } catch (const Error&) {
                // No account can be chosen here now: the line says so by having none.
            }
            // Each candidate is either listed or counted: with three candidates and a rule that
            // admits one, the line gets one option and `disallowed` is 2.
            for (const Profile& candidate : candidates) {
                if (rule.allows(candidate.id)) {
                    line.options.push_back({candidate.id, detail(candidate.id, snapshots)});
                } else {
                    ++line.disallowed;
                }
            }
            line.limited = rule.isRestricted();
            row.tools.push_back(std::move(line));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// Works on text alone, with `home` given without a trailing slash. For the home "/home/u",
// "/home/u/src" leaves "/src" and becomes "~/src", while "/home/user" leaves "ser" and is returned
// whole.
std::string ProjectsViewModel::abbreviate(std::string_view path, std::string_view home) {
    if (home.empty() || !path.starts_with(home)) return std::string(path);
    const std::string_view rest = path.substr(home.size());
    // A sibling whose name only begins with the home's name stays as it is.
    if (!rest.empty() && rest.front() != '/') return std::string(path);
    return "~" + std::string(rest);
}

ProjectsViewModel::LaunchProjects ProjectsViewModel::launchProjects(const Profile& profile, const ZumbrelConfig& config) {
    LaunchProjects projects;
    for (const Project& project : config.projects) {
        // Only the rule for the profile's own provider is asked; limits on another tool don't
        // matter here.
        if (project.ruleFor(profile.provider).allows(profile.id)) {
            projects.allowed.push_back({project.displayName(), project.path});
        } else {
            projects.disallowed.push_back(project.displayName());
        }
    }
    return projects;
}

}  // namespace zumbrel
