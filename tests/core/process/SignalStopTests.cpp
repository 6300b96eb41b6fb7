#include "core/process/SignalStop.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "support/Waiting.hpp"

namespace zumbrel {
namespace {

bool stopsSoon(const std::stop_token& token) {
    return testing::waitFor([&] { return token.stop_requested(); });
}

// Each of the signals, sent to this process, becomes a stop request instead of ending it;
// the first one is the one reported, and the dispositions found before come back afterwards.
TEST(SignalStop, EachSignalRequestsTheStopAndTheDispositionComesBack) {
    for (const int number : SignalStop::signals) {
        SCOPED_TRACE(number);
        // A disposition of the caller's own, which the scope must put back.
        struct sigaction ignore {}, before {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ASSERT_EQ(::sigaction(number, &ignore, &before), 0);
        {
            const SignalStop interrupts;
            EXPECT_FALSE(interrupts.token().stop_requested());
            EXPECT_EQ(interrupts.caught(), 0);

            ASSERT_EQ(::kill(::getpid(), number), 0);
            ASSERT_TRUE(stopsSoon(interrupts.token()));
            EXPECT_EQ(interrupts.caught(), number);
            EXPECT_EQ(interrupts.exitStatus(), 128 + number);

            // A second signal changes nothing: the first one is the one that cut the work short.
            const int other = number == SIGTERM ? SIGHUP : SIGTERM;
            ASSERT_EQ(::kill(::getpid(), other), 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            EXPECT_EQ(interrupts.caught(), number);
        }
        struct sigaction after {};
        ::sigaction(number, nullptr, &after);
        EXPECT_EQ(after.sa_handler, SIG_IGN);
        ::sigaction(number, &before, nullptr);
    }
}

// A signal of an earlier scope does not stop the next one.
TEST(SignalStop, AFreshScopeStartsUnstopped) {
    struct sigaction ignore {}, before {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGHUP, &ignore, &before);
    {
        const SignalStop first;
        ::kill(::getpid(), SIGHUP);
        ASSERT_TRUE(stopsSoon(first.token()));
    }
    const SignalStop second;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(second.token().stop_requested());
    EXPECT_EQ(second.caught(), 0);
    ::sigaction(SIGHUP, &before, nullptr);
}

// settle() takes a signal that has come at once, without waiting for the watching thread: for a
// caller who learns another way that one may have come. With none come, it changes nothing.
TEST(SignalStop, SettleTakesASignalThatHasComeAtOnce) {
    struct sigaction ignore {}, before {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGHUP, &ignore, &before);
    {
        SignalStop quiet;
        quiet.settle();
        EXPECT_EQ(quiet.caught(), 0);
        EXPECT_FALSE(quiet.token().stop_requested());
    }
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        SignalStop interrupts;
        ASSERT_EQ(::kill(::getpid(), SIGHUP), 0);
        interrupts.settle();
        EXPECT_EQ(interrupts.caught(), SIGHUP);
        EXPECT_TRUE(interrupts.token().stop_requested());
    }
    ::sigaction(SIGHUP, &before, nullptr);
}

}  // namespace
}  // namespace zumbrel
