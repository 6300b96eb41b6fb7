#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/model/Problems.hpp"
#include "app/support/EventLoop.hpp"
#include "app/support/RecordedProblems.hpp"
#include "core/store/FileLock.hpp"

namespace zumbrel {
namespace {

using testing::RecordedProblems;
using testing::spinFor;
using testing::waitFor;
using Strings = std::vector<std::string>;

TEST(Problems, GoToTheLogInTheOrderRecordedOnlyOnceThereIsOne) {
    RecordedProblems problems(/*install=*/false);
    Problems::record("app", "before the model");
    EXPECT_FALSE(Problems::log());

    Problems::setLog(problems.log());
    Strings expected;
    for (int i = 0; i < 10; ++i) {
        Problems::record("area " + std::to_string(i), "problem " + std::to_string(i));
        expected.push_back("area " + std::to_string(i) + ": problem " + std::to_string(i));
    }
    EXPECT_EQ(problems.written(), expected);

    // Setting no log drops what follows.
    Problems::setLog(std::nullopt);
    Problems::record("app", "after");
    EXPECT_EQ(problems.written(), expected);
}

TEST(Problems, RecordingNeverWaitsForTheLogAndDrainingWaitsForEveryWrite) {
    RecordedProblems problems;
    // Someone else (the helper, say) holds the problems document while the app records.
    auto held = FileLock::acquire(problems.log().document().lockURL, std::chrono::seconds(0));

    const auto started = std::chrono::steady_clock::now();
    Problems::record("app", "one");
    Problems::record("app", "two");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));

    const auto drained = Problems::drained();
    spinFor(std::chrono::milliseconds(200));
    EXPECT_FALSE(drained.isFinished());

    held.reset();
    ASSERT_TRUE(waitFor(drained));
    // Finished means written, without any further waiting.
    EXPECT_EQ(problems.log().recent().size(), 2u);

    Problems::record("app", "three");
    Problems::waitUntilDrained();
    ASSERT_EQ(problems.log().recent().size(), 3u);
    EXPECT_EQ(problems.log().recent().back().message, "three");
}

TEST(Problems, SuspendingWaitsForQueuedWritesAndDropsLaterOnesUntilResumed) {
    RecordedProblems problems;
    auto held = FileLock::acquire(problems.log().document().lockURL, std::chrono::seconds(0));
    Problems::record("app", "queued before");

    const auto suspended = Problems::suspend();
    // The log is put aside at once, before anything queued has run.
    EXPECT_FALSE(Problems::log());
    Problems::record("app", "while suspended");
    spinFor(std::chrono::milliseconds(200));
    EXPECT_FALSE(suspended.isFinished());

    held.reset();
    ASSERT_TRUE(waitFor(suspended));
    EXPECT_EQ(problems.log().recent().size(), 1u);
    Problems::record("app", "still suspended");
    EXPECT_EQ(problems.written(), (Strings{"app: queued before"}));

    Problems::resume();
    ASSERT_TRUE(Problems::log());
    Problems::record("app", "resumed");
    EXPECT_EQ(problems.written(), (Strings{"app: queued before", "app: resumed"}));

    // A second resume, or one without a suspend, changes nothing.
    Problems::resume();
    Problems::record("app", "again");
    EXPECT_EQ(problems.written(), (Strings{"app: queued before", "app: resumed", "app: again"}));
}

TEST(Problems, ResumingKeepsALogSetWhileSuspended) {
    RecordedProblems first;
    RecordedProblems second(/*install=*/false);
    ASSERT_TRUE(waitFor(Problems::suspend()));
    Problems::setLog(second.log());
    Problems::resume();
    Problems::record("app", "to the second");
    EXPECT_EQ(second.written(), (Strings{"app: to the second"}));
    EXPECT_TRUE(first.written().empty());

    // Without a suspend, resume alone neither invents a log nor brings back an old one.
    Problems::setLog(std::nullopt);
    Problems::resume();
    EXPECT_FALSE(Problems::log());
}

}  // namespace
}  // namespace zumbrel
