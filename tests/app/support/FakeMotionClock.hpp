#pragma once

#include <cmath>

#include "app/kit/Motion.hpp"

namespace zumbrel::testing {

// Puts the motion ticker on a clock the test moves, and back on the monotonic clock afterwards.
// The ticker ticks whenever the clock is moved, as its frame timer would.
class FakeMotionClock {
public:
    explicit FakeMotionClock(double start = 1000) : now_(start) {
        motion::Ticker::shared().setClock([this] { return now_; });
    }
    ~FakeMotionClock() { motion::Ticker::shared().setClock({}); }
    FakeMotionClock(const FakeMotionClock&) = delete;
    FakeMotionClock& operator=(const FakeMotionClock&) = delete;

    double now() const { return now_; }

    // Jumps to `seconds`, one frame.
    void set(double seconds) {
        now_ = seconds;
        motion::Ticker::shared().tick();
    }

    // Runs `seconds` on, a frame every sixtieth of a second and one at the end.
    void run(double seconds) {
        const double end = now_ + seconds;
        const auto frames = static_cast<long>(std::floor(seconds / motion::frameInterval));
        const double start = now_;
        for (long frame = 1; frame <= frames; ++frame) set(start + static_cast<double>(frame) * motion::frameInterval);
        set(end);
    }

private:
    double now_;
};

}  // namespace zumbrel::testing
