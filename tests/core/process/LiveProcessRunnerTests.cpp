/*
 * Runs real shell commands and small system programs through the runner and checks what comes
 * back: exit code, time-out flag and both captured outputs. The scripts print process ids to
 * stdout, so that a test can ask afterwards whether a background process was killed or left alone.
 * Elapsed time is measured around several runs, since a run that returns the right code too late
 * is also wrong. The last tests go beneath the runner, to the signal attributes used for spawning
 * and to the child object that signals, polls and reaps. Everything relies on Linux's /proc and on
 * the usual shell tools.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "core/process/LiveProcessRunner.hpp"
#include "core/process/ProcessSignals.hpp"
#include "core/process/SpawnedChild.hpp"
#include "support/TempDir.hpp"
#include "core/process/ProcessTestSupport.hpp"

namespace zumbrel {
namespace {

using namespace std::chrono_literals;
using testing::becomesGone;
using testing::secondsSince;
using testing::shellSpec;
using testing::waitForOwnSession;

// A child that dies by a signal has no exit status of its own, so the code is 128 plus the signal
// number, as shells report it: SIGTERM is 15, which gives 143. The status 255 checks that the top
// of the range is not taken for a negative number or an error.
TEST(LiveProcessRunner, ExitCodesAreTheStatusOr128PlusTheSignal) {
    const std::pair<const char*, int> cases[] = {
        {"exit 0", 0},
        {"exit 3", 3},
        {"exit 255", 255},
        {"kill -SEGV $$", 128 + SIGSEGV},
        {"kill -TERM $$", 143},
    };
    LiveProcessRunner runner;
    for (const auto& [script, code] : cases) {
        const auto result = runner.run(shellSpec(script));
        EXPECT_EQ(result.exitCode, code) << script;
        EXPECT_FALSE(result.timedOut) << script;
    }
}

// An ignored signal stays ignored across exec, so both sleeps are as deaf to SIGTERM as the shell
// is. Only SIGKILL can end the group, which gives 128 + 9 = 137.
TEST(LiveProcessRunner, TimeOutKillsTheWholeGroupEvenWhenTermIsIgnored) {
    LiveProcessRunner runner;
    const auto start = std::chrono::steady_clock::now();
    const auto result = runner.run(shellSpec("trap '' TERM; sleep 30 & echo $!; sleep 5", 1s));
    const double elapsed = secondsSince(start);

    EXPECT_EQ(result.exitCode, 137);
    EXPECT_TRUE(result.timedOut);
    EXPECT_GE(elapsed, 0.9);
    // The upper bound lies below the script's own five seconds, so a run that merely waited for
    // the shell to finish would fail here.
    EXPECT_LT(elapsed, 3.0);
    // The only text on stdout is the id from echo $!; stoi stops at the newline and throws if
    // nothing was printed.
    const int background = std::stoi(result.stdout);
    EXPECT_TRUE(becomesGone(background));
}

TEST(LiveProcessRunner, BackgroundProcessLeftInTheGroupIsKilledAndTheRunReturns) {
    LiveProcessRunner runner;
    const auto start = std::chrono::steady_clock::now();
    // The background sleep holds the output pipe; only the kill at reaping ends the read.
    const auto result = runner.run(shellSpec("sleep 30 & echo $!; exit 4"));
    const double elapsed = secondsSince(start);

    EXPECT_EQ(result.exitCode, 4);
    EXPECT_FALSE(result.timedOut);
    // Staying under the drain time shows that the read ended because the pipe's last writer was
    // killed, not because the runner gave up on it.
    EXPECT_LT(elapsed, std::chrono::duration<double>(LiveProcessRunner::drainAfterExit).count());
    EXPECT_TRUE(becomesGone(std::stoi(result.stdout)));
}

TEST(LiveProcessRunner, DescendantThatLeftTheGroupDoesNotHoldTheRunForever) {
    LiveProcessRunner runner;
    const auto start = std::chrono::steady_clock::now();
    // setsid moves the sleep out of the group while it still holds both output pipes. The script
    // waits until that move has happened; if the shell exited sooner, the sleep would still be in
    // the group and be killed with it.
    const auto result = runner.run(shellSpec("setsid sleep 30 & " + waitForOwnSession + " echo done >&2; exit 0"));
    const double elapsed = secondsSince(start);

    EXPECT_EQ(result.exitCode, 0);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.stderr, "done\n");
    // The run read on for a bounded while after the child had gone, then let the pipes go.
    EXPECT_GE(elapsed, 1.5);
    // Far below the 30 seconds for which the escaped sleep keeps the pipes open.
    EXPECT_LT(elapsed, 6.0);
    const int escaped = std::stoi(result.stdout);
    // Must hold before the kill below: an id of 0 would signal the test's own process group, and
    // -1 every process it may signal.
    ASSERT_GT(escaped, 0);
    EXPECT_EQ(LiveProcessInspector().processExists(escaped), true);
    ::kill(escaped, SIGKILL);
}

TEST(LiveProcessRunner, ChildHoldsOnlyDescriptorsZeroToTwo) {
    // Descriptors of ours without close-on-exec must not reach the child either.
    const int leaky = ::open("/dev/null", O_RDONLY);
    int leakyPipe[2];
    ASSERT_EQ(::pipe(leakyPipe), 0);
    LiveProcessRunner runner;
    // The listing is of the shell's descriptors, not of ls's own, which would include the
    // directory being read. The trailing true keeps the shell from replacing itself with ls, in
    // which case $$ would be ls after all.
    const auto result = runner.run(shellSpec("ls /proc/$$/fd; true"));
    ::close(leaky);
    ::close(leakyPipe[0]);
    ::close(leakyPipe[1]);

    EXPECT_EQ(result.exitCode, 0) << result.stderr;
    EXPECT_EQ(result.stdout, "0\n1\n2\n");
}

// Each of the three streams carries more than a Linux pipe holds by default (65,536 bytes). The
// child reads no input until both outputs are written, so a parent that first wrote all the input,
// or drained one output before the other, would block for good. The runner has to serve all three
// at once.
TEST(LiveProcessRunner, LargeOutputsBeforeReadingInputDoNotDeadlock) {
    auto spec = shellSpec("head -c 200000 /dev/zero; head -c 200000 /dev/zero >&2; wc -c", 20s);
    spec.stdin = std::string(200000, 'x');
    LiveProcessRunner runner;
    const auto result = runner.run(spec);

    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.stdout, std::string(200000, '\0') + "200000\n");
    EXPECT_EQ(result.stderr, std::string(200000, '\0'));
}

TEST(LiveProcessRunner, WithoutInputTheChildsInputIsClosed) {
    LiveProcessRunner runner;
    // With an input left open, cat would wait until the ten seconds were up; it has to see the end
    // of input at once.
    const auto result = runner.run(shellSpec("cat; echo end", 10s));
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.stdout, "end\n");
}

// The shell closes its input first, and 1 << 20 bytes (1,048,576) are far more than the pipe can
// buffer, so the writing is bound to meet a pipe without a reader. That must neither fail the run
// nor end the test process by SIGPIPE.
TEST(LiveProcessRunner, InputToAChildThatDoesNotReadItIsNoFailure) {
    auto spec = shellSpec("exec 0<&-; echo ok");
    spec.stdin = std::string(1 << 20, 'x');
    LiveProcessRunner runner;
    const auto result = runner.run(spec);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.stdout, "ok\n");
}

TEST(LiveProcessRunner, ChildGetsExactlyTheSpecsArgumentsEnvironmentAndFolder) {
    LiveProcessRunner runner;

    // The sorting covers the whole NAME=value text: '-' comes before '=', so A-B=3 precedes A=x=y,
    // although the name A alone would sort before A-B.
    ProcessSpec env{"/usr/bin/env", {}, {{"B", "2"}, {"A", "x=y"}, {"A-B", "3"}}, std::nullopt, 10s, std::nullopt};
    // Nothing of our own environment is inherited; entries are sorted as texts.
    EXPECT_EQ(runner.run(env).stdout, "A-B=3\nA=x=y\nB=2\n");

    ProcessSpec cmdline{"/bin/cat", {"/proc/self/cmdline", ""}, {}, std::nullopt, 10s, std::nullopt};
    const auto arguments = runner.run(cmdline);
    // The length is given because the text contains zero bytes: 8 + 1 for the program, 18 + 1 for
    // the path and 1 for the empty argument make 29. cat also tries to open the empty name and
    // fails, so the exit code is not checked.
    EXPECT_EQ(arguments.stdout, std::string("/bin/cat\0/proc/self/cmdline\0\0", 29));

    testing::TempDir dir;
    ProcessSpec pwd{"/bin/pwd", {"-P"}, {}, dir.path(), 10s, std::nullopt};
    // pwd -P prints the path with symbolic links resolved, so the expected path has to be resolved
    // as well.
    EXPECT_EQ(runner.run(pwd).stdout, std::filesystem::canonical(dir.path()).string() + "\n");
}

// Three ways a start can fail: no such program, no such working folder, and a file without execute
// permission. The message names the program in each case, even when the folder is what is missing.
TEST(LiveProcessRunner, SpawnFailuresNameTheProgramAndTheError) {
    LiveProcessRunner runner;
    testing::TempDir dir;
    testing::writeFile(dir / "tool", "#!/bin/sh\nexit 0\n");
    ::chmod((dir / "tool").c_str(), 0644);

    struct Case {
        ProcessSpec spec;
        int errorNumber;
        std::string message;
    };
    auto missingFolder = shellSpec("exit 0");
    missingFolder.currentDirectory = dir / "gone";
    const Case cases[] = {
        {ProcessSpec{"/nonexistent/tool", {}, {}, std::nullopt, 10s, std::nullopt}, ENOENT,
         "Could not start /nonexistent/tool: No such file or directory"},
        {missingFolder, ENOENT, "Could not start /bin/sh: No such file or directory"},
        {ProcessSpec{dir / "tool", {}, {}, std::nullopt, 10s, std::nullopt}, EACCES,
         "Could not start " + (dir / "tool").string() + ": Permission denied"},
    };
    for (const auto& c : cases) {
        try {
            runner.run(c.spec);
            ADD_FAILURE() << "started " << c.spec.executable;
        } catch (const ProcessError& e) {
            EXPECT_EQ(e.kind(), ProcessError::Kind::spawnFailed);
            EXPECT_EQ(e.errorNumber(), c.errorNumber);
            EXPECT_EQ(e.executable(), c.spec.executable.string());
            EXPECT_STREQ(e.what(), c.message.c_str());
        }
        // A session reports the same failure when it is opened, not at its first read or write.
        EXPECT_THROW(runner.session(c.spec), ProcessError);
    }
}

TEST(LiveProcessRunner, CancellationKillsTheChildAndReturnsAResult) {
    LiveProcessRunner runner;
    std::stop_source source;
    // Declared after the stop source that it captures by reference, so it is joined before the
    // source is destroyed.
    std::jthread canceller([&] {
        std::this_thread::sleep_for(200ms);
        source.request_stop();
    });
    const auto start = std::chrono::steady_clock::now();
    const auto result = runner.run(shellSpec("echo started; sleep 30"), source.get_token());
    EXPECT_LT(secondsSince(start), 3.0);
    // Cancelling a run kills outright: 137 is SIGKILL, where SIGTERM would give 143. The flag
    // below is what tells a cancelled run from one that timed out, as both end with 137.
    EXPECT_EQ(result.exitCode, 137);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.stdout, "started\n");

    // A stop requested before the run begins also yields an ordinary result instead of an
    // exception.
    std::stop_source already;
    already.request_stop();
    const auto early = runner.run(shellSpec("sleep 30"), already.get_token());
    EXPECT_EQ(early.exitCode, 137);
    EXPECT_FALSE(early.timedOut);
}

// Ignored signals and the blocked mask both pass through fork and exec. The test therefore sets
// one of each in itself, SIGPIPE ignored and SIGUSR1 blocked, and checks that neither reaches the
// child.
TEST(LiveProcessRunner, ChildStartsWithDefaultSignalsAndAnEmptyMask) {
    struct sigaction previousPipe {};
    sigaction(SIGPIPE, nullptr, &previousPipe);
    ProcessSignals::ignoreBrokenPipe();
    struct sigaction now {};
    sigaction(SIGPIPE, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN);

    sigset_t usr1, previousMask;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &usr1, &previousMask);

    LiveProcessRunner runner;
    // grep is started directly, so /proc/self is the spawned child itself, with no shell in
    // between that could change its signals.
    ProcessSpec spec{"/bin/grep", {"-E", "^Sig(Blk|Ign)", "/proc/self/status"}, {}, std::nullopt, 10s, std::nullopt};
    const auto result = runner.run(spec);

    // Restored before the checks, because a failing ASSERT leaves the function at once and later
    // tests would inherit the changed state.
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    sigaction(SIGPIPE, &previousPipe, nullptr);
    // Masks of signals 1 to 31 (bit n-1 for signal n). The C library's spawn leaves its own two
    // internal real-time signals ignored in every child; they are not ours to set.
    unsigned long long blocked = ~0ULL, ignored = ~0ULL;
    ASSERT_EQ(std::sscanf(result.stdout.c_str(), "SigBlk:\t%llx\nSigIgn:\t%llx", &blocked, &ignored), 2)
        << result.stdout;
    EXPECT_EQ(blocked, 0u);
    // The mask keeps bits 0 to 30. An inherited SIGPIPE, signal 13, would show up as 0x1000.
    EXPECT_EQ(ignored & 0x7fffffffULL, 0u);
}

TEST(ProcessSignals, CatchableIsOneToThirtyOneWithoutKillAndStop) {
    std::vector<int> expected;
    for (int n = 1; n <= 31; ++n)
        if (n != SIGKILL && n != SIGSTOP) expected.push_back(n);
    // Comparing vectors fixes the ascending order too, not just the members.
    EXPECT_EQ(std::vector<int>(ProcessSignals::catchable.begin(), ProcessSignals::catchable.end()), expected);
}

TEST(ProcessSignals, AttributesWithoutANewSessionKeepOurSession) {
    // How a program that stays attached to our terminal is started.
    ProcessSignals::Attributes attached(0);
    short flags = 0;
    posix_spawnattr_getflags(attached.get(), &flags);
    // Exact equality, so an added session or process group flag would fail the test.
    EXPECT_EQ(flags, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    // Field 6 of the stat line is the session id; cut reads its own, which it shares with the
    // shell. The arithmetic yields 1 when the ids are equal, so here exit code 1 means success.
    const char* argv[] = {"/bin/sh", "-c", "exit $(( $(cut -d' ' -f6 /proc/self/stat) == $PPID_SID ))", nullptr};
    const std::string sid = "PPID_SID=" + std::to_string(::getsid(0));
    const char* envp[] = {sid.c_str(), "PATH=/usr/bin:/bin", nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, "/bin/sh", nullptr, attached.get(), const_cast<char**>(argv),
                          const_cast<char**>(envp)),
              0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_EQ(exitCodeFromWaitStatus(status), 1) << "the child's session differs from ours";
}

TEST(SpawnedChild, SignalsReachTheGroupOnlyWhileTheChildRuns) {
    SpawnedChild running(shellSpec("sleep 30"));
    EXPECT_EQ(running.pollExit(), std::nullopt);
    EXPECT_TRUE(running.signalGroup(SIGTERM));
    // Several waiters race to reap; all of them get the one code.
    std::vector<std::int32_t> codes(4, -1);
    {
        // Each waiter writes to its own element, and leaving this scope joins them all before the
        // codes are read.
        std::vector<std::jthread> waiters;
        for (auto& code : codes) waiters.emplace_back([&] { code = running.waitForExit(); });
    }
    EXPECT_EQ(codes, std::vector<std::int32_t>(4, 143));
    // Once the child is reaped, its id may belong to another process, so nothing may be sent to
    // it.
    EXPECT_FALSE(running.signalGroup(SIGKILL));
    EXPECT_EQ(running.pollExit(), 143);

    SpawnedChild ended(shellSpec("exit 5"));
    siginfo_t info{};
    // WNOWAIT waits until the child has ended but leaves it uncollected, which produces the state
    // between exit and reaping without a race.
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(ended.pid()), &info, WEXITED | WNOWAIT), 0);
    // Ended but not collected: no signal for it any more, and its own code stands.
    EXPECT_FALSE(ended.signalGroup(SIGKILL));
    EXPECT_EQ(ended.waitForExit(), 5);
}

}  // namespace
}  // namespace zumbrel
