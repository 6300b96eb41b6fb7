#include "app/model/Jobs.hpp"

namespace zumbrel {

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

}  // namespace zumbrel
