#pragma once

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/model/Identity.hpp"
#include "core/model/Profile.hpp"
#include "core/process/CLILocator.hpp"
#include "core/process/LiveProcessInspector.hpp"
#include "core/process/LiveProcessRunner.hpp"
#include "core/profiles/LoginFlow.hpp"
#include "core/profiles/OperationLock.hpp"
#include "core/profiles/ProfileManager.hpp"
#include "core/providers/AdapterContext.hpp"
#include "core/store/ConfigStore.hpp"
#include "core/store/ZumbrelPaths.hpp"
#include "support/TempDir.hpp"

namespace zumbrel::testing {

// A private Zumbrel home and a real home in one temporary folder, with fake `claude` and `codex`
// executables (shell scripts) that the login flow finds through the locator's overrides. Every
// run of a fake appends a line "<arguments> @ <CLAUDE_CONFIG_DIR or CODEX_HOME>" to calls().
//
// The fake claude answers "auth status" from <CLAUDE_CONFIG_DIR>/signed-in, which its login
// writes from <state>/identity.json, so a sign-in is only seen in the folder where it happened;
// its logout removes that file. Lock folders, XDG_CONFIG_HOME and XDG_DATA_HOME (so the Trash) are
// inside the temporary folder.
class ProfileTestHome {
public:
    // Shell text each command of the fake tools runs.
    struct Tool {
        std::string login = R"(cp "$FAKE_STATE/identity.json" "$CLAUDE_CONFIG_DIR/signed-in"; )"
                            R"(echo '{"numStartups":1}' > "$CLAUDE_CONFIG_DIR/.claude.json")";
        std::string status = R"(if [ -e "$CLAUDE_CONFIG_DIR/signed-in" ]; then cat "$CLAUDE_CONFIG_DIR/signed-in"; )"
                             R"(else echo '{"loggedIn":false}'; fi)";
        std::string logout = R"(rm -f "${CLAUDE_CONFIG_DIR:-$CODEX_HOME}/signed-in")";
    };

    ProfileTestHome()
        : root_(std::filesystem::canonical(dir_.path())),
          xdgConfig_("XDG_CONFIG_HOME", (root_ / "xdg-config").string()),
          xdgData_("XDG_DATA_HOME", (root_ / "xdg-data").string()),
          user_{root_ / "user", "/bin/sh", "tester"},
          paths_(root_ / "zumbrel", user_),
          runner_(std::make_shared<LiveProcessRunner>()) {
        std::filesystem::create_directories(user_.home);
        std::filesystem::create_directories(state());
        std::filesystem::create_directories(root_ / "bin");
        paths_.prepare();
        OperationLock::useBaseFolder(root_ / "locks");
        tools(Tool{});
        signInAs(R"({"loggedIn":true,"email":"ada@example.com","subscriptionType":"max","orgName":"Analytical"})");
    }
    ~ProfileTestHome() { OperationLock::useBaseFolder(std::nullopt); }
    ProfileTestHome(const ProfileTestHome&) = delete;
    ProfileTestHome& operator=(const ProfileTestHome&) = delete;

    const std::filesystem::path& root() const { return root_; }
    const RealUser& user() const { return user_; }
    const ZumbrelPaths& paths() const { return paths_; }
    std::filesystem::path state() const { return root_ / "fake-state"; }
    std::filesystem::path trash() const { return root_ / "xdg-data" / "Trash"; }

    // Writes the fake tools.
    void tools(const Tool& tool) const {
        const std::string record = "echo \"$* @ ${CLAUDE_CONFIG_DIR:-$CODEX_HOME}\" >> \"$FAKE_STATE/calls\"\n";
        const std::filesystem::path claude = root_ / "bin" / "claude";
        writeFile(claude, "#!/bin/sh\n" + record +
                              "case \"$1 $2\" in\n"
                              "  'auth login') " + tool.login + " ;;\n"
                              "  'auth status') " + tool.status + " ;;\n"
                              "  'auth logout') " + tool.logout + " ;;\n"
                              "esac\n");
        const std::filesystem::path codex = root_ / "bin" / "codex";
        writeFile(codex, "#!/bin/sh\n" + record +
                             "case \"$1\" in\n"
                             "  logout) " + tool.logout + " ;;\n"
                             "esac\n");
        std::filesystem::permissions(claude, std::filesystem::perms::owner_all);
        std::filesystem::permissions(codex, std::filesystem::perms::owner_all);
    }

    // What the fake claude's next login writes as the answer of "auth status --json".
    void signInAs(const std::string& statusJson) const { writeFile(state() / "identity.json", statusJson); }

    // The fake tools' calls, one line each.
    std::string calls() const {
        const auto file = state() / "calls";
        return std::filesystem::exists(file) ? readFile(file) : std::string();
    }

    ProfileManager manager(Clock now = systemNow,
                           std::shared_ptr<const ProcessInspecting> inspector =
                               std::make_shared<LiveProcessInspector>()) const {
        return ProfileManager(paths_, std::move(inspector), std::move(now));
    }

    LoginFlow login(const ProfileManager& manager) const {
        std::map<Provider, std::filesystem::path> overrides{{Provider::claude, root_ / "bin" / "claude"},
                                                            {Provider::codex, root_ / "bin" / "codex"}};
        auto locator = std::make_shared<CLILocator>(runner_, std::move(overrides), "/nonexistent/shell", user_.home,
                                                    "tester", std::vector<std::filesystem::path>{}, std::string());
        AdapterContext context(runner_, locator,
                               {{"PATH", "/usr/bin:/bin"}, {"FAKE_STATE", state().string()}, {"LC_ALL", "C"}},
                               user_.home, nullptr, std::chrono::seconds(30), root_ / "cwd");
        return LoginFlow(std::move(context), manager, LoginFlow::attachedProcess);
    }

    ZumbrelConfig config() const { return ConfigStore(paths_).load(); }
    std::optional<Profile> stored(const std::string& id) const { return config().profile(ProfileID(id)); }
    // A profile written straight into the configuration.
    void store(Profile profile) const {
        ConfigStore(paths_).update([&](ZumbrelConfig& c) { c.profiles.push_back(std::move(profile)); });
    }
    // Sets fields of a stored profile.
    void edit(const std::string& id, const std::function<void(Profile&)>& change) const {
        ConfigStore(paths_).update([&](ZumbrelConfig& c) {
            for (Profile& p : c.profiles)
                if (p.id.rawValue == id) change(p);
        });
    }

private:
    TempDir dir_;
    std::filesystem::path root_;
    EnvVar xdgConfig_;
    EnvVar xdgData_;
    RealUser user_;
    ZumbrelPaths paths_;
    std::shared_ptr<LiveProcessRunner> runner_;
};

}  // namespace zumbrel::testing
