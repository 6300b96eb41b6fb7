#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/model/Profile.hpp"
#include "core/model/ProfileID.hpp"
#include "core/model/Project.hpp"
#include "core/model/Provider.hpp"
#include "core/model/Settings.hpp"
#include "core/platform/Error.hpp"
#include "core/platform/RealUser.hpp"
#include "core/support/Json.hpp"

namespace zumbrel {

// The contents of config.json: the profiles, the projects and the settings.
//
// Reads schema 2 and the earlier schema 1 (whose project folders are brought to canonical form);
// a value in memory is always schema 2, so the next write stores 2. Every read validates, and so
// does every change made through the ConfigStore.
struct ZumbrelConfig {
    static constexpr std::int64_t currentSchemaVersion = 2;

    // A configuration that breaks one of the file's rules; `what()` is the sentence for the user.
    // Deliberately not a json::DecodeError: the document layer passes it through unchanged instead
    // of reporting the file as unreadable.
    class Error : public zumbrel::Error {
    public:
        enum class Kind {
            unsupportedSchemaVersion,
            duplicateProfileID,
            duplicateProject,
            projectsAreTheSameFolder,
            invalidRule,
        };

        static Error unsupportedSchemaVersion(std::int64_t version);
        static Error duplicateProfileID(ProfileID id);
        static Error duplicateProject(std::string path);
        // Both paths as written in the file, the earlier project first.
        static Error projectsAreTheSameFolder(std::string first, std::string second);
        // `project` is the project's path; `problem` is one of the texts below.
        static Error invalidRule(std::string project, Provider tool, std::string problem);

        // The problems of an `only` rule.
        static std::string listsNoAccounts();
        static std::string listsUnknownAccount(const ProfileID& id);
        static std::string listsAccountOfAnotherTool(const ProfileID& id, Provider tool);

        Kind kind() const noexcept { return kind_; }
        // unsupportedSchemaVersion: the version found.
        std::int64_t schemaVersion() const noexcept { return schemaVersion_; }
        // duplicateProfileID: the id.
        const ProfileID& profileID() const noexcept { return profileID_; }
        // duplicateProject: the path; projectsAreTheSameFolder: the first path; invalidRule: the
        // project's path.
        const std::string& path() const noexcept { return path_; }
        // projectsAreTheSameFolder: the second path.
        const std::string& otherPath() const noexcept { return otherPath_; }
        // invalidRule: the rule's tool and what is wrong with it.
        Provider tool() const noexcept { return tool_; }
        const std::string& problem() const noexcept { return problem_; }

        friend bool operator==(const Error& a, const Error& b) noexcept {
            return a.kind_ == b.kind_ && a.schemaVersion_ == b.schemaVersion_ && a.profileID_ == b.profileID_ &&
                   a.path_ == b.path_ && a.otherPath_ == b.otherPath_ && a.tool_ == b.tool_ &&
                   a.problem_ == b.problem_;
        }

    private:
        Error(Kind kind, std::string message);

        Kind kind_;
        std::int64_t schemaVersion_ = 0;
        ProfileID profileID_;
        std::string path_;
        std::string otherPath_;
        Provider tool_ = Provider::claude;
        std::string problem_;
    };

    std::int64_t schemaVersion = currentSchemaVersion;
    std::vector<Profile> profiles{};
    std::vector<Project> projects{};
    Settings settings{};

    // An empty configuration: no profiles, no projects, default settings.
    ZumbrelConfig() = default;
    ZumbrelConfig(std::vector<Profile> profiles, std::vector<Project> projects, Settings settings)
        : profiles(std::move(profiles)), projects(std::move(projects)), settings(std::move(settings)) {}

    // Reads the JSON form and validates it. `user` is the real user, whose home folder a leading
    // tilde in a schema-1 project folder stands for; without one such a folder keeps its path as
    // written. Fails with json::DecodeError when the form is wrong and with Error when the
    // contents break a rule (an unknown schema version, two schema-1 projects on one folder, a
    // failed validation).
    static ZumbrelConfig decode(const Json& j, const std::optional<RealUser>& user);

    // Fails with Error at the first broken rule: profile ids unique, project paths unique (exact
    // text), every `only` rule listing at least one existing profile of its own tool.
    void validate() const;

    // The first profile with that id.
    std::optional<Profile> profile(const ProfileID& id) const;
    // The pinned profile while it exists and is not hidden, whatever its state.
    std::optional<Profile> pinned() const;
    // Removes the profile and every trace of it: project mappings naming it go, `only` rules drop
    // it (a rule left empty turns off for lack of accounts), the pin is cleared and a fallback
    // naming it becomes `auto`.
    void forget(const ProfileID& id);

    // Schema-1 projects with the folders that exist brought to canonical form (see `decode` for
    // `user`); the order and every other field are kept. Fails with projectsAreTheSameFolder when
    // two projects end up on one path.
    static std::vector<Project> upgrade(std::vector<Project> projects, const std::optional<RealUser>& user);

    bool operator==(const ZumbrelConfig&) const = default;
};

void to_json(Json& j, const ZumbrelConfig& v);
// Reads without a real user: see ZumbrelConfig::decode.
void from_json(const Json& j, ZumbrelConfig& v);

}  // namespace zumbrel

template <>
struct std::hash<zumbrel::ZumbrelConfig> {
    size_t operator()(const zumbrel::ZumbrelConfig& c) const noexcept;
};
