#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <utility>

#include "app/model/SchedulerTimer.hpp"
#include "core/support/Time.hpp"

namespace zumbrel::testing {

// A sheet's time: its timers fire only when the test moves the boot clock past them.
struct FakeSheetTime {
    struct Pending {
        Duration due;
        std::function<void()> fire;
    };
    Duration now = std::chrono::seconds(1000);
    std::map<int, Pending> pending;
    int timers = 0;

    // Moves the clock on by `by`, firing each timer that falls due on the way, earliest first.
    void advance(Duration by) {
        const Duration until = now + by;
        for (;;) {
            auto next = pending.end();
            for (auto it = pending.begin(); it != pending.end(); ++it)
                if (it->second.due <= until && (next == pending.end() || it->second.due < next->second.due)) next = it;
            if (next == pending.end()) break;
            now = next->second.due;
            auto fire = std::move(next->second.fire);
            pending.erase(next);
            fire();
        }
        now = until;
    }
};

// A timer on a fake sheet time.
class FakeSheetTimer final : public SchedulerTimer {
public:
    explicit FakeSheetTimer(std::shared_ptr<FakeSheetTime> time) : time_(std::move(time)), id_(++time_->timers) {}
    ~FakeSheetTimer() override { time_->pending.erase(id_); }
    void start(Duration delay, std::function<void()> fire) override {
        time_->pending[id_] = {time_->now + delay, std::move(fire)};
    }
    void cancel() override { time_->pending.erase(id_); }

private:
    std::shared_ptr<FakeSheetTime> time_;
    int id_;
};

}  // namespace zumbrel::testing
