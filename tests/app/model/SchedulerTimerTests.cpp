/*
 * Checks the live scheduler timer by arming it on a real event loop and spinning that loop while
 * callbacks add to a counter. A timer holds at most one pending shot, which cancelling, starting
 * again or destroying the timer drops. Shots that must not come are proved absent by spinning for
 * a quiet period and reading the counter again.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "app/model/SchedulerTimer.hpp"
#include "app/support/EventLoop.hpp"

namespace zumbrel {
namespace {

using namespace std::chrono_literals;
using testing::spinFor;
using testing::spinUntil;

// Long enough for a shot to come through if it were going to.
constexpr auto quiet = 50ms;

TEST(SchedulerTimerLive, FiresOnceAfterTheDelayUnlessCancelledOrReplaced) {
    const auto timer = SchedulerTimer::live();
    int fired = 0;
    timer->start(5ms, [&] { ++fired; });
    ASSERT_TRUE(spinUntil([&] { return fired == 1; }));
    spinFor(quiet);
    EXPECT_EQ(fired, 1);

    timer->start(5ms, [&] { fired += 10; });
    timer->cancel();
    spinFor(quiet);
    EXPECT_EQ(fired, 1);

    timer->start(5ms, [&] { fired += 100; });
    timer->start(10ms, [&] { fired += 1000; });
    ASSERT_TRUE(spinUntil([&] { return fired > 1; }));
    spinFor(quiet);
    // 1 from the first shot plus 1000 from the second start; had the replaced shot fired too, the
    // sum would be 1101.
    EXPECT_EQ(fired, 1001);
}

TEST(SchedulerTimerLive, ATimerDestroyedBeforeItsDelayNeverFires) {
    int fired = 0;
    {
        const auto timer = SchedulerTimer::live();
        timer->start(5ms, [&] { ++fired; });
    }
    spinFor(quiet);
    EXPECT_EQ(fired, 0);
}

TEST(SchedulerTimerLive, AShotMayArmTheNextOne) {
    const auto timer = SchedulerTimer::live();
    int fired = 0;
    // Captures itself by reference, so it must outlive the last shot.
    std::function<void()> again = [&] {
        if (++fired < 3) timer->start(1ms, again);
    };
    timer->start(1ms, again);
    ASSERT_TRUE(spinUntil([&] { return fired == 3; }));
}

}  // namespace
}  // namespace zumbrel
