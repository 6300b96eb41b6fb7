#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/Mapping.hpp"
#include "core/model/Profile.hpp"
#include "core/model/ProfileID.hpp"
#include "core/model/Provider.hpp"
#include "core/model/Rule.hpp"
#include "core/model/Usage.hpp"
#include "core/platform/RealUser.hpp"
#include "core/store/ZumbrelConfig.hpp"
#include "core/support/Time.hpp"

namespace zumbrel {

// The registered project folders as the popover's projects tab and the settings' projects pane
// show them: per folder, per tool, which account a launch there would use, which accounts the
// user may pick and how much each has left. Pure functions of their arguments (and of whether
// each folder exists); every read rebuilds the values.
struct ProjectsViewModel {
    using Snapshots = std::map<ProfileID, UsageSnapshot>;
    using FileExists = std::function<bool(const std::string& path)>;

    // One account the user may pick for a tool in a project.
    struct Option {
        ProfileID id;
        // "<N>% left" of the account's tightest window, or "no data".
        std::string detail;
        bool operator==(const Option&) const = default;
    };

    // One tool of one project.
    struct ToolLine {
        Provider provider = Provider::claude;
        // The project's stored choice; auto when it stores none.
        Mapping mapping = Mapping::makeAuto();
        // The account a launch of the tool in the folder would use now; none when none can be chosen.
        std::optional<ProfileID> resolved;
        // Whether scoring chose `resolved` (also true when nothing could be chosen).
        bool viaAuto = true;
        // The accounts the project's rule admits, in configuration order.
        std::vector<Option> options;
        // The project limits the tool to some accounts.
        bool limited = false;
        // How many of the tool's usable accounts the rule keeps out.
        int disallowed = 0;
        bool operator==(const ToolLine&) const = default;
    };

    // One project.
    struct Row {
        // The folder as stored; also the row's identity.
        std::string path;
        Time addedAt{};
        std::string name;
        std::string displayPath;
        bool exists = false;
        // One line per tool that has a usable account and is not off here, in tool order.
        std::vector<ToolLine> tools;
        // The project's rule for every tool, shown or not.
        std::map<Provider, Rule> rules;

        struct AllowedTool {
            Provider provider = Provider::claude;
            bool limited = false;
            bool operator==(const AllowedTool&) const = default;
        };
        // The tools not off here, in tool order; `limited` for an `only` rule.
        std::vector<AllowedTool> allowedTools() const;

        bool operator==(const Row&) const = default;
    };

    // Whether anything exists at the path (following links).
    static bool existsOnDisk(const std::string& path);

    // One row per project, in configuration order. `home` only shortens the paths shown; `user`
    // is whose home a tilde stands for when the resolver compares folders.
    static std::vector<Row> rows(const ZumbrelConfig& config, const Snapshots& snapshots, Time now,
                                 const std::string& home, const RealUser& user,
                                 const FileExists& fileExists = &ProjectsViewModel::existsOnDisk);

    // The path with `home` written as "~" when it is the home or inside it; unchanged otherwise,
    // and always unchanged for an empty home.
    static std::string abbreviate(std::string_view path, std::string_view home);

    struct LaunchProject {
        std::string name;
        std::string path;
        bool operator==(const LaunchProject&) const = default;
    };
    struct LaunchProjects {
        std::vector<LaunchProject> allowed;
        // The names of the projects whose rule keeps the account out.
        std::vector<std::string> disallowed;
        bool operator==(const LaunchProjects&) const = default;
    };
    // The projects the account may be launched in, by the projects' rules alone.
    static LaunchProjects launchProjects(const Profile& profile, const ZumbrelConfig& config);
};

}  // namespace zumbrel
