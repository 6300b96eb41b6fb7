/*
 * Checks when the step after a launch may copy a key from the plain file into a profile's own
 * file, and that it gives up when a lock is held. The fixture registers two profiles under a
 * temporary home and gives the launch log a fake process table. Each case sets the log, the table
 * or a lock, calls seedNow, then compares both the returned outcome and the file on disk. Changing
 * the shared table is what makes a logged launch look running, ended or unknown.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/profiles/SeedTestHome.hpp"
#include "core/launch/ClaudeLaunchSeed.hpp"
#include "core/profiles/OperationLock.hpp"
#include "core/store/ConfigStore.hpp"
#include "core/store/FileLock.hpp"
#include "support/FakeProcesses.hpp"
#include "core/usage/PollLock.hpp"

namespace zumbrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeProcessTable;
using testing::readFile;
using testing::SeedTestHome;
using testing::writeFile;

LaunchRecord launchOf(const std::string& profile, std::int32_t pid, double start = 100.5) {
    LaunchRecord r;
    r.profileID = ProfileID(profile);
    r.provider = Provider::claude;
    r.folder = "/work/app";
    r.launcher = "Terminal";
    r.process = ProcessFingerprint{pid, start};
    r.executable = "/usr/bin/claude";
    return r;
}

class ClaudeLaunchSeedTest : public ::testing::Test {
protected:
    // The members below are built in this order, and the later ones take their paths from home, so
    // home has to stay first.
    SeedTestHome home;
    std::shared_ptr<FakeProcessTable> inspector = std::make_shared<FakeProcessTable>();
    LaunchLog log{home.paths(), inspector};
    ClaudeAccountSeed seed{home.paths(), home.realHome()};
    Profile work = home.profile("work", "{}");
    LaunchRecord launch = launchOf("claude-work", 100);

    void SetUp() override {
        // The base folder is a setting outside this object, so TearDown has to clear it or later
        // tests would keep using a folder that is gone.
        OperationLock::useBaseFolder(home.root() / "operation-locks");
        writeFile(home.plainFile(), R"({"hasCompletedOnboarding": true})");
        ConfigStore(home.paths()).update([&](ZumbrelConfig& config) {
            config.profiles = {work, home.profile("home", "{}")};
        });
    }
    void TearDown() override { OperationLock::useBaseFolder(std::nullopt); }

    void logged(const std::vector<LaunchRecord>& records) {
        // Each list must be the whole log, so the file of the case before is removed. The two
        // empty callbacks let each record through.
        fs::remove(log.document().url);
        for (const auto& record : records) log.record(record, [] {}, [] {});
    }
    ClaudeAccountSeed::Outcome seedNow() const {
        return ClaudeLaunchSeed::seedAfterLaunch(seed, work, launch, log, std::nullopt);
    }
    const ClaudeAccountSeed::Outcome written{{"hasCompletedOnboarding"}, {}};
};

TEST_F(ClaudeLaunchSeedTest, WritesOnlyWhileTheLaunchIsTheProfilesOnlyLiveSession) {
    const LaunchRecord other = launchOf("claude-work", 200);
    // A logged launch counts as ended when its pid has a different start time: pid 200 was logged
    // with 100.5, so a table entry of 999.0 is another process and the write goes ahead. An
    // unknown state blocks the write just as a running session does.
    const struct {
        const char* name;
        std::vector<LaunchRecord> records;
        std::optional<ProcessFingerprint> otherRuns;  // what the table says of pid 200
        std::optional<bool> otherExists;
        bool writes;
    } cases[] = {
        {"the only session", {launch}, std::nullopt, false, true},
        {"another session still runs", {other, launch}, other.process, true, false},
        {"another session ended", {other, launch}, std::nullopt, false, true},
        {"its id now another process's", {other, launch}, ProcessFingerprint{200, 999.0}, true, true},
        {"can't tell whether it runs", {other, launch}, std::nullopt, std::nullopt, false},
        {"the launch isn't in the log", {other}, std::nullopt, false, false},
        {"another profile's session runs", {launch, launchOf("claude-home", 200)}, other.process, true, true},
    };
    for (const auto& c : cases) {
        writeFile(home.file("work"), "{}");
        logged(c.records);
        inspector->table.clear();
        inspector->exists.clear();
        if (c.otherRuns) inspector->table[200] = *c.otherRuns;
        // An explicit nullopt here means the table can't tell, which differs from false, a process
        // known to be gone.
        inspector->exists[200] = c.otherExists;

        const auto outcome = seedNow();
        EXPECT_EQ(outcome, c.writes ? written : ClaudeAccountSeed::Outcome{}) << c.name;
        EXPECT_EQ(readFile(home.file("work")) != "{}", c.writes) << c.name;
        EXPECT_TRUE(home.staged("work").empty()) << c.name;
    }
}

TEST_F(ClaudeLaunchSeedTest, GivesUpQuicklyWhileAnyOfItsLocksIsHeld) {
    logged({launch});
    const struct {
        const char* name;
        // A shared_ptr to void lets three lock types share one table and still runs the right
        // destructor. Each lock is taken with a zero wait.
        std::function<std::shared_ptr<void>()> hold;
    } cases[] = {
        {"a poll of the account",
         [&] { return std::make_shared<PollLock>(PollLock::acquire(home.paths(), work.id, 0s)); }},
        {"work on the account",
         [&] { return std::make_shared<OperationLock>(OperationLock::account(work.id, home.paths(), 0s)); }},
        {"the launch log",
         [&] { return std::make_shared<UniqueFd>(FileLock::acquire(log.document().lockURL, 0s)); }},
    };
    for (const auto& c : cases) {
        // Lives until the end of the pass, so each case runs with just its own lock held.
        const auto held = c.hold();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(seedNow().isEmpty()) << c.name;
        const auto waited = std::chrono::steady_clock::now() - start;
        // The lower bound shows that the lock was waited for rather than refused at once; the
        // upper bound keeps the wait short.
        EXPECT_GE(waited, 200ms) << c.name;
        EXPECT_LT(waited, 2s) << c.name;
        EXPECT_EQ(readFile(home.file("work")), "{}") << c.name;
        EXPECT_TRUE(home.staged("work").empty()) << c.name;
    }
    // The same call writes now, so the empty outcomes above came from the locks.
    EXPECT_EQ(seedNow(), written) << "free again";
}

}  // namespace
}  // namespace zumbrel
