#pragma once

#include <algorithm>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "process/ProcessRunner.hpp"
#include "support/TempDir.hpp"

namespace zumbrel::testing {

// A runner that starts nothing: it records every spec and answers from `answer` (exit 1 and no
// output when none is set).
class ScriptedRunner final : public ProcessRunner {
public:
    std::function<ProcessResult(const ProcessSpec&)> answer;

    ProcessResult run(const ProcessSpec& spec, std::stop_token) override {
        {
            std::lock_guard lock(mutex_);
            calls_.push_back(spec);
        }
        if (answer) return answer(spec);
        return ProcessResult{1, "", "", false};
    }
    std::unique_ptr<ProcessSession> session(const ProcessSpec&) override {
        throw std::logic_error("no sessions here");
    }

    std::vector<ProcessSpec> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<ProcessSpec> calls_;
};

inline void makeExecutable(const std::filesystem::path& path, const std::string& script = "#!/bin/sh\nexit 0\n") {
    writeFile(path, script);
    std::filesystem::permissions(path, std::filesystem::perms(0755));
}

// The names in a folder, sorted.
inline std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace zumbrel::testing
