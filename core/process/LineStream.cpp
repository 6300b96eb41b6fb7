/*
 * Passes lines from producers to waiting consumers through a queue under one mutex, until `finish`
 * closes it to new lines.
 */
#include "core/process/LineStream.hpp"

#include <utility>

namespace zumbrel {

void LineStream::yield(std::string line) {
    {
        std::lock_guard lock(mutex_);
        if (finished_) return;
        pending_.push_back(std::move(line));
    }
    changed_.notify_all();
}

void LineStream::finish() {
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
    }
    changed_.notify_all();
}

std::optional<std::string> LineStream::next(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    // A stop request also ends the wait. Lines still queued are delivered even after a stop or
    // `finish`; none is returned only once the queue is empty.
    changed_.wait(lock, stop, [this] { return !pending_.empty() || finished_; });
    if (pending_.empty()) return std::nullopt;
    std::string line = std::move(pending_.front());
    pending_.pop_front();
    return line;
}

bool LineStream::finished() const {
    std::lock_guard lock(mutex_);
    return finished_;
}

}  // namespace zumbrel
