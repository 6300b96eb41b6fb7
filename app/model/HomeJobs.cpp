/*
 * Tracks running jobs by id and lets callers wait for those present at the moment they ask.
 */
#include "app/model/HomeJobs.hpp"

#include <QtCore/QPromise>

#include <memory>
#include <utility>

namespace zumbrel {

HomeJobs::~HomeJobs() {
    // Dropping the waiters' promises finishes their futures as cancelled.
    const auto jobs = std::exchange(jobs_, {});
}

void HomeJobs::watch(QFutureWatcherBase* watcher) {
    const std::uint64_t id = ++lastJob_;
    jobs_.emplace(id, Job{watcher, {}});
    // Connected before join() hands the watcher its future, so even a job already finished is
    // reported.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, id] { ended(id); });
}

void HomeJobs::ended(std::uint64_t id) {
    const auto found = jobs_.find(id);
    if (found == jobs_.end()) return;
    Job job = std::move(found->second);
    // Erased before the callbacks run, so running() no longer counts this job; the watcher is
    // still emitting, hence deleteLater().
    jobs_.erase(found);
    job.watcher->deleteLater();
    for (auto& then : job.onEnded) then();
}

QFuture<void> HomeJobs::whenEnded() {
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    if (jobs_.empty()) {
        promise->finish();
        return future;
    }
    // Shared countdown: with three jobs it starts at 3, and the third to end finishes the promise.
    auto remaining = std::make_shared<std::size_t>(jobs_.size());
    for (auto& [id, job] : jobs_) {
        job.onEnded.push_back([promise, remaining] {
            if (--*remaining == 0) promise->finish();
        });
    }
    return future;
}

}  // namespace zumbrel
