#pragma once

#include <functional>
#include <memory>

#include "core/support/Time.hpp"

namespace zumbrel {

// A one-shot timer of the GUI thread: the poll scheduler sleeps on it between two passes, the
// toast waits on it to go away. Tests hand in a fake that records the delays and fires when told;
// the app uses `live()`.
class SchedulerTimer {
public:
    virtual ~SchedulerTimer() = default;

    // Calls `fire` once, on the GUI thread, when `delay` has passed. A timer that is already
    // pending is replaced: only the latest `fire` runs.
    virtual void start(Duration delay, std::function<void()> fire) = 0;
    // Drops the pending call, if any. A destroyed timer never fires either.
    virtual void cancel() = 0;

    // A precise single-shot QTimer of the calling thread; the delay is rounded up to whole
    // milliseconds, so the wait is never shorter than asked.
    static std::unique_ptr<SchedulerTimer> live();
};

}  // namespace zumbrel
