#pragma once

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/model/Profile.hpp"
#include "core/platform/RealUser.hpp"
#include "core/platform/Trash.hpp"
#include "core/process/CLILocator.hpp"
#include "core/process/DetachedSpawn.hpp"
#include "core/process/LiveProcessInspector.hpp"
#include "core/process/LiveProcessRunner.hpp"
#include "core/profiles/LoginFlow.hpp"
#include "core/profiles/OperationLock.hpp"
#include "core/profiles/ProfileManager.hpp"
#include "core/store/ConfigStore.hpp"
#include "core/store/ZumbrelPaths.hpp"
#include "core/uninstall/CLILink.hpp"
#include "core/uninstall/LiveSystemCleanup.hpp"
#include "core/uninstall/SystemCleanup.hpp"
#include "core/uninstall/SystemCleanupError.hpp"
#include "core/uninstall/Uninstaller.hpp"
#include "core/uninstall/UninstallTestSupport.hpp"

namespace zumbrel::testing {

// The live process table, except that only the listed processes have a terminal.
class LiveTableWithTerminals final : public ProcessInspecting {
public:
    std::set<std::int32_t> terminals;

    std::optional<ProcessFingerprint> fingerprint(std::int32_t pid) const override { return live.fingerprint(pid); }
    std::optional<std::string> executablePath(std::int32_t pid) const override { return live.executablePath(pid); }
    bool hasTerminal(std::int32_t pid) const override { return terminals.count(pid) > 0; }
    std::vector<std::int32_t> allPIDs() const override { return live.allPIDs(); }

private:
    LiveProcessInspector live;
};

// A program started detached for a test (by default `sleep 60`), ended when the test is done if it
// still runs (checked by its fingerprint, so no other process is ever signalled).
class StartedProcess {
public:
    explicit StartedProcess(const std::filesystem::path& executable = "/bin/sleep") {
        ProcessSpec spec;
        spec.executable = executable;
        spec.arguments = {"60"};
        spec.environment = {{"PATH", "/usr/bin:/bin"}};
        pid_ = DetachedSpawn::start(spec);
        const LiveProcessInspector live;
        // Its fingerprint once it runs the program (the exec has happened when start returns).
        for (int i = 0; i < 500 && !fingerprint_; ++i) {
            fingerprint_ = live.fingerprint(pid_);
            if (!fingerprint_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!fingerprint_) throw std::runtime_error("the test's process did not start");
    }
    ~StartedProcess() {
        if (LiveProcessInspector().isAlive(*fingerprint_)) ::kill(pid_, SIGKILL);
    }
    StartedProcess(const StartedProcess&) = delete;
    StartedProcess& operator=(const StartedProcess&) = delete;

    std::int32_t pid() const { return pid_; }
    const ProcessFingerprint& fingerprint() const { return *fingerprint_; }

private:
    std::int32_t pid_ = 0;
    std::optional<ProcessFingerprint> fingerprint_;
};

// A temporary real user with a Zumbrel home (~/.zumbrel unless a test puts it elsewhere, relative
// to the temporary folder), an app bundle with its helper, the command-line link
// folder, the place of the app's desktop entry (under XDG_DATA_HOME, set apart from the home) and
// fake claude and codex tools whose logout fails for a profile folder holding "fail-logout". Every
// lock of the home is taken in a folder of the test's own.
struct UninstallHome {
    TempDir tmp;
    EnvVar xdgConfig{"XDG_CONFIG_HOME", (tmp / "xdg/config").string()};
    EnvVar xdgData{"XDG_DATA_HOME", (tmp / "xdg/data").string()};
    RealUser user{tmp / "home", "/bin/sh", "tester"};
    std::filesystem::path desktopEntry = LiveSystemCleanup::Locations::ofProcess(user.home).desktopEntry();
    ZumbrelPaths paths;
    std::filesystem::path app = tmp / "Applications/Zumbrel.app";
    std::filesystem::path bundled = app / "Contents/Helpers/zumbrel";
    CLILink link{CLILink::defaultLink(user.home), bundled};

    explicit UninstallHome(const std::filesystem::path& root = "home/.zumbrel") : paths(tmp / root, user) {
        std::filesystem::create_directories(user.home);
        paths.prepare();
        OperationLock::useBaseFolder(tmp / "locks");
        makeExecutable(bundled);
        writeTools();
    }
    ~UninstallHome() { OperationLock::useBaseFolder(std::nullopt); }
    UninstallHome(const UninstallHome&) = delete;
    UninstallHome& operator=(const UninstallHome&) = delete;

    std::filesystem::path logoutCalls() const { return tmp / "logouts"; }

    ProfileManager manager(std::shared_ptr<const ProcessInspecting> inspector =
                               std::make_shared<LiveProcessInspector>()) const {
        return ProfileManager(paths, std::move(inspector));
    }

    // An active profile with a folder of Zumbrel's own.
    Profile addOwned(Provider provider, std::string_view slug) const {
        const Profile pending = manager().createPending(provider, std::string(slug), slug);
        manager().activate(pending.id);
        return stored(pending.id);
    }

    // An active profile on the tool's default setup, or in a folder of the user's choosing.
    Profile addUnowned(Provider provider, std::string_view slug, ProfileHome home) const {
        const Profile profile = Profile::make(provider, slug, std::string(slug), std::move(home), ProfileState::active,
                                              false, Time(std::chrono::seconds(1700000000)));
        ConfigStore(paths).update([&](ZumbrelConfig& config) { config.profiles.push_back(profile); });
        return profile;
    }

    Profile stored(const ProfileID& id) const {
        for (const auto& profile : ConfigStore(paths).load().profiles)
            if (profile.id == id) return profile;
        throw std::logic_error("no profile " + id.rawValue);
    }

    std::filesystem::path folderOf(const Profile& profile) const { return *profile.home.path(); }

    Uninstaller uninstaller(std::shared_ptr<const ProcessInspecting> inspector =
                                std::make_shared<LiveProcessInspector>(),
                            bool withLink = true) const {
        Uninstaller made(paths, user.home, std::move(inspector), withLink ? std::optional(link) : std::nullopt);
        made.desktopEntry = desktopEntry;
        return made;
    }

    // The tools' context: the fake tools, which record their logouts.
    AdapterContext context() const {
        auto runner = std::make_shared<LiveProcessRunner>();
        auto locator = std::make_shared<CLILocator>(
            runner, std::map<Provider, std::filesystem::path>{{Provider::claude, tmp / "bin/claude"},
                                                             {Provider::codex, tmp / "bin/codex"}},
            "/nonexistent/shell", user.home, "tester", std::vector<std::filesystem::path>{}, std::string());
        return AdapterContext(runner, locator, {{"PATH", "/usr/bin:/bin"}, {"FAKE_CALLS", logoutCalls().string()}},
                              user.home, nullptr, std::chrono::seconds(30), tmp / "cwd");
    }

    // The login flow that runs the fake tools.
    LoginFlow login() const { return LoginFlow(context(), manager(), LoginFlow::attachedProcess); }

private:
    void writeTools() const {
        // Both tools: a logout records the folder it ran for, or fails when told to.
        const std::string logout =
            "folder=\"${CLAUDE_CONFIG_DIR:-$CODEX_HOME}\"\n"
            "if [ -e \"$folder/fail-logout\" ]; then echo \"server said no\" >&2; exit 3; fi\n"
            "echo \"$folder\" >> \"$FAKE_CALLS\"\n";
        makeExecutable(tmp / "bin/claude",
                       "#!/bin/sh\ncase \"$1 $2\" in\n  'auth logout')\n" + logout + "  ;;\nesac\n");
        makeExecutable(tmp / "bin/codex", "#!/bin/sh\ncase \"$1\" in\n  logout)\n" + logout + "  ;;\nesac\n");
    }
};

// A system clean-up that records what it is asked to do, fails the steps it is told to, and
// moves to the Trash with the real freedesktop Trash in the test's folder.
class RecordingCleanup final : public SystemCleanup {
public:
    std::vector<std::string> calls;
    // Call name ("loginItem", "automation", "trash", "desktopEntry", "preferences", "caches") →
    // error text.
    std::map<std::string, std::string> failures;
    std::filesystem::path trash;

    explicit RecordingCleanup(std::filesystem::path trash) : trash(std::move(trash)) {}

    void unregisterLoginItem() override { call("loginItem"); }
    void resetAutomation() override { call("automation"); }
    void moveToTrash(const std::filesystem::path& item) override {
        call("trash " + item.string());
        Trash::move(item, trash, systemNow());
    }
    void removeDesktopEntry(const std::filesystem::path& entry) override {
        call("desktopEntry " + entry.string());
        std::filesystem::remove(entry);
    }
    void clearPreferences() override { call("preferences"); }
    void removeCaches() override { call("caches"); }

private:
    void call(const std::string& name) {
        calls.push_back(name);
        const auto failure = failures.find(name.substr(0, name.find(' ')));
        if (failure != failures.end()) throw SystemCleanupError::failed(failure->second);
    }
};

}  // namespace zumbrel::testing
