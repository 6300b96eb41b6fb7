/*
 * Steps the poll scheduler by hand: refreshes end when a test ends their promise, the fake timer
 * fires on request, and the clock is a field of the fixture. A loop pass runs a refresh through a
 * gate, works out the delay when it ends and arms the timer, whose shot starts the next pass.
 * Around that loop, run() joins whatever is in the gate, runNext() queues behind it and
 * runBesideGate() goes past it. Ends arrive through the event loop, so tests spin until an effect
 * shows, or for a settling time when nothing should happen.
 */
#include <gtest/gtest.h>

#include <QtCore/QObject>
#include <QtCore/QPromise>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "app/model/PollScheduler.hpp"
#include "app/support/EventLoop.hpp"

namespace zumbrel {
namespace {

using namespace std::chrono_literals;
using testing::spinFor;
using testing::spinUntil;
using testing::waitFor;
using Policy = PollScheduler::Policy;

// The owner's refresh: records each call and ends only when the test says so.
struct FakeRefresh {
    struct Call {
        Policy policy;
        // Kept so that a test can see whether this very refresh was asked to stop; the fake itself
        // does not react to it.
        std::stop_token stop;
        // The last reference once the refresh function has returned. Resetting it destroys an
        // unfinished promise, which ends the future as cancelled.
        std::shared_ptr<QPromise<void>> promise;
    };
    std::vector<Call> calls;

    // Uses at(), so finishing a refresh that was never started throws instead of touching memory
    // outside the list.
    void finish(std::size_t call) { calls.at(call).promise->finish(); }

    static PollScheduler::Refresh function(const std::shared_ptr<FakeRefresh>& fake) {
        return [fake](const Policy& policy, std::stop_token stop) {
            auto promise = std::make_shared<QPromise<void>>();
            // Started before the future is handed out, so the scheduler receives one that is
            // already running.
            promise->start();
            fake->calls.push_back({policy, std::move(stop), promise});
            return promise->future();
        };
    }
};

// What the scheduler did with its timer; the timer itself belongs to the scheduler.
struct TimerLog {
    // Keeps every delay ever asked for, while pending holds just the latest shot and is null when
    // nothing is waited for.
    std::vector<Duration> armed;
    std::function<void()> pending;

    void fire() {
        // Taken out before it is called, because the shot may arm the timer again; clearing
        // pending afterwards would wipe out that new shot.
        auto fire = std::exchange(pending, nullptr);
        ASSERT_TRUE(fire) << "nothing is pending";
        fire();
    }
};

class FakeTimer final : public SchedulerTimer {
public:
    explicit FakeTimer(std::shared_ptr<TimerLog> log) : log_(std::move(log)) {}
    // A destroyed timer can no longer fire. The log outlives it, so a test can check this after
    // the scheduler is gone.
    ~FakeTimer() override { log_->pending = nullptr; }

    void start(Duration delay, std::function<void()> fire) override {
        log_->armed.push_back(delay);
        log_->pending = std::move(fire);
    }
    void cancel() override { log_->pending = nullptr; }

private:
    std::shared_ptr<TimerLog> log_;
};

// Long enough for a refresh's end, a continuation or a timer shot to come through if it were
// going to.
constexpr auto settle = 50ms;

class PollSchedulerTest : public ::testing::Test {
protected:
    std::unique_ptr<PollScheduler> make(Duration interval = 300s) {
        // The clock reads the fixture's field at each call, so a test moves time by changing now.
        return std::make_unique<PollScheduler>(interval, FakeRefresh::function(refresh),
                                               std::make_unique<FakeTimer>(timer), [this] { return now; });
    }

    std::shared_ptr<FakeRefresh> refresh = std::make_shared<FakeRefresh>();
    std::shared_ptr<TimerLog> timer = std::make_shared<TimerLog>();
    Time now = Time(std::chrono::sys_days(std::chrono::year(2025) / 3 / 14).time_since_epoch());
};

// The rule the rows pin down: wait until 30 s after the reset, but at least 5 s and at most the
// interval.
TEST(PollSchedulerDelay, FollowsTheNextResetOnlyWhenItComesBeforeTheNextRegularPoll) {
    const Time now = Time(std::chrono::sys_days(std::chrono::year(2025) / 3 / 14).time_since_epoch()) + 7h;
    struct Case {
        std::string name;
        std::optional<Time> reset;
        Duration interval;
        Duration expected;
    };
    // A reset 10 s ahead gives 40 s, and one 20 s past gives 10 s. At 26 s past only 4 s would
    // remain, so the 5 s minimum applies. With a 60 s interval, a reset 31 s ahead would give 61 s
    // and is cut to 60 s. The two ends of time check that adding the 30 s does not overflow.
    const std::vector<Case> cases = {
        {"no reset", std::nullopt, 300s, 300s},
        {"reset 10 s ahead", now + 10s, 300s, 40s},
        {"reset now", now, 300s, 30s},
        {"x just under the interval", now + 269s, 300s, 299s},
        {"x equal to the interval", now + 270s, 300s, 300s},
        {"x just over the interval", now + 271s, 300s, 300s},
        {"reset 10 s ahead, shortest interval", now + 10s, 60s, 40s},
        {"reset 31 s ahead, shortest interval", now + 31s, 60s, 60s},
        {"reset 20 s past", now - 20s, 300s, 10s},
        {"reset 25 s past", now - 25s, 300s, 5s},
        {"reset 26 s past", now - 26s, 300s, 5s},
        {"reset an hour past", now - 1h, 300s, 5s},
        {"fractions of a second kept", now + 10s + 250ms, 300s, 40s + 250ms},
        {"reset at the end of time", Time::max(), 300s, 300s},
        {"reset at the start of time", Time::min(), 300s, 5s},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PollScheduler::delay(now, c.reset, c.interval), c.expected) << c.name;
}

TEST_F(PollSchedulerTest, StartingARunningLoopOrWakingItDoesNothing) {
    const auto scheduler = make();
    scheduler->start();
    scheduler->start();
    scheduler->systemDidWake();
    EXPECT_TRUE(scheduler->isRunning());
    // start() begins its refresh before it returns, so no spinning is needed here. The second
    // start and the wake have added none.
    ASSERT_EQ(refresh->calls.size(), 1u);
    EXPECT_EQ(scheduler->refreshCount(), 1);

    refresh->finish(0);
    ASSERT_TRUE(spinUntil([&] { return !timer->armed.empty(); }));
    // A second loop would arm the timer a little later than the first, so the count is checked
    // after a pause.
    spinFor(settle);
    EXPECT_EQ(timer->armed.size(), 1u);

    // Nor while it waits for its next pass.
    scheduler->start();
    scheduler->systemDidWake();
    EXPECT_EQ(refresh->calls.size(), 1u);
    EXPECT_NE(timer->pending, nullptr);
    EXPECT_EQ(timer->armed.size(), 1u);
}

TEST_F(PollSchedulerTest, EachPassAsksForDataOlderThanTheIntervalThenWaitsAsTheNextResetSays) {
    const auto scheduler = make(300s);
    // Captured by reference and asked for again at each delay, so the test can change it between
    // passes.
    std::optional<Time> reset;
    scheduler->setNextReset([&] { return reset; });

    scheduler->start();
    ASSERT_EQ(refresh->calls.size(), 1u);
    EXPECT_EQ(refresh->calls[0].policy, Policy::ifOlderThan(300));

    // The delay is taken when the refresh has ended, from the clock and the reset of that moment.
    now += 2min;
    reset = now + 10s;
    refresh->finish(0);
    ASSERT_TRUE(spinUntil([&] { return timer->armed.size() == 1; }));
    // Ten seconds to the reset plus 30. Measured from the start of the pass, two minutes earlier,
    // it would have been 160 s.
    EXPECT_EQ(timer->armed[0], 40s);
    EXPECT_EQ(refresh->calls.size(), 1u);

    timer->fire();
    ASSERT_EQ(refresh->calls.size(), 2u);
    EXPECT_EQ(refresh->calls[1].policy, Policy::ifOlderThan(300));
    EXPECT_EQ(scheduler->refreshCount(), 2);

    reset.reset();
    refresh->finish(1);
    ASSERT_TRUE(spinUntil([&] { return timer->armed.size() == 2; }));
    // With no reset known the wait is the full interval.
    EXPECT_EQ(timer->armed[1], 300s);
}

TEST_F(PollSchedulerTest, StopCancelsTheRunningRefreshAndItsWaitersReturnWhenItEnds) {
    const auto scheduler = make();
    scheduler->start();
    // Joins the refresh the loop has just started, which the single call below confirms.
    const auto waiting = scheduler->run(Policy::force());
    ASSERT_EQ(refresh->calls.size(), 1u);

    scheduler->stop();
    EXPECT_FALSE(scheduler->isRunning());
    EXPECT_TRUE(refresh->calls[0].stop.stop_requested());
    spinFor(settle);
    EXPECT_FALSE(waiting.isFinished()) << "stop() waits for nothing, but the refresh has not ended";

    refresh->finish(0);
    ASSERT_TRUE(waitFor(waiting));
    // The waiter gets an ordinary end, although the refresh it waited for had been told to stop.
    EXPECT_FALSE(waiting.isCanceled());
    spinFor(settle);
    EXPECT_TRUE(timer->armed.empty()) << "a stopped loop waits for no next pass";
    EXPECT_EQ(refresh->calls.size(), 1u);
}

TEST_F(PollSchedulerTest, SystemSleepStopsTheLoopAndWakeStartsAFreshPass) {
    const auto scheduler = make();
    scheduler->start();
    refresh->finish(0);
    ASSERT_TRUE(spinUntil([&] { return timer->pending != nullptr; }));

    scheduler->systemWillSleep();
    EXPECT_FALSE(scheduler->isRunning());
    EXPECT_EQ(timer->pending, nullptr) << "the wait for the next pass is cancelled";

    // Waking starts a pass at once and does not wait out what was left of the cancelled delay.
    scheduler->systemDidWake();
    EXPECT_TRUE(scheduler->isRunning());
    ASSERT_EQ(refresh->calls.size(), 2u);
    EXPECT_EQ(refresh->calls[1].policy, Policy::ifOlderThan(300));
}

TEST_F(PollSchedulerTest, RequestsWhileARefreshRunsJoinItAndEachCallerHearsItsEnd) {
    const auto scheduler = make();
    auto first = scheduler->run(Policy::ifOlderThan(60));
    auto second = scheduler->run(Policy::force());
    ASSERT_EQ(refresh->calls.size(), 1u);
    EXPECT_EQ(refresh->calls[0].policy, Policy::ifOlderThan(60)) << "the joining request's policy is dropped";
    EXPECT_EQ(scheduler->refreshCount(), 1);

    // Each caller continues its own future; neither takes the other's continuation.
    QObject context;
    int firstHeard = 0;
    int secondHeard = 0;
    // A QFuture holds one continuation, and a later one replaces it. Had both callers been given
    // the same future, one of the two counters would stay at 0.
    auto firstThen = first.then(&context, [&] { ++firstHeard; });
    auto secondThen = second.then(&context, [&] { ++secondHeard; });

    refresh->finish(0);
    ASSERT_TRUE(spinUntil([&] { return firstHeard == 1 && secondHeard == 1; }));

    // Once it has ended, the next request starts a refresh of its own.
    scheduler->run(Policy::force());
    ASSERT_EQ(refresh->calls.size(), 2u);
    EXPECT_EQ(refresh->calls[1].policy, Policy::force());
    EXPECT_EQ(scheduler->refreshCount(), 2);
}

// A request for refreshes of its own (an account that has just signed in) joins no refresh under
// way, which was planned without it: it waits for that one, then runs its own through the gate,
// where later plain requests join it. Waiting ones start one at a time; stop() drops them.
TEST_F(PollSchedulerTest, ARequestOfItsOwnWaitsForTheRefreshUnderWayInsteadOfJoiningIt) {
    const auto scheduler = make();
    const Policy justA = Policy::accounts({ProfileID("claude-a")});
    const Policy justB = Policy::accounts({ProfileID("claude-b")});
    scheduler->run(Policy::ifOlderThan(300));
    // Both requests find the gate taken and queue up, so the call count stays at 1 until the first
    // refresh ends.
    const auto a = scheduler->runNext(justA);
    const auto b = scheduler->runNext(justB);
    spinFor(settle);
    ASSERT_EQ(refresh->calls.size(), 1u);

    refresh->finish(0);
    ASSERT_TRUE(spinUntil([&] { return refresh->calls.size() == 2; }));
    EXPECT_EQ(refresh->calls[1].policy, justA);
    // By now claude-a's request is the refresh in the gate, so this plain one joins it instead of
    // going behind claude-b's.
    const auto joined = scheduler->run(Policy::force());
    spinFor(settle);
    EXPECT_EQ(refresh->calls.size(), 2u) << "only one refresh at a time";
    EXPECT_FALSE(a.isFinished());

    refresh->finish(1);
    EXPECT_TRUE(waitFor(a));
    EXPECT_TRUE(waitFor(joined));
    ASSERT_TRUE(spinUntil([&] { return refresh->calls.size() == 3; }));
    // The queue keeps its order: claude-b asked second and runs after claude-a's refresh has
    // ended.
    EXPECT_EQ(refresh->calls[2].policy, justB);
    EXPECT_EQ(scheduler->refreshCount(), 3);
    refresh->finish(2);
    EXPECT_TRUE(waitFor(b));

    // With the gate free it starts at once; stopping drops one still waiting, for good.
    scheduler->runNext(justA);
    ASSERT_EQ(refresh->calls.size(), 4u);
    // Queued behind the refresh just started, so it is the one that stop() drops. Its future still
    // ends, though no refresh was ever run for it.
    const auto dropped = scheduler->runNext(justB);
    scheduler->stop();
    EXPECT_TRUE(waitFor(dropped));
    EXPECT_TRUE(refresh->calls[3].stop.stop_requested());
    // The end of the running refresh would normally let the next one in; after stop() nothing may
    // follow.
    refresh->finish(3);
    spinFor(settle);
    EXPECT_EQ(refresh->calls.size(), 4u);
}

TEST_F(PollSchedulerTest, ACallerThatGoesAwayCancelsNothing) {
    const auto scheduler = make();
    // The returned future is thrown away at once, which is how a caller goes away here.
    scheduler->run(Policy::ifOlderThan(60));
    spinFor(settle);
    EXPECT_FALSE(refresh->calls.at(0).stop.stop_requested());
    const auto joined = scheduler->run(Policy::force());
    EXPECT_EQ(refresh->calls.size(), 1u);
    refresh->finish(0);
    EXPECT_TRUE(waitFor(joined));
}

TEST_F(PollSchedulerTest, ARefreshThatEndsCancelledStillEndsForItsWaitersAndTheLoop) {
    const auto scheduler = make();
    scheduler->start();
    const auto waiting = scheduler->run(Policy::force());
    // The owner drops its promise unfinished: its future ends cancelled.
    refresh->calls.at(0).promise.reset();
    ASSERT_TRUE(waitFor(waiting));
    // The cancellation of the owner's future is not passed on; waiters see an ordinary end.
    EXPECT_FALSE(waiting.isCanceled());
    ASSERT_TRUE(spinUntil([&] { return timer->armed.size() == 1; }));
    scheduler->run(Policy::force());
    // A new call shows that the gate was freed. Had the cancelled refresh stayed in it, this
    // request would have joined it and never started.
    EXPECT_EQ(refresh->calls.size(), 2u);
}

TEST_F(PollSchedulerTest, RestartingWhileACancelledRefreshEndsLeavesOneLoop) {
    const auto scheduler = make();
    scheduler->start();
    scheduler->stop();
    scheduler->start();
    ASSERT_EQ(refresh->calls.size(), 2u) << "the cancelled refresh is forgotten, so the new pass starts its own";
    EXPECT_TRUE(refresh->calls[0].stop.stop_requested());
    EXPECT_FALSE(refresh->calls[1].stop.stop_requested());

    // The old pass ends: it neither arms the timer nor clears the new refresh from the gate.
    refresh->finish(0);
    spinFor(settle);
    EXPECT_TRUE(timer->armed.empty());
    // Joining instead of starting a third refresh proves that the gate still holds the new one.
    const auto joined = scheduler->run(Policy::force());
    EXPECT_EQ(refresh->calls.size(), 2u);

    refresh->finish(1);
    ASSERT_TRUE(waitFor(joined));
    ASSERT_TRUE(spinUntil([&] { return timer->armed.size() == 1; }));
    timer->fire();
    EXPECT_EQ(refresh->calls.size(), 3u);
    spinFor(settle);
    // Two loops would each have armed the timer. The one shot has started one pass, whose refresh
    // is still running, so no second delay follows yet.
    EXPECT_EQ(timer->armed.size(), 1u);
    EXPECT_EQ(refresh->calls.size(), 3u);
}

TEST_F(PollSchedulerTest, ANewIntervalIsOnlyStoredUntilTheOwnerRestartsTheLoop) {
    const auto scheduler = make(300s);
    scheduler->setInterval(600s);
    EXPECT_EQ(scheduler->interval(), 600s);
    EXPECT_FALSE(scheduler->isRunning()) << "storing an interval starts nothing";
    EXPECT_TRUE(refresh->calls.empty());

    scheduler->start();
    scheduler->setInterval(900s);
    EXPECT_EQ(refresh->calls.size(), 1u);
    EXPECT_FALSE(refresh->calls[0].stop.stop_requested());
    // The pass under way keeps the interval it began with, 600 s, though 900 s is already stored.
    EXPECT_EQ(refresh->calls[0].policy, Policy::ifOlderThan(600));

    // What the owner does when the setting changes: the loop begins again with the new interval.
    scheduler->stop();
    scheduler->start();
    EXPECT_TRUE(refresh->calls[0].stop.stop_requested());
    ASSERT_EQ(refresh->calls.size(), 2u);
    EXPECT_EQ(refresh->calls[1].policy, Policy::ifOlderThan(900));
    refresh->finish(1);
    ASSERT_TRUE(spinUntil([&] { return timer->armed.size() == 1; }));
    // The delay uses the new interval too, not just the policy of the refresh.
    EXPECT_EQ(timer->armed[0], 900s);
}

TEST_F(PollSchedulerTest, RunServesRequestsWhileTheLoopIsStopped) {
    const auto scheduler = make();
    const auto done = scheduler->run(Policy::force());
    ASSERT_EQ(refresh->calls.size(), 1u);
    refresh->finish(0);
    EXPECT_TRUE(waitFor(done));
    spinFor(settle);
    // Arming the timer belongs to the loop, so a refresh run on request while it is stopped leads
    // to no next pass.
    EXPECT_TRUE(timer->armed.empty());
    EXPECT_FALSE(scheduler->isRunning());
}

TEST_F(PollSchedulerTest, StopAndWaitWaitsForEveryUnendedRefreshEvenOnesStopForgot) {
    const auto scheduler = make();
    scheduler->start();
    // Gives two unfinished refreshes, one in the gate from the loop and one beside it, which both
    // have to be waited for.
    scheduler->runBesideGate(Policy::force());
    ASSERT_EQ(refresh->calls.size(), 2u);

    scheduler->stop();
    EXPECT_TRUE(refresh->calls[0].stop.stop_requested());
    EXPECT_TRUE(refresh->calls[1].stop.stop_requested());
    // Called after stop() has already emptied the gate, so the scheduler must keep track of
    // unfinished refreshes apart from it.
    const auto waited = scheduler->stopAndWait();

    refresh->finish(1);
    spinFor(settle);
    EXPECT_FALSE(waited.isFinished()) << "the loop's cancelled refresh is still writing";
    refresh->finish(0);
    ASSERT_TRUE(waitFor(waited));
    EXPECT_FALSE(waited.isCanceled());
}

TEST_F(PollSchedulerTest, StopAndWaitStopsEverythingAndWithNothingRunningIsDoneAtOnce) {
    const auto scheduler = make();
    EXPECT_TRUE(scheduler->stopAndWait().isFinished());

    scheduler->start();
    refresh->finish(0);
    ASSERT_TRUE(spinUntil([&] { return timer->pending != nullptr; }));
    const auto waited = scheduler->stopAndWait();
    // Between two passes only the timer is pending, so there is no refresh to wait for and the
    // future is finished on return.
    EXPECT_TRUE(waited.isFinished());
    EXPECT_FALSE(scheduler->isRunning());
    EXPECT_EQ(timer->pending, nullptr);
}

TEST_F(PollSchedulerTest, ARefreshBesideTheGateNeitherJoinsNorBlocksTheGate) {
    const auto scheduler = make();
    const auto gated = scheduler->run(Policy::force());
    const auto beside = scheduler->runBesideGate(Policy::ifOlderThan(60));
    ASSERT_EQ(refresh->calls.size(), 2u);
    EXPECT_EQ(refresh->calls[1].policy, Policy::ifOlderThan(60));
    // The count covers refreshes started through the gate; the one beside it is left out.
    EXPECT_EQ(scheduler->refreshCount(), 1);

    // Its end leaves the gated refresh in the gate.
    refresh->finish(1);
    ASSERT_TRUE(waitFor(beside));
    EXPECT_FALSE(gated.isFinished());
    // Starts nothing new, so the gated refresh is still there to be joined after the other one has
    // ended.
    scheduler->run(Policy::force());
    EXPECT_EQ(refresh->calls.size(), 2u);
    refresh->finish(0);
    ASSERT_TRUE(waitFor(gated));

    // And while one runs beside the gate, the gate still starts its own.
    scheduler->runBesideGate(Policy::force());
    scheduler->run(Policy::force());
    EXPECT_EQ(refresh->calls.size(), 4u);
    // Four refreshes have run, but only two of them went through the gate.
    EXPECT_EQ(scheduler->refreshCount(), 2);
}

TEST_F(PollSchedulerTest, DestroyedWhileARefreshRunsItIgnoresTheLateEnd) {
    auto scheduler = make();
    // Gives a late end something to ask for, should it wrongly go on to work out a delay.
    scheduler->setNextReset([] { return std::nullopt; });
    scheduler->start();
    const auto waiting = scheduler->run(Policy::force());
    scheduler->runBesideGate(Policy::force());

    // Destroying the scheduler differs from stop(): the refreshes run on without a stop request,
    // while the waiters' futures end at once.
    scheduler.reset();
    EXPECT_FALSE(refresh->calls[0].stop.stop_requested()) << "going away cancels no refresh";
    EXPECT_TRUE(waiting.isFinished()) << "nobody is left to wait for";
    EXPECT_EQ(timer->pending, nullptr);

    // Both ends come after the scheduler is gone, so whatever it attached to these futures must
    // not reach back into it.
    refresh->finish(0);
    refresh->finish(1);
    spinFor(settle);
    EXPECT_TRUE(timer->armed.empty());
    EXPECT_EQ(refresh->calls.size(), 2u);
}

TEST(PollSchedulerLive, WithoutATimerOrClockItWaitsOnARealTimer) {
    auto fake = std::make_shared<FakeRefresh>();
    // Built without a timer or clock, so the defaults are used. The 1 ms interval makes the second
    // pass follow almost at once.
    PollScheduler scheduler(1ms, FakeRefresh::function(fake));
    scheduler.start();
    fake->finish(0);
    ASSERT_TRUE(spinUntil([&] { return fake->calls.size() == 2; }));
    // Stopped while the second refresh is still running, so its end must not arm the real timer
    // again.
    scheduler.stop();
    fake->finish(1);
    spinFor(settle);
    EXPECT_EQ(fake->calls.size(), 2u);
}

}  // namespace
}  // namespace zumbrel
