#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/process/LineStream.hpp"
#include "core/process/ProcessSession.hpp"

namespace zumbrel::testing {

// A child that exists only as lines: what it "prints" is fed into its stream by the test (or by
// `onWrite`, in answer to what it was sent), and what it is sent is recorded.
class FakeSession final : public ProcessSession {
public:
    std::int32_t pid() const override { return 4242; }
    std::shared_ptr<LineStream> lines() override { return stream; }
    void write(std::string_view text) override {
        if (failure) failure();
        {
            std::lock_guard lock(mutex);
            written.emplace_back(text);
        }
        if (onWrite) onWrite(std::string(text));
    }
    std::string stderrTail() const override { return tail; }
    std::int32_t waitForExit(std::stop_token) override { return 0; }
    std::int32_t shutdown(Duration grace) override {
        std::lock_guard lock(mutex);
        shutdowns.push_back(grace);
        stream->finish();
        return 0;
    }

    void print(const std::vector<std::string>& output) {
        for (const auto& line : output) stream->yield(line);
    }
    std::vector<std::string> sent() {
        std::lock_guard lock(mutex);
        return written;
    }

    std::shared_ptr<LineStream> stream = std::make_shared<LineStream>();
    std::string tail;
    std::function<void()> failure;                    // throws to fail a write
    std::function<void(const std::string&)> onWrite;  // answers a written message
    std::mutex mutex;
    std::vector<std::string> written;
    std::vector<Duration> shutdowns;
};

}  // namespace zumbrel::testing
