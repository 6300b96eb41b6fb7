#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/process/ProcessInspecting.hpp"
#include "core/process/ProcessRunner.hpp"

namespace zumbrel::testing {

// A runner that starts nothing. It records every spec it is given, sessions included (which it
// refuses), and answers a run from `answer` when set, else with the next queued result, else with
// `otherwise`: by default exit status 1 and no output, as a login shell that finds nothing.
class FakeRunner final : public ProcessRunner {
public:
    std::function<ProcessResult(const ProcessSpec&)> answer;
    ProcessResult otherwise{1, "", "", false};

    ProcessResult run(const ProcessSpec& spec, std::stop_token stop = {}) override;
    std::unique_ptr<ProcessSession> session(const ProcessSpec& spec) override;

    // Queues results for the runs to come, answered in order.
    void queue(std::vector<ProcessResult> results);
    // The specs given so far, in order.
    std::vector<ProcessSpec> calls() const;

private:
    mutable std::mutex mutex_;
    std::vector<ProcessSpec> calls_;
    std::deque<ProcessResult> queued_;
};

// A process table made up by the test. Nothing here reaches a real process.
class FakeProcessTable final : public ProcessInspecting {
public:
    // The running processes.
    std::map<std::int32_t, ProcessFingerprint> table;
    // What `processExists` says of an id that is not running (default: no).
    std::map<std::int32_t, std::optional<bool>> exists;
    // The processes with a controlling terminal.
    std::set<std::int32_t> terminals;
    std::map<std::int32_t, std::string> executables;
    // What `allPIDs` gives, in order.
    std::vector<std::int32_t> listed;
    // How many times `allPIDs` was asked.
    mutable std::atomic<int> listings{0};

    std::optional<ProcessFingerprint> fingerprint(std::int32_t pid) const override;
    std::optional<std::string> executablePath(std::int32_t pid) const override;
    bool hasTerminal(std::int32_t pid) const override;
    std::vector<std::int32_t> allPIDs() const override;
    std::optional<bool> processExists(std::int32_t pid) const override;

    // Makes the process run with this fingerprint.
    void run(const ProcessFingerprint& process) { table[process.pid] = process; }
};

// A finished run's result.
ProcessResult resultOf(std::int32_t exitCode, std::string out = {}, std::string err = {}, bool timedOut = false);

}  // namespace zumbrel::testing
