#include "app/model/Problems.hpp"

#include <QtCore/QPromise>
#include <QtCore/QThreadPool>

#include <memory>
#include <string>
#include <utility>

#include "app/model/Jobs.hpp"

namespace zumbrel {

namespace {

// The worker: one thread, so the writes run in the order they were queued (a pool runs tasks of
// equal priority first in, first out). The pool lives until the process ends; its destruction at
// exit waits for the writes still queued.
QThreadPool& worker() {
    static QThreadPool pool;
    static const bool configured = [] {
        pool.setMaxThreadCount(1);
        pool.setObjectName(QStringLiteral("zumbrel.problems"));
        return true;
    }();
    (void)configured;
    return pool;
}

struct Logs {
    std::optional<ProblemLog> log;
    std::optional<ProblemLog> suspended;
};

Logs& logs() {
    static Logs value;
    return value;
}

}  // namespace

void Problems::setLog(std::optional<ProblemLog> log) {
    logs().log = std::move(log);
}

const std::optional<ProblemLog>& Problems::log() {
    return logs().log;
}

void Problems::record(std::string_view area, std::string_view message) {
    if (!logs().log) return;
    // The write works on its own copy: a log set meanwhile does not change where it goes.
    detail::runGated(worker(), [log = *logs().log, area = std::string(area), message = std::string(message)] {
        try {
            log.record(area, message);
        } catch (...) {
            // ProblemLog swallows its own failures; nothing else may end the process here.
        }
    });
}

QFuture<void> Problems::suspend() {
    if (logs().log) logs().suspended = std::move(logs().log);
    logs().log.reset();
    return drained();
}

void Problems::resume() {
    if (!logs().log) logs().log = std::move(logs().suspended);
    logs().suspended.reset();
}

QFuture<void> Problems::drained() {
    // A promise rather than a task's own future: waiting on a task's future may run the task on
    // the waiting thread, ahead of the writes queued before it.
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    detail::runGated(worker(), [promise] { promise->finish(); });
    return future;
}

void Problems::waitUntilDrained() {
    drained().waitForFinished();
}

void awaitProcessWork() {
    awaitAllJobs();
    Problems::waitUntilDrained();
}

}  // namespace zumbrel
