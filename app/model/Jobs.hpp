#pragma once

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QCoreApplication>
#include <QtCore/QFuture>
#include <QtCore/QPointer>
#include <QtCore/QPromise>
#include <QtCore/QThread>
#include <QtCore/QThreadPool>
#include <QtCore/QUnhandledException>

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace zumbrel {

// A job running on one of the app's pools: a future that only a worker thread finishes. The object
// that continues it with `onGuiThread` waits for it before it goes (see `OwnJobs`); other futures
// (a dialog's answer, a network reply, another model's continuation) finish on the GUI thread and
// are never waited for there.
template <class T>
class Job : public QFuture<T> {
public:
    explicit Job(QFuture<T> future) : QFuture<T>(std::move(future)) {}
};

// Waits until every job of the app's pools has ended (the process's end: after the objects that
// own jobs have gone, what is left is work that no one waits for, such as a report on its way).
void awaitAllJobs();

namespace detail {

// Qt's pools, futures and posted calls hand values from one thread to another under locks that
// ThreadSanitizer can't see (Qt is not built for it). In that build only, a hand-off is made
// while holding this gate and received by taking it first, which shows the order. Elsewhere both
// do nothing. Never held while code that may wait for a job runs. Each hold and take is also told
// to ThreadSanitizer directly, so the order stands even where it misses the lock itself.
#if defined(__SANITIZE_THREAD__)
std::recursive_mutex& handOffGate();
struct HandOffHeld {
    HandOffHeld() {
        handOffGate().lock();
        __tsan_acquire(&handOffGate());
    }
    HandOffHeld(const HandOffHeld&) = delete;
    HandOffHeld& operator=(const HandOffHeld&) = delete;
    ~HandOffHeld() {
        __tsan_release(&handOffGate());
        handOffGate().unlock();
    }
};
inline void handOffReceived() {
    std::lock_guard<std::recursive_mutex> taken(handOffGate());
    __tsan_acquire(&handOffGate());
}
#else
struct HandOffHeld {};
inline void handOffReceived() {}
#endif

// Takes the gate as the scope it is made in ends, whether it returns or throws.
struct HandOffOnExit {
    HandOffOnExit() = default;
    HandOffOnExit(const HandOffOnExit&) = delete;
    HandOffOnExit& operator=(const HandOffOnExit&) = delete;
    ~HandOffOnExit() { handOffReceived(); }
};

// A job's work (or a continuation, given the argument it takes) whose captures change threads
// only under the gate: a pool, or a future's continuation, moves it to the worker before it calls
// it, and the thread that made it may destroy what was moved from. A move or copy holds the gate
// while it reads and writes both; calling and destroying take it first.
template <class Work, class... Args>
class GatedWork {
public:
    explicit GatedWork(Work work) : work_(std::move(work)) {}
    GatedWork(GatedWork&& other) : GatedWork(std::move(other), HandOffHeld{}) {}
    GatedWork(const GatedWork& other) : GatedWork(other, HandOffHeld{}) {}
    GatedWork& operator=(const GatedWork&) = delete;
    GatedWork& operator=(GatedWork&&) = delete;
    ~GatedWork() { handOffReceived(); }

    // The gate again on the way out, whether it returns or throws: what the work made for its
    // answer is then handed back under it too (see `jobResult`).
    auto operator()(Args... args) {
        handOffReceived();
        const HandOffOnExit done;
        return work_(std::move(args)...);
    }

private:
    // The gate, taken by the delegating constructor, is held until this one has returned.
    GatedWork(GatedWork&& other, HandOffHeld&&) : work_(std::move(other.work_)) {}
    GatedWork(const GatedWork& other, HandOffHeld&&) : work_(other.work_) {}

    Work work_;
};

template <class Work>
auto runGated(QThreadPool& pool, Work&& work) {
    [[maybe_unused]] HandOffHeld held;
    return QtConcurrent::run(&pool, GatedWork<std::decay_t<Work>>(std::forward<Work>(work)));
}

}  // namespace detail

// The app's own pool for blocking core calls (locks, tools, files), which never run on the GUI
// thread. Its threads mostly wait, so it is sized for waiting, not for the cores.
QThreadPool& jobPool();

// Runs `work` on the job pool. The result comes back through the future, to the GUI thread with
// `onGuiThread`. The work captures values (and a stop token), never a model: the model may be
// gone before it ends.
template <class Work>
auto runJob(Work&& work) {
    return Job(detail::runGated(jobPool(), std::forward<Work>(work)));
}

// The result of a finished job. A job's own exception comes back from the pool wrapped; it is
// thrown here as it was thrown, so callers catch the core's errors by their types. The gate is
// taken once the job has ended, before its answer is read (see `GatedWork`).
template <class T>
T jobResult(const QFuture<T>& future) {
    try {
        {
            const detail::HandOffOnExit ended;
            QFuture<T>(future).waitForFinished();
        }
        if constexpr (!std::is_void_v<T>) return future.result();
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
    return Job(detail::runGated(serialJobPool(), std::forward<Work>(work)));
}

namespace detail {

// The way a job's answer takes back to the object that continues it, on that object's thread.
// Cut when the object goes: an answer arriving later is dropped, never delivered to a gone
// object. It also counts the jobs the object waits for. Thread-safe.
class AnswerWay {
public:
    explicit AnswerWay(QObject* receiver) : receiver_(receiver) {}

    // The way to `receiver`, made on first use and cut when it is destroyed.
    static std::shared_ptr<AnswerWay> to(QObject* receiver);

    // Runs `deliver` on the receiver's thread while the receiver lives: at once when called
    // there, else queued to it. Dropped (destroyed unrun) once the way is cut.
    template <class Deliver>
    void send(Deliver&& deliver) {
        std::unique_lock lock(mutex_);
        if (!receiver_) return;
        if (receiver_->thread() == QThread::currentThread()) {
            // Only this thread can destroy the receiver, and it is here.
            lock.unlock();
            deliver();
            return;
        }
#if defined(__SANITIZE_THREAD__)
        // The gate comes before the way's lock, as where a continuation is registered.
        lock.unlock();
        [[maybe_unused]] HandOffHeld held;
        lock.lock();
        if (!receiver_) return;
#endif
        // Posted under the lock: the receiver can't start going before the event is queued, and
        // its destruction removes the events still queued for it.
        QMetaObject::invokeMethod(receiver_, GatedWork<std::decay_t<Deliver>>(std::forward<Deliver>(deliver)),
                                  Qt::QueuedConnection);
    }

    void cut();
    // Waits until no counted job is left.
    void awaitJobs();

    // Counts a job from its start until the ticket goes.
    class Ticket {
    public:
        explicit Ticket(std::shared_ptr<AnswerWay> way);
        Ticket(Ticket&& other) noexcept = default;
        Ticket& operator=(Ticket&&) = delete;
        ~Ticket();

    private:
        std::shared_ptr<AnswerWay> way_;
    };

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    QObject* receiver_;
    std::size_t running_ = 0;
};

template <class T, class Then>
auto continueOn(QObject* receiver, QFuture<T> future, Then&& then, bool awaited) {
    constexpr bool takesFuture = std::is_invocable_v<Then, QFuture<T>>;
    using Result = typename std::conditional_t<
        takesFuture, std::invoke_result<Then, QFuture<T>>,
        std::conditional_t<std::is_void_v<T>, std::invoke_result<Then>, std::invoke_result<Then, T>>>::type;
    auto way = AnswerWay::to(receiver);
    auto promise = std::make_shared<QPromise<Result>>();
    promise->start();
    QFuture<Result> answer = promise->future();
    std::shared_ptr<AnswerWay::Ticket> ticket;
    if (awaited) ticket = std::make_shared<AnswerWay::Ticket>(way);
    // Runs where the job ends (or here, when it has already ended) and hands the answer over. The
    // ticket goes with this function, once the answer is on its way or dropped.
    auto continuation = [way, ticket = std::move(ticket), promise,
                         then = std::forward<Then>(then)](QFuture<T> ended) mutable {
        way->send([promise, ended, then = std::move(then)]() mutable {
            try {
                if constexpr (takesFuture) {
                    // The continuation looks at how the job ended itself.
                    if constexpr (std::is_void_v<Result>) then(ended);
                    else promise->addResult(then(ended));
                } else {
                    try {
                        ended.waitForFinished();
                    } catch (...) {
                        promise->setException(std::current_exception());
                        promise->finish();
                        return;
                    }
                    // A cancelled job gives nothing to go on with: the answer ends cancelled as
                    // the promise goes unfinished.
                    if (ended.isCanceled()) return;
                    if constexpr (std::is_void_v<T> && std::is_void_v<Result>) then();
                    else if constexpr (std::is_void_v<T>) promise->addResult(then());
                    else if constexpr (std::is_void_v<Result>) then(ended.result());
                    else promise->addResult(then(ended.result()));
                }
            } catch (...) {
                promise->setException(std::current_exception());
            }
            promise->finish();
        });
    };
    {
        // A future already ended runs the continuation here, inside `then`: no hand-off then.
        std::optional<HandOffHeld> held;
        if (!future.isFinished()) held.emplace();
        future.then(QtFuture::Launch::Sync,
                    GatedWork<decltype(continuation), QFuture<T>>(std::move(continuation)));
    }
    return answer;
}

}  // namespace detail

// Runs `call` on the GUI thread, later, from any thread (a poll's events, a sign-in's output).
// What it captures must hold what it needs: a model it reaches is held by a QPointer.
template <class Call>
void postToGuiThread(Call call) {
    [[maybe_unused]] detail::HandOffHeld held;
    QMetaObject::invokeMethod(QCoreApplication::instance(), detail::GatedWork<Call>(std::move(call)),
                              Qt::QueuedConnection);
}

// Continues `future` with `then(value)` on `receiver`'s thread (the GUI thread), unless `receiver`
// is gone by then: the continuation is dropped and the future it gives ends cancelled. A failed or
// cancelled `future` passes its failure or cancellation on without calling `then`, unless `then`
// takes the future itself. When `future` has already ended and this runs on the receiver's
// thread, `then` runs at once.
template <class T, class Then>
auto onGuiThread(QObject* receiver, QFuture<T> future, Then&& then) {
    return detail::continueOn(receiver, std::move(future), std::forward<Then>(then), false);
}

// The same for a job of the app's pools, which `receiver` then waits for before it goes.
template <class T, class Then>
auto onGuiThread(QObject* receiver, Job<T> job, Then&& then) {
    return detail::continueOn(receiver, QFuture<T>(std::move(job)), std::forward<Then>(then), true);
}

// What an object that starts jobs keeps, as its last member, so that it goes first: when it goes,
// no answer reaches the object any more and the object's jobs (those it continues with
// `onGuiThread`) have ended. The object asks its jobs to stop (its stop sources) before, in its
// destructor; the wait is for jobs that end by themselves or give up when asked.
class OwnJobs {
public:
    explicit OwnJobs(QObject* owner) : way_(detail::AnswerWay::to(owner)) {}
    OwnJobs(const OwnJobs&) = delete;
    OwnJobs& operator=(const OwnJobs&) = delete;
    ~OwnJobs() { end(); }

    // Cuts the way of the answers to the owner and waits for its jobs. Also for an owner that must
    // see its jobs end before its destructor takes its other members away.
    void end() {
        way_->cut();
        way_->awaitJobs();
    }

private:
    std::shared_ptr<detail::AnswerWay> way_;
};

}  // namespace zumbrel
