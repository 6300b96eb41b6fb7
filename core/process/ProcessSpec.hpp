#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/support/Time.hpp"

namespace zumbrel {

// Everything needed to start one program. Positional construction takes the fields in the order
// they are declared: ProcessSpec{executable, arguments, environment, currentDirectory, timeout, stdin}.
struct ProcessSpec {
    // The program, started directly (no PATH search); its path is also argument zero.
    std::filesystem::path executable;
    // The arguments after argument zero, in order.
    std::vector<std::string> arguments;
    // The child's whole environment; nothing is inherited from this process.
    std::map<std::string, std::string> environment;
    // The child's working folder; none keeps ours.
    std::optional<std::filesystem::path> currentDirectory;
    // The longest the child may run: a one-shot run is killed after it, a session's watchdog ends the
    // session's child after it.
    Duration timeout{};
    // Bytes written to the child's input, after which the input is closed.
    std::optional<std::string> stdin;
    // Sessions only: the lines of the child's error output join `lines()`, each as soon as it is
    // complete, so the two outputs interleave line by line in the order they arrive (the error
    // tail is kept as well). One-shot runs keep the two outputs apart whatever this says.
    bool mergeErrorLines = false;

    bool operator==(const ProcessSpec&) const = default;
};

}  // namespace zumbrel

template <>
struct std::hash<zumbrel::ProcessSpec> {
    size_t operator()(const zumbrel::ProcessSpec& spec) const noexcept;
};
