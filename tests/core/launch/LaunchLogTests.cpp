/*
 * Checks the launch log, a JSON file of started sessions guarded by a lock, and how it decides
 * whether a logged process is still running. Recording takes the lock, looks for a running launch
 * of the same conversation, calls authorize and then the commit callback, and writes the list
 * last. Liveness compares the stored pid and start time with what the process inspector reports,
 * so most tests steer a fake table. The final test uses the live inspector with a real child
 * process.
 */
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/launch/LaunchLog.hpp"
#include "core/process/LiveProcessInspector.hpp"
#include "core/store/FileLock.hpp"
#include "core/store/StoreError.hpp"
#include "support/FakeProcesses.hpp"
#include "support/TempDir.hpp"

// POSIX leaves it to the program to declare this variable; posix_spawn gets it below as the
// child's environment.
extern char** environ;

namespace zumbrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeProcessTable;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// The start time is half of the identity: the same pid with another start is another process.
ProcessFingerprint fp(std::int32_t pid, double start = 1000.5) {
    return ProcessFingerprint{pid, start};
}

// The record's process equals fp(pid), so passing fp(pid) to the inspector's run makes this record
// count as alive.
LaunchRecord recordOf(std::int32_t pid, std::string profile = "claude-work",
                      std::optional<std::string> session = std::nullopt, Provider provider = Provider::claude) {
    LaunchRecord r;
    r.profileID = ProfileID(std::move(profile));
    r.provider = provider;
    r.folder = "/work/app";
    // The time grows with the pid: pid 10 gives ten seconds past midnight on 1 March 2025, so a
    // higher pid is also a later launch.
    r.at = Time(std::chrono::sys_days(std::chrono::year{2025} / 3 / 1)) + std::chrono::seconds(pid);
    r.launcher = "Terminal";
    r.process = fp(pid);
    r.executable = "/usr/local/bin/claude";
    r.sessionID = std::move(session);
    r.startedInTerminal = true;
    return r;
}

class LaunchLogTest : public ::testing::Test {
protected:
    TempDir tmp;
    ZumbrelPaths paths{tmp / "home", RealUser{tmp / "me", "/bin/sh", "me"}};
    std::shared_ptr<FakeProcessTable> inspector = std::make_shared<FakeProcessTable>();
    LaunchLog log{paths, inspector};

    // Stores the records as they are, without the log's rules.
    void store(const std::vector<LaunchRecord>& records) {
        // This can set up states that recording would refuse or trim, such as 205 records or two
        // running launches of one conversation.
        log.document().update([&](std::vector<LaunchRecord>& stored) { stored = records; });
    }

    std::optional<LaunchRecord> add(const LaunchRecord& record) {
        // Returns nullopt when the record was stored, or the running record that stood in its way.
        return log.record(record, [] {}, [] {});
    }

    // Keeps the order of the file, so the tests can check the position of records as well as which
    // ones remain.
    std::vector<std::int32_t> storedPIDs() {
        std::vector<std::int32_t> pids;
        for (const auto& r : log.records()) pids.push_back(r.process.pid);
        return pids;
    }
};

TEST_F(LaunchLogTest, MissingFileIsAnEmptyLogAndTheFirstRecordMakesIt) {
    // A missing file is no error for any of these queries, including records, which does throw for
    // a damaged file.
    EXPECT_TRUE(log.all().empty());
    EXPECT_TRUE(log.records().empty());
    EXPECT_TRUE(log.active(std::nullopt).empty());
    EXPECT_EQ(log.running(Provider::claude, "s"), std::nullopt);
    EXPECT_FALSE(log.hasActiveSession(ProfileID("claude-work")));

    auto first = recordOf(10);
    // Cleared so that the stored JSON can show what happens to an unset optional field.
    first.startedInTerminal.reset();
    EXPECT_EQ(add(first), std::nullopt);
    EXPECT_EQ(paths.stateFile("launches.json"), log.document().url);
    const Json stored = json::parse(readFile(log.document().url));
    ASSERT_TRUE(stored.is_array());
    ASSERT_EQ(stored.size(), 1u);
    // The whole object is compared, so an unset session id or terminal flag has to be left out of
    // the file rather than written as null. The time is written in UTC with milliseconds.
    EXPECT_EQ(stored[0], json::parse(R"({"at":"2025-03-01T00:00:10.000Z","executable":"/usr/local/bin/claude",
        "folder":"/work/app","launcher":"Terminal","process":{"pid":10,"startTime":1000.5},
        "profileID":"claude-work","provider":"claude"})"));
    EXPECT_EQ(log.records(), std::vector<LaunchRecord>{first});

    auto second = recordOf(11, "codex-a", "S", Provider::codex);
    add(second);
    EXPECT_EQ(json::parse(readFile(log.document().url))[1]["sessionID"], "S");
    EXPECT_EQ(json::parse(readFile(log.document().url))[1]["startedInTerminal"], true);
    EXPECT_EQ(log.records(), (std::vector<LaunchRecord>{first, second}));
}

TEST_F(LaunchLogTest, RefusesASecondLaunchOfARunningConversation) {
    const auto first = recordOf(10, "claude-work", "Conv-ABC");
    // The first launch has to count as alive; otherwise the second would be stored and not
    // refused.
    inspector->run(first.process);
    add(first);

    int authorized = 0, committed = 0;
    // The counters show whether a launch got as far as the two callbacks.
    const auto counting = [&](const LaunchRecord& r) {
        return log.record(r, [&] { ++authorized; }, [&] { ++committed; });
    };

    // Same tool, the id in another case, another profile: still the same conversation.
    EXPECT_EQ(counting(recordOf(11, "claude-home", "conv-abc")), first);
    // The refusal comes before either callback, so a refused launch has no side effects through
    // them.
    EXPECT_EQ(authorized + committed, 0);
    EXPECT_EQ(storedPIDs(), (std::vector<std::int32_t>{10}));

    // Another tool's conversation of that id is another conversation.
    EXPECT_EQ(counting(recordOf(12, "codex-a", "conv-abc", Provider::codex)), std::nullopt);
    // The same process recording again is not a second launch.
    auto again = recordOf(10, "claude-work", "CONV-abc");
    EXPECT_EQ(counting(again), std::nullopt);
    // The other tool's launch and the repeated one each ran both callbacks once.
    EXPECT_EQ(authorized, 2);
    EXPECT_EQ(committed, 2);

    // Once the first process has gone (its pid reused by another start), a new launch is stored.
    inspector->run(fp(10, 5000));
    EXPECT_EQ(counting(recordOf(13, "claude-home", "conv-abc")), std::nullopt);
    // Without a conversation id a record is always stored.
    inspector->run(fp(13));
    EXPECT_EQ(counting(recordOf(14)), std::nullopt);
    // Pid 11 is absent because it was refused. Pid 10 appears twice because recording the same
    // process again appends a record and leaves the earlier one in place.
    EXPECT_EQ(storedPIDs(), (std::vector<std::int32_t>{10, 12, 10, 13, 14}));
}

TEST_F(LaunchLogTest, AuthorizeRunsUnderTheLockBeforeOnCommitAndMayRefuse) {
    add(recordOf(1));
    // A type of its own shows that the exception leaves record unchanged and isn't wrapped in a
    // store error.
    struct Refused {};
    bool committed = false;
    // When authorize throws, the commit callback doesn't run and the file keeps its old content.
    EXPECT_THROW(log.record(recordOf(2), [] { throw Refused{}; }, [&] { committed = true; }), Refused);
    EXPECT_FALSE(committed);
    EXPECT_EQ(storedPIDs(), (std::vector<std::int32_t>{1}));

    std::vector<std::string> order;
    log.record(
        recordOf(3),
        [&] {
            order.push_back("authorize");
            // The log's lock is held: another taker times out.
            EXPECT_THROW(FileLock::withExclusiveLock(log.document().lockURL, Duration{}, [] {}), StoreError);
        },
        [&] {
            order.push_back("commit");
            // This read succeeds while the log's lock is held, so reading the records doesn't take
            // that lock.
            EXPECT_EQ(storedPIDs(), (std::vector<std::int32_t>{1}));  // not yet written
        });
    EXPECT_EQ(order, (std::vector<std::string>{"authorize", "commit"}));
    EXPECT_EQ(storedPIDs(), (std::vector<std::int32_t>{1, 3}));
}

TEST_F(LaunchLogTest, TrimsOnlyRecordsKnownToHaveExited) {
    struct Case {
        const char* name;
        std::size_t stored;
        // pid -> liveness setup: 'a' alive, 'x' exited (no such process), 'r' pid reused, 'u' unknown.
        std::function<char(std::int32_t)> state;
        std::size_t expectedCount;
        std::vector<std::int32_t> dropped;
    };
    // The limit is 200 records after the new one is added, and the oldest exited ones go first.
    // With 205 stored, adding one makes 206, so six must go: of the exited pids 10, 20, 30 and so
    // on, 10 to 60 are dropped. If just two have exited, 204 remain, because running and unknown
    // records are kept even above the limit.
    const Case cases[] = {
        {"199 stored: no trimming", 199, [](std::int32_t) { return 'x'; }, 200, {}},
        {"200 stored, oldest exited", 200, [](std::int32_t pid) { return pid == 1 ? 'x' : 'a'; }, 200, {1}},
        {"200 stored, oldest pid reused", 200, [](std::int32_t pid) { return pid == 1 ? 'r' : 'u'; }, 200, {1}},
        {"200 stored, all running or unknown", 200, [](std::int32_t pid) { return pid % 2 ? 'a' : 'u'; }, 201, {}},
        {"205 stored, exited ones scattered", 205,
         [](std::int32_t pid) { return pid % 10 == 0 ? 'x' : 'a'; }, 200, {10, 20, 30, 40, 50, 60}},
        {"205 stored, only two exited", 205,
         [](std::int32_t pid) { return pid == 100 || pid == 150 ? 'x' : 'u'; }, 204, {100, 150}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // State left from the case before would give the same pids a different liveness.
        inspector->table.clear();
        inspector->exists.clear();
        std::vector<LaunchRecord> records;
        for (std::int32_t pid = 1; pid <= static_cast<std::int32_t>(c.stored); ++pid) {
            records.push_back(recordOf(pid));
            switch (c.state(pid)) {
            case 'a': inspector->run(fp(pid)); break;
            // A start of 1.0 doesn't match the recorded 1000.5, so the pid counts as reused and
            // its record as exited.
            case 'r': inspector->run(fp(pid, 1.0)); break;
            case 'u': inspector->exists[pid] = std::nullopt; break;
            // An exited pid needs no setup: without an entry in either map the table reports no
            // such process.
            default: break;
            }
        }
        store(records);
        const std::int32_t newPID = 100000;
        inspector->run(fp(newPID));
        EXPECT_EQ(add(recordOf(newPID)), std::nullopt);

        const auto pids = storedPIDs();
        EXPECT_EQ(pids.size(), c.expectedCount);
        std::vector<std::int32_t> expected;
        for (std::int32_t pid = 1; pid <= static_cast<std::int32_t>(c.stored); ++pid)
            if (std::find(c.dropped.begin(), c.dropped.end(), pid) == c.dropped.end()) expected.push_back(pid);
        // The survivors keep their order and the new record comes last.
        expected.push_back(newPID);
        EXPECT_EQ(pids, expected);
    }
}

TEST_F(LaunchLogTest, LivenessByFingerprint) {
    inspector->run(fp(1));
    inspector->run(fp(2, 77.25));  // pid 2 now belongs to another process
    inspector->exists[4] = std::nullopt;
    inspector->exists[5] = true;  // exists, but no fingerprint can be read
    // A matching fingerprint is alive; a different one, or no process at all, is exited. If it
    // can't be told whether the process exists, or it exists but has no readable fingerprint, the
    // answer is unknown.
    const std::tuple<std::int32_t, LaunchLog::Liveness, bool> cases[] = {
        {1, LaunchLog::Liveness::alive, true},    {2, LaunchLog::Liveness::exited, false},
        {3, LaunchLog::Liveness::exited, false},  {4, LaunchLog::Liveness::unknown, false},
        {5, LaunchLog::Liveness::unknown, false},
    };
    for (const auto& [pid, liveness, active] : cases) {
        EXPECT_EQ(log.liveness(recordOf(pid)), liveness) << pid;
        // Unknown doesn't count as active, although trimming treats it as possibly running and
        // keeps it.
        EXPECT_EQ(log.isActive(recordOf(pid)), active) << pid;
    }
}

TEST_F(LaunchLogTest, ActiveRecordsNewestFirstAndRunningConversations) {
    // Stored oldest first, while the active queries answer newest first. Pids 3 and 4 share one
    // conversation whose id differs in case and which two profiles have open.
    store({recordOf(1, "claude-work", "s1"), recordOf(2, "codex-a", "s1", Provider::codex),
           recordOf(3, "claude-work", "S2"), recordOf(4, "claude-home", "s2"), recordOf(5, "claude-work")});
    for (const std::int32_t pid : {1, 2, 3, 4}) inspector->run(fp(pid));
    // The liveness of pid 5 is unknown, so it is missing from the lists below although its profile
    // is claude-work.
    inspector->exists[5] = std::nullopt;

    const auto pidsOf = [](const std::vector<LaunchRecord>& records) {
        std::vector<std::int32_t> pids;
        for (const auto& r : records) pids.push_back(r.process.pid);
        return pids;
    };
    EXPECT_EQ(pidsOf(log.active(std::nullopt)), (std::vector<std::int32_t>{4, 3, 2, 1}));
    EXPECT_EQ(pidsOf(log.active(ProfileID("claude-work"))), (std::vector<std::int32_t>{3, 1}));
    EXPECT_EQ(pidsOf(log.liveSessions(ProfileID("claude-work"))), (std::vector<std::int32_t>{3, 1}));
    EXPECT_TRUE(log.hasActiveSession(ProfileID("codex-a")));
    // Profile ids are compared with case, unlike conversation ids.
    EXPECT_FALSE(log.hasActiveSession(ProfileID("CLAUDE-WORK")));
    EXPECT_FALSE(log.hasActiveSession(ProfileID("claude-none")));

    // Two launches match, and the newest running one is returned.
    EXPECT_EQ(log.running(Provider::claude, "s2")->process.pid, 4);
    EXPECT_EQ(log.running(Provider::codex, "S1")->process.pid, 2);
    inspector->table.erase(4);
    // With pid 4 gone from the table, the search goes on to the older launch that still runs.
    EXPECT_EQ(log.running(Provider::claude, "s2")->process.pid, 3);
    EXPECT_EQ(log.running(Provider::antigravity, "s1"), std::nullopt);

    // The callback gets all five records, running or not, and its result is passed back.
    EXPECT_EQ(log.withRecords(1s, [](const std::vector<LaunchRecord>& records) { return records.size(); }), 5u);
}

TEST_F(LaunchLogTest, AnUnreadableLogIsEmptyToTheQuietQueriesAndAnErrorToTheOthers) {
    add(recordOf(1, "claude-work", "s"));
    // The process is alive, so a readable log would list this record; the empty answers below come
    // from the damage alone.
    inspector->run(fp(1));
    Json document = json::parse(readFile(log.document().url));
    // One record without a required field makes the whole log unreadable; it isn't skipped on its
    // own.
    document[0].erase("executable");
    writeFile(log.document().url, document.dump());

    EXPECT_TRUE(log.all().empty());
    EXPECT_TRUE(log.active(std::nullopt).empty());
    EXPECT_EQ(log.running(Provider::claude, "s"), std::nullopt);
    EXPECT_FALSE(log.hasActiveSession(ProfileID("claude-work")));
    // These callers get an error, so they can tell a damaged log from an empty one.
    EXPECT_THROW(log.records(), StoreError);
    EXPECT_THROW(log.liveSessions(std::nullopt), StoreError);
    EXPECT_THROW(log.withRecords(1s, [](const std::vector<LaunchRecord>&) { return 0; }), StoreError);
    EXPECT_THROW(add(recordOf(2)), StoreError);
    // The failed add leaves the file as it was, so the records in it aren't replaced by a fresh
    // list.
    EXPECT_EQ(json::parse(readFile(log.document().url)), document);
}

TEST(LaunchLogLive, AZombieHasExited) {
    TempDir tmp;
    LaunchLog log(ZumbrelPaths(tmp / "home", RealUser{tmp / "me", "/bin/sh", "me"}),
                  std::make_shared<LiveProcessInspector>());
    pid_t pid = -1;
    char* argv[] = {const_cast<char*>("/bin/true"), nullptr};
    ASSERT_EQ(posix_spawn(&pid, "/bin/true", nullptr, nullptr, argv, environ), 0);
    const LiveProcessInspector inspector;
    // Not reaped: it stays a zombie until the wait below.
    siginfo_t info{};
    // WEXITED waits until the child has ended, and WNOWAIT leaves it unreaped. Without the second
    // flag this call would collect the child and no zombie would be left to test.
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);

    LaunchRecord record;
    record.profileID = ProfileID("claude-work");
    record.process = ProcessFingerprint{pid, 1.0};
    EXPECT_EQ(log.liveness(record), LaunchLog::Liveness::exited);
    EXPECT_FALSE(log.isActive(record));

    // The test's own process is certainly running, so its real fingerprint must count as alive
    // with the same log and inspector.
    record.process = *inspector.fingerprint(static_cast<std::int32_t>(::getpid()));
    EXPECT_EQ(log.liveness(record), LaunchLog::Liveness::alive);
    // Collects the child now that the checks are done, so the zombie doesn't stay behind for the
    // rest of the run.
    waitpid(pid, nullptr, 0);
}

}  // namespace
}  // namespace zumbrel
