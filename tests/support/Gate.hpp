#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace zumbrel::testing {

// Holds a fake's answer (on whatever thread it runs) until the test opens the gate, and tells the
// test when the answer was entered. A gate never opened lets the answer through after 20 seconds,
// so a failed test cannot hang.
class Gate {
public:
    void enter() {
        std::unique_lock lock(mutex_);
        entered_ = true;
        changed_.notify_all();
        changed_.wait_for(lock, std::chrono::seconds(20), [&] { return open_; });
    }
    bool entered() {
        std::lock_guard lock(mutex_);
        return entered_;
    }
    bool waitEntered() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return entered_; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false;
    bool open_ = false;
};

}  // namespace zumbrel::testing
