#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

namespace zumbrel {

// The lines of a child's output, handed from the thread that reads them to one consumer. Buffering
// is unbounded; lines come out in the order they went in, and after the last one the stream ends.
class LineStream {
public:
    // Producer side. Lines yielded after finish() are dropped.
    void yield(std::string line);
    void finish();

    // Blocks until the next line is there. None when the stream has ended and every line has been
    // taken, or when `stop` is requested first (the caller tells the two apart by its token).
    std::optional<std::string> next(std::stop_token stop = {});

    // Whether the producer has finished (lines may still wait to be taken).
    bool finished() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    std::deque<std::string> pending_;
    bool finished_ = false;
};

}  // namespace zumbrel
