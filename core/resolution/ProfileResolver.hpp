#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/model/Profile.hpp"
#include "core/model/ProfileID.hpp"
#include "core/model/Project.hpp"
#include "core/model/Provider.hpp"
#include "core/model/Usage.hpp"
#include "core/platform/RealUser.hpp"
#include "core/projects/LaunchFolders.hpp"
#include "core/projects/ProjectRef.hpp"
#include "core/projects/ProjectRules.hpp"
#include "core/projects/RuleSet.hpp"
#include "core/resolution/IdentityState.hpp"
#include "core/resolution/ResolutionError.hpp"
#include "core/store/ZumbrelConfig.hpp"
#include "core/support/Time.hpp"

namespace zumbrel {

// Which account a tool uses for a session in a folder. In order of authority: an account named
// explicitly, the mapping of the project containing the folder, the settings' fallback when no
// project contains it, and otherwise the best allowed account by the scorer. Project rules limit
// which accounts may run at all; `force` lets an explicit or automatic choice pass over them and
// records which rules it overrode.
//
// A pure computation over its fields: resolving changes nothing, and the only file system work is
// the canonical form of the folders asked about.
class ProfileResolver {
public:
    // The answer.
    struct Resolution {
        // Where the choice came from.
        struct Source {
            // A project contains the folder (the scorer may still have chosen inside it).
            struct Project {
                std::string path;
                bool operator==(const Project&) const = default;
            };
            // The account was named explicitly.
            struct Flag {
                bool operator==(const Flag&) const = default;
            };
            // No project contains the folder.
            struct Fallback {
                bool operator==(const Fallback&) const = default;
            };
            std::variant<Project, Flag, Fallback> value;

            static Source project(std::string path) { return Source{Project{std::move(path)}}; }
            static Source flag() { return Source{Flag{}}; }
            static Source fallback() { return Source{Fallback{}}; }
            // The project's path for `project`; nullptr otherwise.
            const std::string* projectPath() const;

            bool operator==(const Source&) const = default;
        };

        // The chosen account, as the configuration stores it.
        Profile profile;
        Source source;
        // Whether the scorer chose the account.
        bool viaAuto = false;
        // The scorer's line for the chosen account; only when `viaAuto`.
        std::optional<std::string> reason{};
        // Notes for the user, in the order they arose (at most two).
        std::vector<std::string> warnings{};
        // Whether some applying project does not allow the account and `force` let it through.
        bool forced = false;
        // The projects whose rules `force` overrode for the account; empty unless `forced`.
        std::vector<ProjectRef> overridden{};

        bool operator==(const Resolution&) const = default;
    };

    ZumbrelConfig config;
    // The latest usage snapshot of each polled account.
    std::map<ProfileID, UsageSnapshot> snapshots;
    // The instant the scorer judges limit windows at.
    Time now;
    // Whose home folder a tilde in a folder stands for.
    RealUser user;

    ProfileResolver(ZumbrelConfig config, std::map<ProfileID, UsageSnapshot> snapshots, Time now, RealUser user)
        : config(std::move(config)), snapshots(std::move(snapshots)), now(now), user(std::move(user)) {}

    // The full resolution. `folders.effective` must already be canonical. Fails with
    // ResolutionError, or with Scorer::NoEligibleProfile when auto finds no account in a place
    // without restrictions (or with `force`).
    Resolution resolve(Provider provider, const LaunchFolders& folders, const std::optional<std::string>& explicitName,
                       bool force, const IdentityState& identities) const;
    // The same for a session in `directory` with no origin, no `force` and no identity records.
    Resolution resolve(Provider provider, const std::string& directory,
                       const std::optional<std::string>& explicitName) const;

    // The innermost project containing the folder.
    std::optional<Project> project(std::string_view containing) const;
    // The projects that apply to a session, the origin's first.
    std::vector<Project> projects(const LaunchFolders& folders) const;
    // The tool's rules in the applying projects.
    RuleSet rules(Provider provider, const LaunchFolders& folders) const;
    // The tool's profiles split into allowed and excluded (with `force`, all allowed).
    ProjectRules::AllowedProfiles allowedProfiles(Provider provider, const LaunchFolders& folders, bool force) const;

private:
    std::optional<UsageSnapshot> snapshotOf(const ProfileID& id) const;
    std::optional<Account> driftCheck(const Profile& profile, const RuleSet& rules,
                                      const IdentityState& identities) const;
    Resolution resolveExplicit(Provider provider, const std::string& name, bool force, const RuleSet& rules,
                               const IdentityState& identities) const;
};

}  // namespace zumbrel
