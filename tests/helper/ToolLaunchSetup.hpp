#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/model/Mapping.hpp"
#include "core/model/Profile.hpp"
#include "core/model/Provider.hpp"
#include "core/model/Rule.hpp"
#include "core/platform/RealUser.hpp"
#include "core/store/ZumbrelPaths.hpp"
#include "support/TempDir.hpp"
#include "core/support/Time.hpp"

namespace zumbrel::testing {

// A temporary world for launching tools: the user's home, a private Zumbrel home, a folder with
// fake tool executables and a project folder to launch in, with helpers that add profiles,
// usage snapshots, projects and conversations through the core.
struct ToolLaunchSetup {
    TempDir root;
    RealUser user;
    ZumbrelPaths paths;
    // Holds the fake tools.
    std::filesystem::path bin;
    // The folder sessions are launched in (canonical).
    std::string folder;

    ToolLaunchSetup();

    // An active profile with a folder of its own in the home's profiles folder.
    Profile addProfile(Provider provider, const std::string& slug, ProfileState state = ProfileState::active);
    // An ok snapshot measured at `at` with one weekly window used `used` (0...1), resetting in 3 days.
    void setUsage(const ProfileID& id, double used, Time at);
    // A project on `path` with one tool's rule and, optionally, its mapping.
    void addProject(const std::string& path, Provider provider, Rule rule,
                    std::optional<Mapping> mapping = std::nullopt);
    // A Claude conversation held in `where`, in the session hub, changed at `modified`.
    void addClaudeConversation(const std::string& session, const std::string& where, const std::string& title,
                               std::filesystem::file_time_type modified) const;
    // An executable script in `bin`.
    void writeTool(const std::string& name, const std::string& script) const;
};

}  // namespace zumbrel::testing
