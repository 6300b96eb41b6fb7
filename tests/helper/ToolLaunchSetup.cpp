#include "helper/ToolLaunchSetup.hpp"

#include <chrono>

#include "core/model/Usage.hpp"
#include "core/sessions/SessionIndex.hpp"
#include "core/store/ConfigStore.hpp"
#include "core/store/PathMatcher.hpp"
#include "core/store/StateStore.hpp"
#include "core/support/Json.hpp"

namespace zumbrel::testing {

namespace fs = std::filesystem;

ToolLaunchSetup::ToolLaunchSetup()
    : user{root.path() / "home", "/bin/sh", "tester"}, paths(root.path() / "zumbrel", user), bin(root.path() / "bin") {
    fs::create_directories(user.home);
    fs::create_directories(bin);
    fs::create_directories(root.path() / "work" / "app");
    folder = PathMatcher::normalize((root.path() / "work" / "app").string(), user);
    paths.prepare();
}

Profile ToolLaunchSetup::addProfile(Provider provider, const std::string& slug, ProfileState state) {
    const ProfileID id(provider, slug);
    const fs::path home = paths.profiles() / id.rawValue;
    fs::create_directories(home);
    fs::permissions(home, fs::perms::owner_all);
    const Profile profile = Profile::make(provider, slug, slug, ProfileHome::makePath(home.string()), state, false,
                                          Time(std::chrono::seconds(1'700'000'000)));
    ConfigStore(paths).update([&](ZumbrelConfig& config) { config.profiles.push_back(profile); });
    return profile;
}

void ToolLaunchSetup::setUsage(const ProfileID& id, double used, Time at) {
    UsageSnapshot snapshot;
    snapshot.profileID = id;
    snapshot.fetchedAt = at;
    snapshot.outcome = FetchOutcome::ok();
    snapshot.windows = {LimitWindow::make("weekly", std::nullopt, "Weekly", used, at + std::chrono::hours(72),
                                          7 * 24 * 3600.0, LimitWindow::Kind::longWindow)};
    StateStore(paths).snapshots().update([&](std::map<ProfileID, UsageSnapshot>& snapshots) {
        snapshots.insert_or_assign(id, snapshot);
    });
}

void ToolLaunchSetup::addProject(const std::string& path, Provider provider, Rule rule,
                                 std::optional<Mapping> mapping) {
    Project project;
    project.path = path;
    project.rules.emplace(provider, std::move(rule));
    if (mapping) project.mapping.emplace(provider, *mapping);
    ConfigStore(paths).update([&](ZumbrelConfig& config) { config.projects.push_back(project); });
}

void ToolLaunchSetup::addClaudeConversation(const std::string& session, const std::string& where,
                                            const std::string& title, fs::file_time_type modified) const {
    const fs::path file =
        paths.history() / "claude" / "projects" / SessionIndex::claudeFolderName(where) / (session + ".jsonl");
    fs::create_directories(file.parent_path());
    const Json line = {{"sessionId", session},
                       {"cwd", where},
                       {"type", "user"},
                       {"message", {{"role", "user"}, {"content", title}}}};
    writeFile(file, line.dump() + "\n");
    fs::last_write_time(file, modified);
}

void ToolLaunchSetup::writeTool(const std::string& name, const std::string& script) const {
    writeFile(bin / name, script);
    fs::permissions(bin / name, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

}  // namespace zumbrel::testing
