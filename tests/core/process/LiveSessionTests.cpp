/*
 * Drives long-lived children through a session: lines are read while the child runs, input is
 * written to it, and it ends by itself, by shutdown, by time-out, by a cancelled wait or by
 * release of the session. The exit code tells these endings apart: the script's own code, 143 for
 * the polite SIGTERM, 137 for SIGKILL. Line streams are often kept beyond the session, since they
 * must then report the end instead of blocking. Where a script sets a trap or changes its session,
 * the test first waits for a line from it, so that the signal cannot come too early.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/process/ProcessTestSupport.hpp"
#include "core/process/LiveProcessRunner.hpp"
#include "core/process/LiveSession.hpp"

namespace zumbrel {
namespace {

using namespace std::chrono_literals;
using testing::becomesGone;
using testing::secondsSince;
using testing::shellSpec;
using testing::waitForOwnSession;

// Blocks until the output has ended, so it suits only children that finish by themselves or whose
// input is already closed.
std::vector<std::string> allLines(ProcessSession& session) {
    std::vector<std::string> lines;
    const auto stream = session.lines();
    while (auto line = stream->next()) lines.push_back(std::move(*line));
    return lines;
}

TEST(LiveSession, OutputArrivesAsLinesWithTheLastPartialLineAtTheEnd) {
    LiveProcessRunner runner;
    // Only the one carriage return right before a newline belongs to the line ending: three\r\r\n
    // gives three\r. The byte \377 is not valid UTF-8 and becomes U+FFFD. The last piece has no
    // newline, so its \r stays.
    auto session = runner.session(shellSpec(R"(printf 'one\r\ntwo\n\nthree\r\r\n\377x\nfour\rfive\r')"));
    EXPECT_EQ(allLines(*session),
              (std::vector<std::string>{"one", "two", "", "three\r", "\xEF\xBF\xBDx", "four\rfive\r"}));
    EXPECT_EQ(session->waitForExit(), 0);
}

TEST(LiveSession, ExchangesLinesAndShutsDownWithTheChildsOwnCode) {
    LiveProcessRunner runner;
    // cat inherits the ignored SIGTERM, so the end of its input is the only thing short of a kill
    // that stops it.
    auto session = runner.session(shellSpec("trap '' TERM; cat; exit 5"));
    const auto lines = session->lines();
    session->write("ping\n");
    EXPECT_EQ(lines->next(), "ping");
    // write adds no newline, and a line is delivered only once it is complete, whatever the number
    // of writes.
    session->write("a");
    session->write("b\n");
    EXPECT_EQ(lines->next(), "ab");

    // Closing the input ends cat; the shell ignores the polite signal and exits with its own code.
    EXPECT_EQ(session->shutdown(5s), 5);
    // A repeated shutdown returns the code already known instead of signalling or waiting again.
    EXPECT_EQ(session->shutdown(5s), 5);
    EXPECT_EQ(session->waitForExit(), 5);
    EXPECT_EQ(lines->next(), std::nullopt);
    try {
        session->write("late\n");
        ADD_FAILURE() << "write after shutdown";
    } catch (const ProcessError& e) {
        EXPECT_EQ(e, ProcessError::sessionClosed());
        EXPECT_STREQ(e.what(), "The process session is closed.");
    }
}

TEST(LiveSession, InputFromTheSpecIsWrittenAndClosed) {
    auto spec = shellSpec("cat");
    spec.stdin = "hello\nworld";
    LiveProcessRunner runner;
    auto session = runner.session(spec);
    EXPECT_EQ(allLines(*session), (std::vector<std::string>{"hello", "world"}));
    // The spec's input was all there is: the session closed the pipe after it, so cat could end
    // and later writes are refused.
    EXPECT_THROW(session->write("more"), ProcessError);
    EXPECT_EQ(session->waitForExit(), 0);
}

TEST(LiveSession, StderrTailKeepsTheLast65536Bytes) {
    LiveProcessRunner runner;
    auto session = runner.session(shellSpec("seq 1 20000 >&2; echo x"));
    std::string all;
    for (int i = 1; i <= 20000; ++i) all += std::to_string(i) + "\n";
    // The numbers come to 108,894 bytes, so the first 43,358 have to drop out of the tail.
    ASSERT_GT(all.size(), 100000u);

    // The wait comes before the tail is read, so that the error output is complete by then.
    EXPECT_EQ(session->waitForExit(), 0);
    EXPECT_EQ(session->stderrTail(), all.substr(all.size() - LiveSession::stderrTailSize));
}

TEST(LiveSession, StderrTailCutInsideACharacterStartsWithReplacement) {
    LiveProcessRunner runner;
    // 40,000 two-byte characters and one byte more: the tail starts on a continuation byte.
    auto session = runner.session(shellSpec("yes 'é' | head -n 40000 | tr -d '\\n' >&2; printf x >&2"));
    EXPECT_EQ(session->waitForExit(), 0);
    const std::string tail = session->stderrTail();
    // The output is 80,001 bytes, so the tail starts at offset 80,001 - 65,536 = 14,465. That is
    // odd, hence the second byte of a character, which alone is ill-formed.
    EXPECT_EQ(tail.substr(0, 3), "\xEF\xBF\xBD");
    EXPECT_EQ(tail.substr(tail.size() - 3), "\xC3\xA9x");
}

TEST(LiveSession, ShutdownKillsAChildThatIgnoresTermAfterTheGrace) {
    LiveProcessRunner runner;
    auto session = runner.session(shellSpec("trap '' TERM; echo ready; while :; do sleep 0.05; done"));
    // The line shows that the trap is in place; a SIGTERM sent earlier would end the shell with
    // 143.
    ASSERT_EQ(session->lines()->next(), "ready");
    const auto start = std::chrono::steady_clock::now();
    // The loop never reads its input, so closing that does not help either, and the kill follows
    // once the 300 ms are over.
    EXPECT_EQ(session->shutdown(300ms), 137);
    const double elapsed = secondsSince(start);
    EXPECT_GE(elapsed, 0.29);
    EXPECT_LT(elapsed, 3.0);
}

TEST(LiveSession, WatchdogEndsTheChildAtTheTimeOut) {
    LiveProcessRunner runner;
    const auto start = std::chrono::steady_clock::now();
    auto session = runner.session(shellSpec("sleep 30", 500ms));
    // Nobody calls shutdown here; the spec's time-out alone ends the child, and by SIGKILL.
    EXPECT_EQ(session->waitForExit(), 137);
    const double elapsed = secondsSince(start);
    EXPECT_GE(elapsed, 0.45);
    EXPECT_LT(elapsed, 3.0);
}

TEST(LiveSession, CancelledWaitShutsTheChildDown) {
    LiveProcessRunner runner;
    auto session = runner.session(shellSpec("sleep 30"));
    std::stop_source source;
    std::jthread canceller([&] {
        std::this_thread::sleep_for(100ms);
        source.request_stop();
    });
    const auto start = std::chrono::steady_clock::now();
    // A cancelled wait still returns an exit code. It ends the child by SIGTERM first, unlike a
    // cancelled run, which gives 137.
    EXPECT_EQ(session->waitForExit(source.get_token()), 143);
    EXPECT_LT(secondsSince(start), 3.0);
}

TEST(LiveSession, WriteToAChildThatHasExitedFailsWithoutASignal) {
    // Whatever our executables do, the test runs with the default disposition, which would end it.
    struct sigaction fallback {}, previous {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(SIGPIPE, &fallback, &previous);

    LiveProcessRunner runner;
    auto session = runner.session(shellSpec("exit 0"));
    EXPECT_EQ(session->waitForExit(), 0);
    try {
        session->write("anyone there?\n");
        ADD_FAILURE() << "the write succeeded";
    } catch (const std::system_error& e) {
        // The exit alone does not close the session for writing, so the error is the system's own
        // for a pipe without a reader.
        EXPECT_EQ(e.code().value(), EPIPE);
    }
    // A signal that was merely blocked during the write would still be pending here and strike
    // later.
    sigset_t pending;
    sigpending(&pending);
    EXPECT_FALSE(sigismember(&pending, SIGPIPE));
    sigaction(SIGPIPE, &previous, nullptr);
}

TEST(LiveSession, ReleaseKillsTheChildAndWhatItLeftInItsGroup) {
    LiveProcessRunner runner;
    auto session = runner.session(shellSpec("sleep 30 & echo $!; sleep 30"));
    const auto lines = session->lines();
    const auto background = lines->next();
    ASSERT_TRUE(background);
    // Taken now, because the session pointer is null after the reset.
    const int child = session->pid();

    const auto start = std::chrono::steady_clock::now();
    session.reset();
    EXPECT_LT(secondsSince(start), 3.0);
    // The stream outlives its session and reports the end.
    EXPECT_EQ(lines->next(), std::nullopt);
    EXPECT_TRUE(becomesGone(child));
    EXPECT_TRUE(becomesGone(std::stoi(*background)));
}

TEST(LiveSession, ReleaseDoesNotWaitForADescendantOutsideTheGroup) {
    LiveProcessRunner runner;
    auto session = runner.session(shellSpec("setsid sleep 30 & " + waitForOwnSession + " exit 0"));
    const auto lines = session->lines();
    const auto escaped = lines->next();
    ASSERT_TRUE(escaped);
    // The escaped sleep still holds the output pipes, yet the exit code is available without
    // waiting for them to close.
    EXPECT_EQ(session->waitForExit(), 0);

    const auto start = std::chrono::steady_clock::now();
    session.reset();
    EXPECT_LT(secondsSince(start), 3.0);
    // The stream ends although the pipe's writing end is still open in the escaped process.
    EXPECT_EQ(lines->next(), std::nullopt);
    EXPECT_EQ(LiveProcessInspector().processExists(std::stoi(*escaped)), true);
    ::kill(std::stoi(*escaped), SIGKILL);
}

}  // namespace
}  // namespace zumbrel
