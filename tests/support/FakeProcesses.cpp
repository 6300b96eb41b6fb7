#include "support/FakeProcesses.hpp"

#include <stdexcept>
#include <utility>

namespace zumbrel::testing {

ProcessResult FakeRunner::run(const ProcessSpec& spec, std::stop_token) {
    std::optional<ProcessResult> next;
    {
        std::lock_guard lock(mutex_);
        calls_.push_back(spec);
        if (!answer && !queued_.empty()) {
            next = std::move(queued_.front());
            queued_.pop_front();
        }
    }
    if (answer) return answer(spec);
    return next ? *next : otherwise;
}

std::unique_ptr<ProcessSession> FakeRunner::session(const ProcessSpec& spec) {
    {
        std::lock_guard lock(mutex_);
        calls_.push_back(spec);
    }
    throw std::logic_error("no sessions here");
}

void FakeRunner::queue(std::vector<ProcessResult> results) {
    std::lock_guard lock(mutex_);
    for (auto& result : results) queued_.push_back(std::move(result));
}

std::vector<ProcessSpec> FakeRunner::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::optional<ProcessFingerprint> FakeProcessTable::fingerprint(std::int32_t pid) const {
    const auto it = table.find(pid);
    if (it == table.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> FakeProcessTable::executablePath(std::int32_t pid) const {
    const auto it = executables.find(pid);
    if (it == executables.end()) return std::nullopt;
    return it->second;
}

bool FakeProcessTable::hasTerminal(std::int32_t pid) const {
    return terminals.count(pid) > 0;
}

std::vector<std::int32_t> FakeProcessTable::allPIDs() const {
    ++listings;
    return listed;
}

std::optional<bool> FakeProcessTable::processExists(std::int32_t pid) const {
    if (table.count(pid)) return true;
    const auto it = exists.find(pid);
    return it == exists.end() ? std::optional<bool>(false) : it->second;
}

ProcessResult resultOf(std::int32_t exitCode, std::string out, std::string err, bool timedOut) {
    ProcessResult result;
    result.exitCode = exitCode;
    result.stdout = std::move(out);
    result.stderr = std::move(err);
    result.timedOut = timedOut;
    return result;
}

}  // namespace zumbrel::testing
