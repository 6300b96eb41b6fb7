#include <gtest/gtest.h>

#include <QtCore/QObject>
#include <QtCore/QPromise>
#include <QtCore/QThread>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "app/model/Jobs.hpp"
#include "app/support/EventLoop.hpp"
#include "support/TempDir.hpp"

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

// Keeps the job that captured it from going until the test creates a file (which orders nothing
// between the threads), on the worker only, in the copy of the job its worker keeps until the job
// has ended: the one the work was moved out of to run it.
class HeldUntilTold {
public:
    explicit HeldUntilTold(std::filesystem::path gate) : gate_(std::move(gate)) {}
    HeldUntilTold(const HeldUntilTold&) = default;
    HeldUntilTold(HeldUntilTold&& other) noexcept : gate_(other.gate_) { other.movedFrom_ = true; }
    HeldUntilTold& operator=(const HeldUntilTold&) = delete;
    ~HeldUntilTold() {
        if (!movedFrom_ || QThread::currentThread() == QCoreApplication::instance()->thread()) return;
        for (int i = 0; i < 1000 && !std::filesystem::exists(gate_); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

private:
    std::filesystem::path gate_;
    bool movedFrom_ = false;
};

// A job's answer is read on the GUI thread and freed by whichever copy of the job's future goes
// last. Here that is the worker's: the GUI thread reads the answer and lets its own copies go while
// the worker still holds the job. The answer is read whole, and the ThreadSanitizer build sees the
// read come before the free.
TEST(Jobs, AnAnswerReadOnTheGuiThreadIsFreedAfterwardsByTheWorker) {
    testing::TempDir dir;
    QObject receiver;
    for (int round = 0; round < 3; ++round) {
        const std::filesystem::path gate = dir / std::to_string(round);
        {
            // Longer than a string holds in itself: the characters are on the heap.
            auto job = runJob([held = HeldUntilTold(gate)] { return std::string(40, 'x'); });
            std::size_t read = 0;
            auto answer = onGuiThread(&receiver, job, [&read](const std::string& text) { read = text.size(); });
            // The worker is past its last hand-off by the time the answer is read.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ASSERT_TRUE(waitFor(answer));
            EXPECT_EQ(read, 40u);
        }
        std::ofstream(gate).flush();
        ASSERT_TRUE(jobPool().waitForDone(10'000));
    }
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
