#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace zumbrel::testing {

// How a test starts the built helper: the program with exactly this environment, in `folder`,
// with standard input read from `input` and the outputs written to `output` and `errors`.
struct HelperStart {
    std::string program;
    std::vector<std::string> arguments;
    std::map<std::string, std::string> environment;
    std::filesystem::path folder;
    std::filesystem::path input = "/dev/null";
    std::filesystem::path output;
    std::filesystem::path errors;
    // In a session of its own: no controlling terminal whose width it could read, and a signal to
    // its group reaches nothing of the test's.
    bool ownSession = false;
};

// What a run of the helper gave: the exit status (128 plus the signal for one a signal ended)
// and both outputs.
struct HelperRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Starts the helper; its process id, or -1 (and a test failure) when it could not be started.
pid_t startHelper(const HelperStart& start);
// Waits for the helper started so and reads its outputs.
HelperRun finishHelper(pid_t pid, const HelperStart& start);

}  // namespace zumbrel::testing
