#include "core/profiles/ProfileRemoval.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/launch/LaunchLog.hpp"
#include "core/launch/LiveSessionCheck.hpp"
#include "core/platform/Files.hpp"
#include "core/process/LiveProcessInspector.hpp"
#include "core/profiles/OperationLock.hpp"
#include "core/profiles/ProfileError.hpp"
#include "ProfileTestHome.hpp"
#include "core/profiles/RemovalError.hpp"
#include "core/store/StateStore.hpp"
#include "core/store/StoreError.hpp"

extern char** environ;

namespace zumbrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Result = ProfileRemoval::Result;
using testing::ProfileTestHome;
using testing::readFile;
using testing::writeFile;

// A process started from an executable file, reaped and, if still running, killed when the test
// ends.
class Child {
public:
    // Starts a copy of `sleep` placed at `executable`, as a tool's background server left running
    // from a profile folder would run.
    explicit Child(const fs::path& executable) {
        fs::create_directories(executable.parent_path());
        const fs::path sleep = fs::exists("/usr/bin/sleep") ? fs::path("/usr/bin/sleep") : fs::path("/bin/sleep");
        fs::copy_file(sleep, executable);
        fs::permissions(executable, fs::perms(0755));
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t none;
        sigemptyset(&none);
        sigset_t all;
        sigfillset(&all);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &all);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        const std::string path = executable.string();
        char seconds[] = "60";
        char* argv[] = {const_cast<char*>(path.c_str()), seconds, nullptr};
        spawned_ = ::posix_spawn(&pid_, path.c_str(), nullptr, &attributes, argv, environ) == 0;
        posix_spawnattr_destroy(&attributes);
    }
    ~Child() {
        if (!spawned_ || reaped_) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool spawned() const { return spawned_; }
    pid_t pid() const { return pid_; }

    // The signal that ended the process, when it ended within `limit`; none while it runs.
    std::optional<int> endingSignal(std::chrono::milliseconds limit = 5s) {
        const auto until = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (std::chrono::steady_clock::now() < until) {
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                reaped_ = true;
                return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
            }
            std::this_thread::sleep_for(10ms);
        }
        return std::nullopt;
    }

private:
    pid_t pid_ = -1;
    bool spawned_ = false;
    bool reaped_ = false;
};

bool noSessions(const ProfileID&) {
    return false;
}

class ProfileRemovalTest : public ::testing::Test {
protected:
    ProfileRemovalTest() : manager_(home_.manager()) {}

    ProfileRemoval removal(ProfileRemoval::SessionCheck sessions = noSessions,
                           ProfileRemoval::MoveToTrash trash = {}) const {
        return ProfileRemoval(manager_, home_.login(manager_), std::move(sessions), std::move(trash));
    }

    // A trash that only records what it was given.
    ProfileRemoval::MoveToTrash recordingTrash() {
        return [this](const fs::path& item) { trashed_.push_back(item); };
    }

    // claude-work, active, signed in, with an account, a file in its folder, a usage snapshot and
    // the pin; and claude-home beside it.
    Profile signedInWork() {
        for (const char* slug : {"work", "home"}) {
            const Profile created = manager_.createPending(Provider::claude, slug, slug);
            writeFile(folder(slug) / ".claude.json", R"({"numStartups":3})");
            writeFile(folder(slug) / "signed-in", "{}");
            home_.edit(created.id.rawValue, [](Profile& p) {
                p.state = ProfileState::active;
                p.account = Account("ada@example.com", std::string("Analytical"));
            });
            StateStore(home_.paths()).snapshots().update([&](auto& all) {
                UsageSnapshot snapshot;
                snapshot.profileID = created.id;
                all[created.id] = snapshot;
            });
        }
        ConfigStore(home_.paths()).update([](ZumbrelConfig& c) { c.settings.pinnedProfile = ProfileID("claude-work"); });
        return *home_.stored("claude-work");
    }

    fs::path folder(const std::string& slug) const { return home_.paths().profiles() / "claude" / slug; }

    ProfileTestHome home_;
    ProfileManager manager_;
    std::vector<fs::path> trashed_;
};

// The whole road: the tool is signed out in the profile's folder, a background process running
// from the folder is ended, the folder goes to the user's Trash with its info file, and the
// profile leaves the configuration (its pin too) and the usage snapshots; the other profile stays.
TEST_F(ProfileRemovalTest, SignsOutEndsHelpersTrashesTheFolderAndForgetsTheProfile) {
    signedInWork();
    Child helper(folder("work") / "plugins" / "bin" / "mcp-server");
    ASSERT_TRUE(helper.spawned());
    const auto inspector = std::make_shared<LiveProcessInspector>();
    ASSERT_TRUE(inspector->fingerprint(helper.pid()));

    const Result result =
        removal(LiveSessionCheck::of(LaunchLog(home_.paths(), inspector))).remove(ProfileID("claude-work"));

    EXPECT_EQ(result, Result::removed);
    EXPECT_EQ(home_.calls(), "auth logout @ " + folder("work").string() + "\n");
    EXPECT_EQ(helper.endingSignal(), SIGTERM);

    EXPECT_FALSE(fs::exists(fs::symlink_status(folder("work"))));
    EXPECT_EQ(readFile(home_.trash() / "files" / "work" / ".claude.json"), R"({"numStartups":3})");
    EXPECT_FALSE(fs::exists(home_.trash() / "files" / "work" / "signed-in"));  // signed out first
    const std::string info = readFile(home_.trash() / "info" / "work.trashinfo");
    EXPECT_TRUE(info.starts_with("[Trash Info]\nPath=" + folder("work").string() + "\nDeletionDate=")) << info;

    const ZumbrelConfig config = home_.config();
    EXPECT_FALSE(config.profile(ProfileID("claude-work")));
    EXPECT_TRUE(config.profile(ProfileID("claude-home")));
    EXPECT_FALSE(config.settings.pinnedProfile);
    const auto snapshots = StateStore(home_.paths()).snapshots().read();
    EXPECT_FALSE(snapshots.contains(ProfileID("claude-work")));
    EXPECT_TRUE(snapshots.contains(ProfileID("claude-home")));
    EXPECT_TRUE(fs::exists(folder("home")));
}

// The session check decides before anything changes: a running session refuses with its sentence,
// and a launch log that can't be read refuses too (it is not taken for "no sessions").
TEST_F(ProfileRemovalTest, RunningSessionOrUnreadableLaunchLogRefusesAndChangesNothing) {
    const Profile before = signedInWork();
    const auto inspector = std::make_shared<LiveProcessInspector>();
    const LaunchLog log(home_.paths(), inspector);
    const auto check = LiveSessionCheck::of(log);

    LaunchRecord running{ProfileID("claude-work"), Provider::claude, "/", Time{}, "terminal",
                         *inspector->fingerprint(::getpid()), "/usr/bin/claude", std::nullopt, std::nullopt};
    log.document().update([&](std::vector<LaunchRecord>& records) { records = {running}; });
    try {
        removal(check).remove(ProfileID("claude-work"));
        ADD_FAILURE() << "removed while a session runs";
    } catch (const RemovalError& error) {
        EXPECT_EQ(error, RemovalError::sessionActive(ProfileID("claude-work")));
        EXPECT_STREQ(error.what(), "claude-work has a running session; quit it first.");
    }

    writeFile(home_.paths().state() / "launches.json", "[{\"profileID\": \"claude-work\"}]");
    EXPECT_THROW(log.records(), StoreError);
    EXPECT_ANY_THROW(removal(check).remove(ProfileID("claude-work")));

    EXPECT_EQ(home_.stored("claude-work"), before);
    EXPECT_EQ(home_.calls(), "");
    EXPECT_TRUE(fs::exists(folder("work") / "signed-in"));
    EXPECT_FALSE(fs::exists(home_.trash()));
}

// An adopted profile (the tool's default setup) is only taken off the list: no sign-out, nothing
// ended or moved. A running session of it still refuses.
TEST_F(ProfileRemovalTest, AdoptedProfileIsOnlyForgottenButNotWhileItsSessionRuns) {
    manager_.adopt(Provider::antigravity, "Main", "main");
    const ProfileID id("agy-main");

    EXPECT_THROW(removal([&](const ProfileID& asked) { return asked == id; }, recordingTrash()).remove(id),
                 RemovalError);
    EXPECT_TRUE(home_.stored("agy-main"));

    EXPECT_EQ(removal(noSessions, recordingTrash()).remove(id), Result::unregistered);
    EXPECT_FALSE(home_.stored("agy-main"));
    EXPECT_TRUE(trashed_.empty());
    EXPECT_EQ(home_.calls(), "");
}

// A profile whose folder is not the one Zumbrel made for it is refused before anything changes.
TEST_F(ProfileRemovalTest, FolderOutsideTheHomeIsRefusedUntouched) {
    const fs::path elsewhere = home_.root() / "user" / "my-claude";
    writeFile(elsewhere / "signed-in", "{}");
    const Profile outside = Profile::make(Provider::claude, "mine", "Mine", ProfileHome::makePath(elsewhere.string()),
                                          ProfileState::active, false, Time{});
    home_.store(outside);

    try {
        removal(noSessions, recordingTrash()).remove(outside.id);
        ADD_FAILURE() << "removed a folder outside the home";
    } catch (const RemovalError& error) {
        EXPECT_EQ(error, RemovalError::notInZumbrel(outside.id, elsewhere.string()));
        EXPECT_EQ(error.message(), "claude-mine's folder " + elsewhere.string() +
                                       " isn't inside this Zumbrel home, so Zumbrel won't log it out or trash it. "
                                       "Nothing was changed.");
    }
    EXPECT_EQ(home_.stored("claude-mine"), outside);
    EXPECT_EQ(home_.calls(), "");
    EXPECT_TRUE(trashed_.empty());
    EXPECT_TRUE(fs::exists(elsewhere / "signed-in"));
}

// A failed sign-out keeps everything as it was, the state included, and the locks are released.
TEST_F(ProfileRemovalTest, FailedSignOutPutsTheProfileBackAsItWas) {
    ProfileTestHome::Tool tool;
    tool.logout = "echo 'network down' >&2; exit 3";
    home_.tools(tool);
    const Profile before = signedInWork();

    try {
        removal(noSessions, recordingTrash()).remove(before.id);
        ADD_FAILURE() << "removed after a failed sign-out";
    } catch (const RemovalError& error) {
        EXPECT_EQ(error, RemovalError::logoutFailed(before.id));
        EXPECT_STREQ(error.what(),
                     "Logging out of claude-work failed; nothing was deleted. Try again, or log out manually and retry.");
    }
    EXPECT_EQ(home_.stored("claude-work"), before);
    EXPECT_TRUE(fs::exists(folder("work") / "signed-in"));
    EXPECT_TRUE(trashed_.empty());
    EXPECT_NO_THROW(OperationLock::accountNow(before.id, home_.paths()));
    EXPECT_NO_THROW(OperationLock::uninstalling(home_.paths()));
}

// A move to the Trash that fails keeps the profile in its earlier state with its folder; the tool
// is already signed out, and the error names the failure.
TEST_F(ProfileRemovalTest, FailedMoveToTrashKeepsTheProfileInItsEarlierState) {
    const Profile before = signedInWork();
    const FileSystemError failure("move to the Trash", folder("work"), EXDEV);

    try {
        removal(noSessions, [&](const fs::path&) { throw failure; }).remove(before.id);
        ADD_FAILURE() << "removed although the Trash refused";
    } catch (const RemovalError& error) {
        EXPECT_EQ(error, RemovalError::trashFailed(before.id, failure.what()));
        EXPECT_EQ(error.message(), "claude-work was logged out but its folder couldn't be moved to the Trash (" +
                                       std::string(failure.what()) + "). The profile is kept.");
    }
    EXPECT_EQ(home_.stored("claude-work"), before);
    EXPECT_TRUE(fs::exists(folder("work") / ".claude.json"));
    EXPECT_EQ(home_.calls(), "auth logout @ " + folder("work").string() + "\n");
}

// A folder that is already gone is no failure; an unknown profile is.
TEST_F(ProfileRemovalTest, GoneFolderIsSkippedAndUnknownProfileRefused) {
    signedInWork();
    fs::remove_all(folder("work"));

    EXPECT_EQ(removal(noSessions, recordingTrash()).remove(ProfileID("claude-work")), Result::removed);
    EXPECT_TRUE(trashed_.empty());
    EXPECT_FALSE(home_.stored("claude-work"));

    try {
        removal(noSessions, recordingTrash()).remove(ProfileID("claude-work"));
        ADD_FAILURE() << "removed an unknown profile";
    } catch (const ProfileError& error) {
        EXPECT_EQ(error, ProfileError::unknownProfile("claude-work"));
    }
}

TEST_F(ProfileRemovalTest, UserTrashFolderFollowsAnAbsoluteXdgDataHome) {
    const RealUser user{"/home/ada", "/bin/sh", "ada"};
    EXPECT_EQ(ProfileRemoval::userTrashFolder(user, {}), fs::path("/home/ada/.local/share/Trash"));
    EXPECT_EQ(ProfileRemoval::userTrashFolder(user, {{"XDG_DATA_HOME", "/data"}}), fs::path("/data/Trash"));
    EXPECT_EQ(ProfileRemoval::userTrashFolder(user, {{"XDG_DATA_HOME", "rel"}}),
              fs::path("/home/ada/.local/share/Trash"));
}

}  // namespace
}  // namespace zumbrel
