#pragma once

#include <functional>
#include <memory>

namespace zumbrel {

// A registration with a `SleepWakeSource`: while it exists its callbacks may run; destroying it
// ends them.
struct SleepWakeObservation {
    virtual ~SleepWakeObservation() = default;
};

// Tells when the computer goes to sleep and when it has woken, so the poll loop can pause while
// nothing could run anyway and start again at once afterwards.
class SleepWakeSource {
public:
    virtual ~SleepWakeSource() = default;

    // Until the returned observation is destroyed, `willSleep` runs before the system sleeps and
    // `didWake` after it woke, both on the GUI thread. Call it on the GUI thread. Where the system
    // can't tell, the observation simply never fires.
    virtual std::unique_ptr<SleepWakeObservation> observe(std::function<void()> willSleep,
                                                          std::function<void()> didWake) = 0;
};

}  // namespace zumbrel
