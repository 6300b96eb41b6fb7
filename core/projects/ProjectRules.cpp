/*
 * Narrows a configuration down step by step: session folders become the projects containing them,
 * those projects become one tool's RuleSet, and the set splits the tool's profiles. rules() builds
 * on projects(), which asks projectContaining() for each folder. allowedProfiles() takes a
 * finished set, so the caller gets one from rules() first.
 */
#include "core/projects/ProjectRules.hpp"

#include "core/store/PathMatcher.hpp"

namespace zumbrel {

namespace {

// The innermost project containing a folder that is already canonical.
std::optional<Project> innermost(const ZumbrelConfig& config, std::string_view folder) {
    // Every match contains the same folder, so a longer path is a deeper one. For /a/b/c, the
    // projects /a (2 characters) and /a/b (4) both match and /a/b wins.
    const Project* best = nullptr;
    for (const auto& project : config.projects) {
        if (!PathMatcher::contains(project.path, folder)) continue;
        // Strictly longer only, so the earlier of two equally long paths stays.
        if (!best || project.path.size() > best->path.size()) best = &project;
    }
    if (!best) return std::nullopt;
    return *best;
}

}  // namespace

std::optional<Project> ProjectRules::projectContaining(const ZumbrelConfig& config, std::string_view folder,
                                                       const RealUser& user) {
    return innermost(config, PathMatcher::normalize(folder, user));
}

std::vector<Project> ProjectRules::projects(const ZumbrelConfig& config, const LaunchFolders& folders,
                                            const RealUser& user) {
    std::vector<Project> found;
    const auto add = [&](const std::string& folder) {
        auto project = projectContaining(config, folder, user);
        if (!project) return;
        // Both folders may lie in one project; without this check its rule would be entered twice
        // and its name listed twice among the blockers.
        for (const auto& earlier : found) {
            if (earlier.path == project->path) return;
        }
        found.push_back(std::move(*project));
    };
    if (folders.origin) add(*folders.origin);
    add(folders.effective);
    return found;
}

RuleSet ProjectRules::rules(const ZumbrelConfig& config, Provider provider, const LaunchFolders& folders,
                            const RealUser& user) {
    RuleSet set;
    set.provider = provider;
    for (auto& project : projects(config, folders, user)) {
        // The rule is read before the next line moves the project away.
        Rule rule = project.ruleFor(provider);
        set.entries.push_back(RuleSet::Entry{std::move(project), std::move(rule)});
    }
    return set;
}

ProjectRules::AllowedProfiles ProjectRules::allowedProfiles(const ZumbrelConfig& config, Provider provider,
                                                            const RuleSet& rules, bool force) {
    AllowedProfiles result;
    for (const auto& profile : config.profiles) {
        if (profile.provider != provider) continue;
        // With force the rules aren't consulted. The set's own provider isn't compared with the
        // argument, so both must be for the same tool.
        if (force || rules.allows(profile.id)) result.allowed.push_back(profile);
        else result.excluded.push_back(profile);
    }
    return result;
}

}  // namespace zumbrel
