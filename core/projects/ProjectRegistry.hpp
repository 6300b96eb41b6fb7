#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/model/Mapping.hpp"
#include "core/model/ProfileID.hpp"
#include "core/model/Project.hpp"
#include "core/model/Provider.hpp"
#include "core/model/Rule.hpp"
#include "core/platform/Error.hpp"
#include "core/store/ZumbrelConfig.hpp"
#include "core/store/ZumbrelPaths.hpp"
#include "core/support/Time.hpp"

namespace zumbrel {

// Why a change to the project list was refused; `what()` is the sentence for the user. Paths and
// project names come from the file system and are shown with control characters replaced, so a
// folder name can't break the message or the terminal it is printed to; the error keeps them as
// they are.
class ProjectError : public Error {
public:
    enum class Kind {
        notAFolder,
        notRegistered,
        notInProject,
        invalidName,
        pinNotAllowed,
        pinNotUsable,
        changedElsewhere,
        unknownProfile,
        wrongTool,
    };

    static ProjectError notAFolder(std::string path);
    static ProjectError notRegistered(std::string path);
    static ProjectError notInProject(std::string path);
    // `problem` completes "That name …": "is blank" or "has a line break or a control character".
    static ProjectError invalidName(std::string problem);
    // `project` is the project's name, or the last component of its path when it has none.
    static ProjectError pinNotAllowed(ProfileID id, std::string project);
    static ProjectError pinNotUsable(ProfileID id);
    static ProjectError changedElsewhere(std::string path);
    // A pin or a rule names an account that no profile is: "No profile '<name>'. See `zumbrel
    // profile ls`." (the same sentence the resolver gives).
    static ProjectError unknownProfile(std::string name);
    // A pin or a rule names an account of another tool than `expected`.
    static ProjectError wrongTool(ProfileID id, Provider expected);

    // The problems of a name.
    static std::string blankName();
    static std::string nameWithControlCharacter();

    Kind kind() const noexcept { return kind_; }
    // notAFolder, notRegistered, notInProject, changedElsewhere: the path.
    const std::string& path() const noexcept { return path_; }
    // invalidName: the problem.
    const std::string& problem() const noexcept { return problem_; }
    // pinNotAllowed, pinNotUsable, wrongTool: the account.
    const ProfileID& profileID() const noexcept { return profileID_; }
    // unknownProfile: the name given.
    const std::string& name() const noexcept { return name_; }
    // wrongTool: the tool the account should have belonged to.
    Provider expected() const noexcept { return expected_; }
    // pinNotAllowed: the project's name.
    const std::string& project() const noexcept { return project_; }
    const std::string& description() const noexcept { return message(); }

    friend bool operator==(const ProjectError& a, const ProjectError& b) noexcept {
        return a.kind_ == b.kind_ && a.path_ == b.path_ && a.problem_ == b.problem_ &&
               a.profileID_ == b.profileID_ && a.project_ == b.project_ && a.name_ == b.name_ &&
               a.expected_ == b.expected_;
    }

private:
    ProjectError(Kind kind, std::string message);

    Kind kind_;
    std::string path_;
    std::string problem_;
    ProfileID profileID_;
    std::string project_;
    std::string name_;
    Provider expected_ = Provider::claude;
};

// The changes to the project list in config.json: registering and removing folders, pinning a
// tool to an account in a project, limiting a tool's accounts there and naming projects.
//
// Every change is one locked read-modify-write through the ConfigStore, so the app and the
// command-line helper never lose each other's edits; a body that throws leaves the file as it
// was. Changes made from a list the user was looking at carry the project's registration (path
// and time added) and are refused when that registration no longer exists.
struct ProjectRegistry {
    // The outcome of `add`.
    struct Added {
        std::string path;  // the canonical folder
        bool added = false;  // false when it was already a project
        bool operator==(const Added&) const = default;
    };

    // The outcome of `setRule`.
    struct RuleChange {
        Project project;  // as stored after the change
        // The account that was pinned for the tool and was unpinned because the rule forbids it.
        std::optional<ProfileID> clearedPin;
        bool operator==(const RuleChange&) const = default;
    };

    using Base = std::optional<std::filesystem::path>;

    // The home folder whose config.json is edited.
    ZumbrelPaths paths;
    // When new projects count as added; may be called from any thread.
    Clock now;

    ProjectRegistry(ZumbrelPaths paths, Clock now);

    // Registers the folder (a leading "~" is the real user's home; a relative path is taken from
    // `base`, else from the current folder). Gives the canonical path and whether a project was
    // added: a folder that is already a project is left as it is. Fails with notAFolder when
    // nothing, or something other than a folder, is at the path.
    Added add(std::string_view path, const Base& base = std::nullopt) const;

    // Removes the shown project; changedElsewhere when that registration is gone.
    void remove(const Project::Registration& registration) const;
    // Removes the project of the folder, also one stored with a path that was never canonical;
    // notRegistered when there is none.
    void remove(std::string_view path, const Base& base) const;

    // Sets the tool's mapping in the project stored at exactly `path`; `auto` removes the entry. A
    // pinned account must pass `checkPin`. Without the project: changedElsewhere when a
    // registration was given, else notRegistered; with a registration whose time added differs:
    // changedElsewhere.
    void map(const std::string& path, Provider provider, const Mapping& mapping,
             const std::optional<Project::Registration>& registration) const;
    // The same for the innermost project containing the folder; gives it as stored.
    Project mapContaining(std::string_view path, Provider provider, const Mapping& mapping) const;

    // Sets the tool's rule in the innermost project containing the folder. `all` removes the entry;
    // an `only` list must name existing accounts of the tool. A pin the rule forbids is removed
    // and reported.
    RuleChange setRule(const Rule& rule, Provider provider, std::string_view path) const;

    // Names the innermost project containing the folder (trimmed, see `validName`); none clears
    // the name. Gives the project as stored.
    Project setName(const std::optional<std::string>& name, std::string_view path) const;

    // The name trimmed of leading and trailing spaces and tabs (line breaks are kept and then
    // refused). Fails with invalidName when nothing is left or a control character is in it.
    static std::string validName(std::string_view name);

    // Whether `id` may be pinned for the tool in the project as `config` holds it: the account
    // exists (ProjectError unknownProfile), is the tool's (wrongTool), is active and shown
    // (pinNotUsable) and the project's rule for the tool lets it in (pinNotAllowed).
    static void checkPin(const ZumbrelConfig& config, const ProfileID& id, Provider provider, const Project& project);
};

}  // namespace zumbrel
