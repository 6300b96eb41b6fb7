#pragma once

#include <QtCore/QFuture>
#include <QtCore/QFutureWatcher>
#include <QtCore/QObject>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace zumbrel {

// The model's jobs that write into the home folder and run outside the poll scheduler
// (configuration actions, removals, notices, continuing elsewhere…), so that the uninstall can
// wait until none is left before it removes the home. A job joins with its future; it is watched,
// not continued, so the job's own continuation stays its owner's. Lives on the GUI thread.
class HomeJobs final : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    // Forgets the jobs still running; the futures of waiters still waiting end cancelled.
    ~HomeJobs() override;

    // Keeps `job` until it has ended (finished, failed or cancelled).
    template <class T>
    void join(const QFuture<T>& job) {
        auto* watcher = new QFutureWatcher<T>(this);
        watch(watcher);
        watcher->setFuture(job);
    }

    // A future of the caller's own that finishes when every job joined so far has ended (at once
    // when none runs). Jobs joining later are not waited for.
    QFuture<void> whenEnded();

    std::size_t running() const { return jobs_.size(); }

private:
    struct Job {
        QFutureWatcherBase* watcher = nullptr;
        std::vector<std::function<void()>> onEnded;
    };

    void watch(QFutureWatcherBase* watcher);
    void ended(std::uint64_t id);

    std::map<std::uint64_t, Job> jobs_;
    std::uint64_t lastJob_ = 0;
};

}  // namespace zumbrel
