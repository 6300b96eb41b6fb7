/*
 * Tests WeekCounters, which keeps a JSON object of named counts in one file, and the sharing
 * preference that turns it on or off. An add first asks its switch, then reads the counts, changes
 * one and writes them back while holding a file lock; a reset removes the file under the same
 * lock. The tests move from key texts and plain sums to limits, undecodable files, a second
 * process and resets that race with adds. The last fixture connects the counters to the stored
 * preference.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/store/Preferences.hpp"
#include "core/platform/RealUser.hpp"
#include "core/store/AtomicFile.hpp"
#include "core/store/FileLock.hpp"
#include "core/store/UsageSharing.hpp"
#include "core/store/WeekCounters.hpp"
#include "core/store/ZumbrelPaths.hpp"
#include "core/support/Json.hpp"
#include "support/TempDir.hpp"

namespace zumbrel {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;
using Key = WeekCounters::Key;
using Chosen = WeekCounters::Chosen;
using Counts = WeekCounters::Counts;

class WeekCountersTest : public ::testing::Test {
protected:
    // Members are initialised in this order, and each of the later ones is built from those above
    // it.
    TempDir dir;
    RealUser user{dir / "user", "/bin/sh", "tester"};
    ZumbrelPaths paths{dir / "zumbrel", user};
    // The switch is fixed to on, so these tests don't depend on a stored preference.
    WeekCounters counters{paths, [] { return true; }};
};

TEST(WeekCountersKey, TextsOfEveryKey) {
    const std::pair<Key, std::string> cases[] = {
        {Key::loginStarted(Provider::claude), "login.started.claude"},
        {Key::loginStarted(Provider::antigravity), "login.started.antigravity"},
        {Key::loginFailed(Provider::codex), "login.failed.codex"},
        {Key::toolNotFound(Provider::antigravity), "toolNotFound.antigravity"},
        {Key::uninstallStopped(), "uninstallStopped"},
        {Key::launch(Provider::codex), "launch.codex"},
        {Key::chosen(Chosen::auto_), "chosen.auto"},
        {Key::chosen(Chosen::explicit_), "chosen.explicit"},
        {Key::chosen(Chosen::project), "chosen.project"},
        {Key::chosen(Chosen::fallback), "chosen.fallback"},
        {Key::resumePicker(), "resumePicker"},
        {Key::switchCommand(), "switch"},
    };
    for (const auto& [key, text] : cases) EXPECT_EQ(key.rawValue, text);

    EXPECT_EQ(Key::launch(Provider::claude), Key{"launch.claude"});
    // A key hashes exactly like its text, so equal keys land in the same bucket of an unordered
    // container.
    EXPECT_EQ(std::hash<Key>{}(Key{"switch"}), std::hash<std::string>{}("switch"));
}

TEST(WeekCountersChosen, TextsAreExactAndCaseSensitive) {
    // Goes to text and back for the four values, so the two conversions can't drift apart.
    for (Chosen how : {Chosen::auto_, Chosen::explicit_, Chosen::project, Chosen::fallback})
        EXPECT_EQ(WeekCounters::chosenFromRawValue(WeekCounters::rawValue(how)), how);
    EXPECT_EQ(WeekCounters::rawValue(Chosen::auto_), "auto");
    EXPECT_EQ(WeekCounters::chosenFromRawValue("Auto"), std::nullopt);
    EXPECT_EQ(WeekCounters::chosenFromRawValue(""), std::nullopt);
}

TEST_F(WeekCountersTest, AddsReadsAndResets) {
    EXPECT_EQ(counters.url(), dir / "zumbrel" / "state" / "usage-week.json");
    EXPECT_TRUE(counters.read().empty());

    counters.add(Key::loginStarted(Provider::claude), 1);
    counters.add(Key::loginStarted(Provider::claude), 2);
    counters.add(Key::switchCommand(), 5);
    EXPECT_EQ(counters.read(), (Counts{{"login.started.claude", 3}, {"switch", 5}}));
    EXPECT_EQ(readFile(counters.url()), "{\n  \"login.started.claude\": 3,\n  \"switch\": 5\n}\n");
    EXPECT_TRUE(fs::exists(dir / "zumbrel" / "locks" / "state-usage-week.lock"));

    counters.reset();
    EXPECT_FALSE(fs::exists(counters.url()));
    EXPECT_TRUE(fs::exists(AtomicFile::backupPath(counters.url())));  // left alone, never read
    EXPECT_TRUE(counters.read().empty());
    counters.reset();  // nothing to remove

    // The count starts again at 1, not at 5 + 1 = 6, so neither the removed file nor its backup
    // feeds a later add.
    counters.add(Key::switchCommand(), 1);
    EXPECT_EQ(counters.read(), (Counts{{"switch", 1}}));
}

TEST_F(WeekCountersTest, ResetWithoutAFileTouchesNothing) {
    counters.reset();
    // A lock file would lie below this root, so reset can't have created one either.
    EXPECT_FALSE(fs::exists(paths.root()));
}

TEST_F(WeekCountersTest, NothingIsWrittenWhileSharingIsOff) {
    bool on = false;
    int asked = 0;
    // Captured by reference, so the test can flip the answer between adds and count how often it
    // was asked.
    const WeekCounters switched(paths, [&] {
        ++asked;
        return on;
    });
    switched.add(Key::launch(Provider::claude), 1);
    EXPECT_FALSE(fs::exists(paths.root()));  // no document, no lock file, no folder

    // The switch is asked on every add.
    on = true;
    switched.add(Key::launch(Provider::claude), 1);
    on = false;
    switched.add(Key::launch(Provider::claude), 1);
    EXPECT_EQ(switched.read(), (Counts{{"launch.claude", 1}}));
    // Three adds, three questions: the read above didn't ask, so counts can be read while the
    // switch is off.
    EXPECT_EQ(asked, 3);

    // With an empty switch the add is dropped. Both objects use the same file, which is why the
    // other one can show that the count stayed at 1.
    const WeekCounters unset(paths, {});
    unset.add(Key::launch(Provider::claude), 1);
    EXPECT_EQ(switched.read(), (Counts{{"launch.claude", 1}}));
}

TEST_F(WeekCountersTest, FailuresToCountAreSwallowed) {
    // An undecodable document: the count is dropped and the file left as it was.
    writeFile(counters.url(), "{\"switch\": 1.5}");
    counters.add(Key::switchCommand(), 1);
    EXPECT_EQ(readFile(counters.url()), "{\"switch\": 1.5}");
    // For a file it can't decode, read gives an empty map, not an error.
    EXPECT_TRUE(counters.read().empty());

    // Valid JSON this time, but not an object of counts.
    writeFile(counters.url(), "[1, 2]");
    EXPECT_TRUE(counters.read().empty());
    // Counting works again after the reset because the undecodable file is gone; the next add
    // begins at 1.
    counters.reset();
    counters.add(Key::switchCommand(), 1);
    EXPECT_EQ(counters.read(), (Counts{{"switch", 1}}));

    // A switch that throws counts nothing and throws nothing.
    const WeekCounters throwing(paths, []() -> bool { throw std::runtime_error("no"); });
    EXPECT_NO_THROW(throwing.add(Key::switchCommand(), 1));
    EXPECT_EQ(counters.read(), (Counts{{"switch", 1}}));
}

TEST_F(WeekCountersTest, ACountStopsAtTheLimits) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    // Sums are clamped, not wrapped: max + 1 stays max, and min - 1 stays min. A clamped count
    // still moves the other way, so adding 3 afterwards gives min + 3.
    counters.add(Key{"up"}, max);
    counters.add(Key{"up"}, 1);
    counters.add(Key{"down"}, min);
    counters.add(Key{"down"}, -1);
    counters.add(Key{"down"}, 3);
    EXPECT_EQ(counters.read(), (Counts{{"up", max}, {"down", min + 3}}));
}

TEST_F(WeekCountersTest, AddsFromTwoProcessesAtOnceAllCount) {
    constexpr int perProcess = 100;
    // After the fork each process has its own copy of counters, so just the lock file keeps them
    // apart. Without it both could read the same number, and one of the two adds would be lost
    // from the 200.
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    // The child leaves through _exit, so it neither returns into the test runner nor runs the
    // fixture's destructors on files the parent still uses.
    if (child == 0) {
        for (int i = 0; i < perProcess; ++i) counters.add(Key::launch(Provider::codex), 1);
        ::_exit(0);
    }
    for (int i = 0; i < perProcess; ++i) counters.add(Key::launch(Provider::codex), 1);
    int status = 0;
    // Waiting first makes sure the child's adds are finished before the total is read.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(counters.read(), (Counts{{"launch.codex", 2 * perProcess}}));
}

// An add reads the counts under the lock and writes them back plus its own; a reset that removed
// the file meanwhile would see those counts come back. The reset waits for the lock instead.
TEST_F(WeekCountersTest, AResetNeverLetsARacingAddWriteBackSentCounts) {
    counters.add(Key::switchCommand(), 4);
    // Declared outside the block on purpose. The destructor of a future from std::async waits for
    // its task, so inside the block it would wait for a reset that is itself waiting for the lock
    // still held there.
    std::future<void> reset;
    {
        // The add in the middle of its read-modify-write.
        const UniqueFd held = FileLock::acquire(paths.lockFile("state-usage-week"), 1s);
        const Json counts = json::parse(readFile(counters.url()));
        reset = std::async(std::launch::async, [&] { counters.reset(); });
        // Still running after 200 ms means that reset is waiting for the lock; the next check
        // shows it removed nothing beforehand.
        EXPECT_EQ(reset.wait_for(200ms), std::future_status::timeout);
        EXPECT_TRUE(fs::exists(counters.url()));
        Json written = counts;
        written["switch"] = counts["switch"].get<int>() + 1;
        // Writes 4 + 1 = 5, as a real add would. Had the reset got in before this line, the 4 it
        // removed would be back inside the 5.
        AtomicFile::write(json::dump(written), counters.url());
    }
    // The lock was released at the end of the block. This waits for the reset and passes on any
    // exception from it.
    reset.get();
    EXPECT_FALSE(fs::exists(counters.url()));
    EXPECT_TRUE(counters.read().empty());
}

TEST_F(WeekCountersTest, ResetsAmongManyAddsNeverBringBackRemovedCounts) {
    // Each add counts a key of its own; once a reset has removed a key it must never reappear.
    std::atomic<int> next{0};
    std::atomic<bool> done{false};
    std::thread adder([&] {
        for (int i = 0; i < 300; ++i) {
            counters.add(Key{"k" + std::to_string(i)}, 1);
            // Raised after the add has returned, so a value of n means that k0 to k(n-1) were
            // written.
            next = i + 1;
        }
        done = true;
    });
    std::unordered_set<std::string> removed;
    std::set<std::string> broughtBack;
    while (!done) {
        const int finished = next;  // every add below this had finished before the reset began
        counters.reset();
        // With finished at 5, k0 to k4 count as removed. k5 may be added during or after the
        // reset, so seeing it later proves nothing.
        for (int i = 0; i < finished; ++i) removed.insert("k" + std::to_string(i));
        for (const auto& [key, count] : counters.read())
            if (removed.contains(key)) broughtBack.insert(key);
    }
    adder.join();
    // The message is evaluated only on failure, so begin() isn't dereferenced on an empty set.
    EXPECT_TRUE(broughtBack.empty()) << broughtBack.size() << " keys came back, such as " << *broughtBack.begin();
}

class UsageSharingTest : public ::testing::Test {
protected:
    TempDir dir;
    // The same folder goes into the process environment and into the map given to forApp, so calls
    // that get just the user find the same stored value as preferences.
    testing::EnvVar config{"XDG_CONFIG_HOME", (dir / "config").string()};
    RealUser user{dir / "user", "/bin/sh", "tester"};
    Preferences preferences = Preferences::forApp({{"XDG_CONFIG_HOME", (dir / "config").string()}}, user);
};

TEST_F(UsageSharingTest, OnUnlessStoredAsFalse) {
    EXPECT_EQ(UsageSharing::defaultsKey, "ShareAnonymousUsage");
    EXPECT_EQ(UsageSharing::domain, "com.quillspur.zumbrel");
    EXPECT_TRUE(UsageSharing::isOn(preferences));

    // Only the JSON value false turns sharing off. The text "false", the number 0, null and an
    // array holding false all leave it on.
    const std::pair<Json, bool> cases[] = {
        {true, true}, {false, false}, {"false", true}, {0, true}, {"2024-05-01T12:34:56.789Z", true},
        {Json::array({false}), true}, {nullptr, true},
    };
    for (const auto& [stored, on] : cases) {
        preferences.set(UsageSharing::defaultsKey, stored);
        EXPECT_EQ(UsageSharing::isOn(preferences), on) << stored;
        EXPECT_EQ(UsageSharing::isOn(user), on) << stored;  // read afresh on every call
    }
}

TEST_F(UsageSharingTest, CountersFollowTheStoredSwitch) {
    const ZumbrelPaths paths(dir / "zumbrel", user);
    // No switch is passed, so the stored preference decides.
    const WeekCounters counters(paths);

    preferences.set(UsageSharing::defaultsKey, false);
    counters.add(Key::loginStarted(Provider::antigravity), 1);
    EXPECT_FALSE(fs::exists(paths.root()));

    preferences.set(UsageSharing::defaultsKey, "false");  // not a truth value: on
    counters.add(Key::loginStarted(Provider::antigravity), 1);
    preferences.remove(UsageSharing::defaultsKey);
    counters.add(Key::loginStarted(Provider::antigravity), 1);
    // Of the three adds the first was dropped, which leaves 2.
    EXPECT_EQ(counters.read(), (Counts{{"login.started.antigravity", 2}}));
}

}  // namespace
}  // namespace zumbrel
