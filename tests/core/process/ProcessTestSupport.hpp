#pragma once

#include <chrono>
#include <string>
#include <thread>

#include "core/process/LiveProcessInspector.hpp"
#include "core/process/ProcessSpec.hpp"

namespace zumbrel::testing {

// /bin/sh -c <script> with a minimal environment.
inline ProcessSpec shellSpec(const std::string& script, Duration timeout = std::chrono::seconds(30)) {
    ProcessSpec spec;
    spec.executable = "/bin/sh";
    spec.arguments = {"-c", script};
    spec.environment = {{"PATH", "/usr/bin:/bin"}, {"LC_ALL", "C"}};
    spec.timeout = timeout;
    return spec;
}

// Shell text that waits until the background process $! leads a session of its own (the sixth
// field of its stat line is its session id), then prints its id.
inline const std::string waitForOwnSession =
    "p=$!; while [ \"$(cut -d' ' -f6 /proc/$p/stat)\" != \"$p\" ]; do sleep 0.01; done; echo $p;";

inline double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Waits up to a few seconds for a process to be gone (a zombie counts as gone).
inline bool becomesGone(int pid) {
    const LiveProcessInspector inspector;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) {
        if (inspector.processExists(pid) == false) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

}  // namespace zumbrel::testing
