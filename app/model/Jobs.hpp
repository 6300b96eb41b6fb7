#pragma once

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QCoreApplication>
#include <QtCore/QFuture>
#include <QtCore/QPointer>
#include <QtCore/QThreadPool>
#include <QtCore/QUnhandledException>

#include <exception>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace zumbrel {

// The app's own pool for blocking core calls (locks, tools, files), which never run on the GUI
// thread. Its threads mostly wait, so it is sized for waiting, not for the cores.
QThreadPool& jobPool();

// Runs `work` on the job pool. The result comes back through the future, to the GUI thread with
// `onGuiThread`. The work captures values (and a stop token), never a model: the model may be
// gone before it ends.
template <class Work>
auto runJob(Work&& work) {
    return QtConcurrent::run(&jobPool(), std::forward<Work>(work));
}

// The result of a finished job. A job's own exception comes back from the pool wrapped; it is
// thrown here as it was thrown, so callers catch the core's errors by their types.
template <class T>
T jobResult(const QFuture<T>& future) {
    try {
        if constexpr (std::is_void_v<T>) {
            future.waitForFinished();
        } else {
            return future.result();
        }
    } catch (const QUnhandledException& wrapped) {
        if (wrapped.exception()) std::rethrow_exception(wrapped.exception());
        throw;
    }
}

// A caught error's own text (its what()), or "Unknown error".
std::string errorText(const std::exception_ptr& error);

// A job's result, or what it threw, as a value (a job giving nothing gives std::monostate).
template <class T>
using JobAnswer = std::variant<T, std::exception_ptr>;

// Runs `work` on the job pool; whatever it throws comes back in the answer, not through the
// future.
template <class Work>
auto answerJob(Work work) {
    using T = std::invoke_result_t<Work>;
    using R = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    return runJob([work = std::move(work)]() -> JobAnswer<R> {
        try {
            if constexpr (std::is_void_v<T>) {
                work();
                return std::monostate{};
            } else {
                return work();
            }
        } catch (...) {
            return std::current_exception();
        }
    });
}

// The one serial queue of the app's writes to the configuration and the profiles (each may wait
// up to 10 seconds on the configuration lock): its jobs run one at a time, in the order queued,
// so two actions clicked in a row are applied in that order.
QThreadPool& serialJobPool();

template <class Work>
auto runSerialJob(Work&& work) {
    return QtConcurrent::run(&serialJobPool(), std::forward<Work>(work));
}

// Continues `future` on the GUI thread with `then(value)`, unless `receiver` is gone by then:
// its continuation is skipped (one giving a future gives an empty, cancelled one). Qt's own
// `then(context, …)` must not outlive its context, and a job often outlives its model.
template <class T, class Then>
auto onGuiThread(QObject* receiver, QFuture<T> future, Then&& then) {
    using Result = std::invoke_result_t<Then, T>;
    return future.then(QCoreApplication::instance(),
                       [guard = QPointer<QObject>(receiver), then = std::forward<Then>(then)](T value) mutable {
                           if (!guard) return Result();
                           return then(std::move(value));
                       });
}

template <class Then>
auto onGuiThread(QObject* receiver, QFuture<void> future, Then&& then) {
    using Result = std::invoke_result_t<Then>;
    return future.then(QCoreApplication::instance(),
                       [guard = QPointer<QObject>(receiver), then = std::forward<Then>(then)]() mutable {
                           if (!guard) return Result();
                           return then();
                       });
}

}  // namespace zumbrel
