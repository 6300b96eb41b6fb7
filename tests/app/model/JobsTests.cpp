#include <gtest/gtest.h>

#include <QtCore/QObject>
#include <QtCore/QPromise>
#include <QtCore/QThread>

#include <memory>

#include "app/model/Jobs.hpp"
#include "app/support/EventLoop.hpp"

namespace zumbrel {
namespace {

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

}  // namespace
}  // namespace zumbrel
