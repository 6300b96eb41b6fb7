/*
 * Wraps one single-shot QTimer around one stored callback: `start` stores it and arms the timer,
 * the timeout takes it out and runs it, and `cancel` drops it.
 */
#include "app/model/SchedulerTimer.hpp"

#include <QtCore/QTimer>

#include <algorithm>
#include <chrono>
#include <limits>
#include <utility>

namespace zumbrel {
namespace {

class LiveSchedulerTimer final : public SchedulerTimer {
public:
    LiveSchedulerTimer() {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] {
            // `fire` may start the timer again, which replaces `fire_`: run a copy.
            auto fire = std::exchange(fire_, nullptr);
            if (fire) fire();
        });
    }

    void start(Duration delay, std::function<void()> fire) override {
        using std::chrono::milliseconds;
        // QTimer counts in int milliseconds.
        const auto longest = milliseconds(std::numeric_limits<int>::max());
        // A delay of 1.2 ms waits 2 ms; a negative one becomes 0 and fires from the event loop,
        // not inside `start`; one beyond the int range is cut to its maximum.
        const auto wait = std::clamp(std::chrono::ceil<milliseconds>(delay), milliseconds(0), longest);
        fire_ = std::move(fire);
        timer_.start(wait);
    }

    void cancel() override {
        timer_.stop();
        fire_ = nullptr;
    }

private:
    QTimer timer_;
    std::function<void()> fire_;
};

}  // namespace

std::unique_ptr<SchedulerTimer> SchedulerTimer::live() {
    return std::make_unique<LiveSchedulerTimer>();
}

}  // namespace zumbrel
