#include <gtest/gtest.h>

#include <QtCore/QObject>
#include <QtCore/QPromise>
#include <QtCore/QThread>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <stop_token>
#include <thread>
#include <vector>

#include "app/model/Jobs.hpp"
#include "app/support/EventLoop.hpp"

namespace zumbrel {
namespace {

using testing::spinFor;
using testing::waitFor;

// A job's result comes back to the GUI thread for its receiver, and is dropped once the receiver
// is gone: the job usually outlives nothing, but a model may go while its job still runs.
TEST(Jobs, AResultReachesItsReceiverOnlyWhileItExists) {
    for (const bool receiverGone : {false, true}) {
        SCOPED_TRACE(receiverGone ? "receiver gone" : "receiver here");
        auto receiver = std::make_unique<QObject>();
        // (One continuation per future: Qt keeps only the last one attached.)
        QPromise<int> job, chainedJob;
        job.start();
        chainedJob.start();
        int heard = 0;
        Qt::HANDLE heardOn = nullptr;
        auto done = onGuiThread(receiver.get(), job.future(), [&](int value) {
            heard = value;
            heardOn = QThread::currentThreadId();
        });
        // A continuation that gives a future, as a refresh chains its steps.
        auto chained =
            onGuiThread(receiver.get(), chainedJob.future(), [](int) { return QtFuture::makeReadyFuture(); })
                .unwrap();
        if (receiverGone) receiver.reset();
        runJob([&job, &chainedJob] {
            job.addResult(7);
            job.finish();
            chainedJob.addResult(1);
            chainedJob.finish();
        });
        ASSERT_TRUE(waitFor(done));
        ASSERT_TRUE(waitFor(chained));
        EXPECT_EQ(heard, receiverGone ? 0 : 7);
        if (!receiverGone) {
            EXPECT_EQ(heardOn, QThread::currentThreadId());
        }
    }
}

// An object that starts a job which runs until it is asked to stop, and records what it hears.
class Starter final : public QObject {
public:
    std::stop_source stop;
    std::atomic<bool>* ended;
    int* heard;

    Starter(std::atomic<bool>* endedFlag, int* heardCount) : ended(endedFlag), heard(heardCount) {}
    ~Starter() override { stop.request_stop(); }

    QFuture<void> start() {
        auto job = runJob([token = stop.get_token(), ended = ended] {
            while (!token.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // Slower than the owner's destruction without the wait.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ended->store(true);
            return 7;
        });
        return onGuiThread(this, job, [this](int) { ++*heard; });
    }

    OwnJobs jobs{this};
};

// An object that goes while its job runs asks the job to end, waits for it, and hears nothing of
// it afterwards: its continuation never runs and the future it gave ends cancelled.
TEST(Jobs, AnOwnerThatGoesEndsAndAwaitsItsJobsAndHearsNoneOfThem) {
    std::atomic<bool> ended = false;
    int heard = 0;
    auto owner = std::make_unique<Starter>(&ended, &heard);
    const QFuture<void> answer = owner->start();
    spinFor(std::chrono::milliseconds(20));
    owner.reset();
    EXPECT_TRUE(ended.load());
    ASSERT_TRUE(waitFor(answer));
    spinFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(answer.isCanceled());
    EXPECT_EQ(heard, 0);
}

// Many owners going at the moment their jobs end: each answer is either delivered to a living
// owner or dropped, never delivered to a gone one (the sanitizer builds watch the memory).
TEST(Jobs, OwnersGoingAsTheirJobsEndNeverHearThemAfterwards) {
    int delivered = 0;
    std::vector<QFuture<void>> answers;
    for (int round = 0; round < 200; ++round) {
        auto owner = std::make_unique<QObject>();
        auto job = runJob([round] {
            if (round % 2) std::this_thread::sleep_for(std::chrono::microseconds(round * 5));
            return round;
        });
        answers.push_back(onGuiThread(owner.get(), job, [&delivered](int) { ++delivered; }));
        if (round % 3 == 0) QCoreApplication::processEvents();
        owner.reset();
    }
    for (const auto& answer : answers) ASSERT_TRUE(waitFor(answer));
    spinFor(std::chrono::milliseconds(20));
    int finishedWithAnswer = 0;
    for (const auto& answer : answers) finishedWithAnswer += answer.isCanceled() ? 0 : 1;
    EXPECT_EQ(delivered, finishedWithAnswer);
}

// A failed job passes its failure on; a continuation that gives a value passes the value on.
TEST(Jobs, FailuresAndValuesPassThroughTheContinuation) {
    QObject receiver;
    auto failed = onGuiThread(&receiver, runJob([]() -> int { throw std::runtime_error("broken"); }),
                              [](int value) { return value + 1; });
    auto passed = onGuiThread(&receiver, runJob([] { return 41; }), [](int value) { return value + 1; });
    ASSERT_TRUE(waitFor(failed));
    ASSERT_TRUE(waitFor(passed));
    EXPECT_EQ(passed.result(), 42);
    EXPECT_THROW(jobResult(failed), std::runtime_error);
}

}  // namespace
}  // namespace zumbrel
