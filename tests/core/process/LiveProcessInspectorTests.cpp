/*
 * Checks how processes are identified through the process table and how a list of them is ended. A
 * fingerprint pairs an id with a start time, so an id that was given to a new process no longer
 * matches. The ender relies on this: it asks processes to end, kills what remains after a grace
 * period and returns the survivors. The tests use real children, whose exit codes show which
 * signal ended them.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <thread>

#include "core/process/ProcessTestSupport.hpp"
#include "core/process/LiveProcessInspector.hpp"
#include "core/process/LiveProcessRunner.hpp"
#include "core/process/ProcessEnder.hpp"

namespace zumbrel {
namespace {

using namespace std::chrono_literals;
using testing::secondsSince;
using testing::shellSpec;

TEST(LiveProcessInspector, ParsesStatLinesWhateverTheCommandName) {
    using Record = LiveProcessInspector::StatRecord;
    // What follows the command name and state in a stat line. The fourth number, 34817, is field
    // 7, the terminal; the nineteenth, 987654, is field 22, the start time in clock ticks.
    const std::string tail = " 1 2 3 34817 5 6 7 8 9 10 11 12 13 14 15 16 17 18 987654 20 21";
    struct Case {
        std::string line;
        std::optional<Record> record;
    };
    // A command name may itself hold spaces and parentheses, so the fields can only be counted
    // from the last ")". In "7 ()) ) R" the name is ")) " and the state is R. A line that ends
    // before the start time gives no record.
    const Case cases[] = {
        {"42 (sleep) S" + tail + "\n", Record{42, 'S', 34817, 987654}},
        {"42 (a) b (c) Z" + tail, Record{42, 'Z', 34817, 987654}},
        {"7 ()) ) R 1 2 3 0 5 6 7 8 9 10 11 12 13 14 15 16 17 18 5 20 21", Record{7, 'R', 0, 5}},
        {"42 (sleep) S 1 2 3", std::nullopt},
        {"x (sleep) S" + tail, std::nullopt},
        {"42 sleep S" + tail, std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = LiveProcessInspector::parseStat(c.line);
        // Must stop the test on a mismatch, because the lines below read both records.
        ASSERT_EQ(got.has_value(), c.record.has_value()) << c.line;
        if (!got) continue;
        EXPECT_EQ(got->pid, c.record->pid) << c.line;
        EXPECT_EQ(got->state, c.record->state) << c.line;
        EXPECT_EQ(got->terminal, c.record->terminal) << c.line;
        EXPECT_EQ(got->startTicks, c.record->startTicks) << c.line;
    }
}

TEST(LiveProcessInspector, DescribesOurOwnProcess) {
    const LiveProcessInspector inspector;
    const int self = ::getpid();
    const auto first = inspector.fingerprint(self);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->pid, self);
    EXPECT_EQ(inspector.fingerprint(self), first);
    EXPECT_TRUE(inspector.isAlive(*first));
    EXPECT_EQ(inspector.processExists(self), true);
    // Only the presence of an answer is checked, since the tests may run with or without a
    // terminal.
    EXPECT_TRUE(inspector.terminalState(self).has_value());
    EXPECT_EQ(inspector.executablePath(self), std::filesystem::read_symlink("/proc/self/exe").string());

    const auto pids = inspector.allPIDs();
    EXPECT_NE(std::find(pids.begin(), pids.end(), self), pids.end());
    EXPECT_TRUE(std::all_of(pids.begin(), pids.end(), [](int pid) { return pid > 0; }));
}

TEST(LiveProcessInspector, NoAnswersForIdsThatNameNoProcess) {
    const LiveProcessInspector inspector;
    // INT_MAX is above the highest id Linux gives out. To kill(), 0 means the caller's process
    // group and -1 every process it may signal, so a bare probe with these would wrongly report a
    // process.
    for (const int pid : {INT_MAX, 0, -1}) {
        EXPECT_EQ(inspector.fingerprint(pid), std::nullopt) << pid;
        EXPECT_EQ(inspector.processExists(pid), false) << pid;
        EXPECT_EQ(inspector.executablePath(pid), std::nullopt) << pid;
        EXPECT_EQ(inspector.terminalState(pid), std::nullopt) << pid;
        // With no terminal state to go by, the answer is true: unknown counts as having a
        // terminal.
        EXPECT_TRUE(inspector.hasTerminal(pid)) << pid;
    }
}

TEST(LiveProcessInspector, FingerprintMatchesOnlyTheSameProcess) {
    const LiveProcessInspector inspector;
    LiveProcessRunner runner;
    auto session = runner.session(shellSpec("sleep 30"));
    const auto fingerprint = inspector.fingerprint(session->pid());
    ASSERT_TRUE(fingerprint);
    EXPECT_TRUE(inspector.isAlive(*fingerprint));
    // The same id with another start time: the id was given to a new process.
    EXPECT_FALSE(inspector.isAlive({fingerprint->pid, fingerprint->startTime + 0.01}));
    // An earlier start time is refused like a later one; the two must be the same.
    EXPECT_FALSE(inspector.isAlive({fingerprint->pid, fingerprint->startTime - 1}));
    // Our children lead a session of their own, without a terminal.
    EXPECT_EQ(inspector.terminalState(session->pid()), false);
    EXPECT_FALSE(inspector.hasTerminal(session->pid()));

    session->shutdown(2s);
    EXPECT_FALSE(inspector.isAlive(*fingerprint));
    EXPECT_EQ(inspector.processExists(fingerprint->pid), false);
}

TEST(LiveProcessInspector, ZombieHasNoFingerprintButATerminalState) {
    const char* argv[] = {"/bin/true", nullptr};
    const char* envp[] = {nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, "/bin/true", nullptr, nullptr, const_cast<char**>(argv), const_cast<char**>(envp)), 0);
    siginfo_t info{};
    // WNOWAIT waits for the exit but leaves the child unreaped. It stays a zombie, and its id
    // cannot be reused, until the waitpid at the end.
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);

    const LiveProcessInspector inspector;
    EXPECT_EQ(inspector.fingerprint(pid), std::nullopt);
    // A zombie counts as gone here, although kill() with signal 0 would still succeed on it.
    EXPECT_EQ(inspector.processExists(pid), false);
    EXPECT_TRUE(inspector.terminalState(pid).has_value());
    ::waitpid(pid, nullptr, 0);
}

// Answers as the live table does, except that the processes it is told to keep stay alive.
class StubbornInspector : public ProcessInspecting {
public:
    explicit StubbornInspector(std::vector<ProcessFingerprint> keep) : keep_(std::move(keep)) {}
    // A kept process is reported with its old fingerprint even after it has died, which lets a
    // test play a process that survives SIGKILL.
    std::optional<ProcessFingerprint> fingerprint(std::int32_t pid) const override {
        for (const auto& f : keep_)
            if (f.pid == pid) return f;
        return live_.fingerprint(pid);
    }
    std::optional<std::string> executablePath(std::int32_t pid) const override { return live_.executablePath(pid); }
    bool hasTerminal(std::int32_t pid) const override { return live_.hasTerminal(pid); }
    std::vector<std::int32_t> allPIDs() const override { return live_.allPIDs(); }

private:
    LiveProcessInspector live_;
    std::vector<ProcessFingerprint> keep_;
};

TEST(ProcessEnder, EmptyListEndsAtOnce) {
    const LiveProcessInspector inspector;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(ProcessEnder::end({}, inspector, 5s).empty());
    EXPECT_LT(secondsSince(start), 0.1);
}

TEST(ProcessEnder, ProcessesThatEndOnTermAreNotKilled) {
    const LiveProcessInspector inspector;
    LiveProcessRunner runner;
    auto first = runner.session(shellSpec("sleep 30"));
    auto second = runner.session(shellSpec("sleep 30"));
    const std::vector<ProcessFingerprint> processes = {*inspector.fingerprint(first->pid()),
                                                       *inspector.fingerprint(second->pid())};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(ProcessEnder::end(processes, inspector, 5s).empty());
    // Well below the grace of 5 s: the call returns once the processes are gone. Exit code 143 is
    // 128 + 15, SIGTERM.
    EXPECT_LT(secondsSince(start), 2.5);
    EXPECT_EQ(first->waitForExit(), 143);
    EXPECT_EQ(second->waitForExit(), 143);
}

TEST(ProcessEnder, ProcessThatIgnoresTermIsKilledAfterTheGrace) {
    const LiveProcessInspector inspector;
    LiveProcessRunner runner;
    auto session = runner.session(shellSpec("trap '' TERM; echo ready; sleep 30"));
    // Waits until the trap is in place. A SIGTERM sent earlier would end the shell with 143 and
    // the kill would never be needed.
    ASSERT_EQ(session->lines()->next(), "ready");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(ProcessEnder::end({*inspector.fingerprint(session->pid())}, inspector, 500ms).empty());
    // The full grace has to pass before the kill. Exit code 137 is 128 + 9, SIGKILL.
    EXPECT_GE(secondsSince(start), 0.5);
    EXPECT_EQ(session->waitForExit(), 137);
}

TEST(ProcessEnder, ReportsWhatSurvivesTheKill) {
    const LiveProcessInspector live;
    LiveProcessRunner runner;
    auto session = runner.session(shellSpec("sleep 30"));
    const auto fingerprint = *live.fingerprint(session->pid());
    const StubbornInspector inspector({fingerprint});

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ProcessEnder::end({fingerprint}, inspector, 300ms), std::vector<ProcessFingerprint>{fingerprint});
    // Longer than the grace of 0.3 s, because the ender also waits after the kill before it
    // reports a survivor.
    EXPECT_GE(secondsSince(start), 0.4);
    // The real process did end on SIGTERM; only the inspector claimed otherwise.
    EXPECT_EQ(session->waitForExit(), 143);
}

TEST(ProcessEnder, ReusedIdIsNeverSignalled) {
    const LiveProcessInspector inspector;
    LiveProcessRunner runner;
    auto session = runner.session(shellSpec("sleep 30"));
    const auto current = *inspector.fingerprint(session->pid());
    // The same id with a start time 5 s earlier stands for a process that ended before its id was
    // reused.
    const ProcessFingerprint recorded{current.pid, current.startTime - 5};

    EXPECT_TRUE(ProcessEnder::end({recorded}, inspector, 1s).empty());
    // Gives a wrongly sent signal time to act, so that the check below would notice it.
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(inspector.isAlive(current));
}

}  // namespace
}  // namespace zumbrel
