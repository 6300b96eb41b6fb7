#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/launch/LaunchError.hpp"
#include "core/platform/RealUser.hpp"
#include "core/process/DetachedSpawn.hpp"
#include "support/FakeProcesses.hpp"

namespace zumbrel::testing {

// A runner that starts nothing and whose runs all succeed unless results are queued.
inline std::shared_ptr<FakeRunner> recordingRunner() {
    auto runner = std::make_shared<FakeRunner>();
    runner->otherwise = ProcessResult{};
    return runner;
}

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

// The environment every launcher step gets for the user `ann()`.
inline const std::map<std::string, std::string> baseEnvironment{
    {"HOME", "/home/ann"}, {"USER", "ann"}, {"TERM", "dumb"}, {"PATH", "/usr/bin:/bin:/usr/sbin:/sbin"}};

inline RealUser ann(std::string shell = "/bin/bash") {
    return RealUser{"/home/ann", std::move(shell), "ann"};
}

// Fails the test unless `f` throws exactly `expected`.
template <class F>
void expectLaunchError(F&& f, const LaunchError& expected) {
    try {
        f();
        ADD_FAILURE() << "no error; expected: " << expected.what();
    } catch (const LaunchError& e) {
        EXPECT_EQ(e, expected) << e.what();
    }
}

}  // namespace zumbrel::testing
