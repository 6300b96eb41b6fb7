#include "app/model/Jobs.hpp"

#include <unordered_map>

#if defined(__SANITIZE_THREAD__)
#include <dlfcn.h>

#include <cstdlib>
#endif

#if defined(__SANITIZE_THREAD__)
// A future's results are freed by whichever of its copies goes last, on whichever thread that is:
// often a job's worker, after the GUI thread has read them and let its own copies go. Qt orders
// the two with a reference count that ThreadSanitizer can't see (Qt is not built for it). In that
// build only, the count's decrement is told to it, as a reference count's is: each copy releases
// the shared results as it goes, and the last one acquires them before they are freed. Qt's header
// code in the app's programs calls this definition, which goes on to the library's.
bool QFutureInterfaceBase::derefT() const noexcept {
    using Deref = bool (*)(const QFutureInterfaceBase*);
    static const auto library = reinterpret_cast<Deref>(dlsym(RTLD_NEXT, "_ZNK20QFutureInterfaceBase6derefTEv"));
    if (!library) std::abort();
    void* results = const_cast<QtPrivate::ResultStoreBase*>(&resultStoreBase());
    __tsan_release(results);
    const bool referenced = library(this);
    if (!referenced) __tsan_acquire(results);
    return referenced;
}
#endif

namespace zumbrel {

#if defined(__SANITIZE_THREAD__)
std::recursive_mutex& detail::handOffGate() {
    static std::recursive_mutex gate;
    return gate;
}
#endif

QThreadPool& jobPool() {
    // A refresh's job waits for its poll threads, sign-ins and clean-ups wait on tools, probes on
    // login shells: a few of each may wait at once. Idle threads end after half a minute.
    static QThreadPool pool;
    static const bool configured = [] {
        pool.setMaxThreadCount(16);
        pool.setExpiryTimeout(30'000);
        return true;
    }();
    (void)configured;
    return pool;
}

std::string errorText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& thrown) {
        return thrown.what();
    } catch (...) {
        return "Unknown error";
    }
}

QThreadPool& serialJobPool() {
    // One thread: a pool with a single thread runs its jobs in the order they were queued.
    static QThreadPool pool;
    static const bool configured = [] {
        pool.setMaxThreadCount(1);
        pool.setExpiryTimeout(30'000);
        return true;
    }();
    (void)configured;
    return pool;
}

void awaitAllJobs() {
    // A serial job may start a pooled one and the other way round: wait until both are idle.
    while (true) {
        jobPool().waitForDone();
        serialJobPool().waitForDone();
        if (jobPool().activeThreadCount() == 0 && serialJobPool().activeThreadCount() == 0) return;
    }
}

namespace detail {

namespace {

struct Ways {
    std::mutex mutex;
    std::unordered_map<const QObject*, std::shared_ptr<AnswerWay>> byReceiver;
};

Ways& ways() {
    static Ways* kept = new Ways;  // never destroyed: objects may go after the static destructors
    return *kept;
}

}  // namespace

std::shared_ptr<AnswerWay> AnswerWay::to(QObject* receiver) {
    // No receiver: a way already cut.
    if (!receiver) return std::make_shared<AnswerWay>(nullptr);
    Ways& all = ways();
    std::lock_guard lock(all.mutex);
    auto& way = all.byReceiver[receiver];
    if (way) return way;
    way = std::make_shared<AnswerWay>(receiver);
    // Without a context: run by the receiver's own destruction, before it removes the events still
    // queued for it.
    QObject::connect(receiver, &QObject::destroyed, [receiver] {
        std::shared_ptr<AnswerWay> gone;
        {
            Ways& all = ways();
            std::lock_guard lock(all.mutex);
            const auto found = all.byReceiver.find(receiver);
            if (found == all.byReceiver.end()) return;
            gone = std::move(found->second);
            all.byReceiver.erase(found);
        }
        gone->cut();
    });
    return way;
}

void AnswerWay::cut() {
    std::lock_guard lock(mutex_);
    receiver_ = nullptr;
}

void AnswerWay::awaitJobs() {
    std::unique_lock lock(mutex_);
    ended_.wait(lock, [this] { return running_ == 0; });
}

AnswerWay::Ticket::Ticket(std::shared_ptr<AnswerWay> way) : way_(std::move(way)) {
    std::lock_guard lock(way_->mutex_);
    ++way_->running_;
}

AnswerWay::Ticket::~Ticket() {
    if (!way_) return;
    std::lock_guard lock(way_->mutex_);
    if (--way_->running_ == 0) way_->ended_.notify_all();
}

}  // namespace detail

}  // namespace zumbrel
