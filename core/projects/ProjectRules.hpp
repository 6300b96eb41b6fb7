#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "core/model/Profile.hpp"
#include "core/model/Project.hpp"
#include "core/model/Provider.hpp"
#include "core/platform/RealUser.hpp"
#include "core/projects/LaunchFolders.hpp"
#include "core/projects/RuleSet.hpp"
#include "core/store/ZumbrelConfig.hpp"

namespace zumbrel {

// Which projects apply to a session and what they say about one tool's accounts. Pure questions
// over a configuration; the only file system work is the canonical form of the folders asked
// about (PathMatcher), once per folder. Stored project paths are used as stored: the registry
// made them canonical.
struct ProjectRules {
    // A tool's profiles split by the rules, both halves in configuration order.
    struct AllowedProfiles {
        std::vector<Profile> allowed;
        std::vector<Profile> excluded;

        bool operator==(const AllowedProfiles&) const = default;
    };

    // The innermost project whose folder is or contains `folder`: the longest matching path, the
    // earlier project among equally long ones. `folder` is brought to canonical form first (a
    // relative folder counts from the current folder; `user` is whose home a tilde stands for).
    static std::optional<Project> projectContaining(const ZumbrelConfig& config, std::string_view folder,
                                                    const RealUser& user);

    // The projects that apply to a session: the project containing the origin folder, then the
    // one containing the effective folder unless it is the same project. Zero, one or two; a
    // project that merely encloses one of them does not apply.
    static std::vector<Project> projects(const ZumbrelConfig& config, const LaunchFolders& folders,
                                         const RealUser& user);

    // The tool's rule in each applying project, in the order of `projects`.
    static RuleSet rules(const ZumbrelConfig& config, Provider provider, const LaunchFolders& folders,
                         const RealUser& user);

    // Every profile of the tool, whatever its state or hidden flag, split by the rule set; with
    // `force` all of them are allowed. State, hidden flag and usage are the scorer's business.
    static AllowedProfiles allowedProfiles(const ZumbrelConfig& config, Provider provider, const RuleSet& rules,
                                           bool force);
};

}  // namespace zumbrel
