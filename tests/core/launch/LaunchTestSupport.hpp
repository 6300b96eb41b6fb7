#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "platform/RealUser.hpp"
#include "process/DetachedSpawn.hpp"
#include "process/ProcessRunner.hpp"

namespace zumbrel::testing {

// A runner that starts nothing: it records every spec and answers with queued results (exit 0 and
// no output once the queue is empty).
class RecordingRunner final : public ProcessRunner {
public:
    std::vector<ProcessSpec> calls;
    std::deque<ProcessResult> results;

    ProcessResult run(const ProcessSpec& spec, std::stop_token) override {
        std::lock_guard lock(mutex_);
        calls.push_back(spec);
        if (results.empty()) return {};
        ProcessResult next = results.front();
        results.pop_front();
        return next;
    }

    std::unique_ptr<ProcessSession> session(const ProcessSpec& spec) override {
        std::lock_guard lock(mutex_);
        calls.push_back(spec);
        throw std::logic_error("launchers do not start sessions");
    }

private:
    std::mutex mutex_;
};

// A stand-in for DetachedSpawn::start that records the specs and starts nothing.
struct RecordingDetach {
    std::shared_ptr<std::vector<ProcessSpec>> calls = std::make_shared<std::vector<ProcessSpec>>();

    DetachedStart start() const {
        return [calls = calls](const ProcessSpec& spec) {
            calls->push_back(spec);
            return std::int32_t{4242};
        };
    }
};

inline ProcessResult resultOf(std::int32_t exitCode, std::string out = {}, std::string err = {},
                              bool timedOut = false) {
    ProcessResult result;
    result.exitCode = exitCode;
    result.stdout = std::move(out);
    result.stderr = std::move(err);
    result.timedOut = timedOut;
    return result;
}

}  // namespace zumbrel::testing
