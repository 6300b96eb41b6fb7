#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

#include "core/platform/Files.hpp"
#include "core/process/ProcessSpec.hpp"

namespace zumbrel {

// A started child with the parent's ends of its three pipes. The child leads a session and process
// group of its own (its pid is also its group id), starts with a clean signal state and holds exactly
// descriptors 0 to 2. Shared by whoever waits on it: the one-shot run, a session's poller, its
// shutdown, its watchdog and its release. Exit codes as in ProcessResult.
//
// The child is reaped exactly once. Reaping first sends SIGKILL to the child's group, which removes
// whatever the child left behind there, and only then collects the child; until it is collected the
// group's id cannot be given to anyone else. No signal is sent to the group after that.
class SpawnedChild {
public:
    // Starts the child; throws ProcessError (spawnFailed) when it cannot be started, in which case no
    // child exists and no pipe stays open.
    explicit SpawnedChild(const ProcessSpec& spec);
    // Kills and reaps a child that has not been reaped yet, then closes the handles.
    ~SpawnedChild();
    SpawnedChild(const SpawnedChild&) = delete;
    SpawnedChild& operator=(const SpawnedChild&) = delete;

    std::int32_t pid() const noexcept { return pid_; }
    UniqueFd& stdinHandle() noexcept { return stdin_; }    // write end of the child's input
    UniqueFd& stdoutHandle() noexcept { return stdout_; }  // read end of the child's output
    UniqueFd& stderrHandle() noexcept { return stderr_; }  // read end of the child's error output
    // A descriptor that becomes readable when the child ends (a pidfd), or -1 when the kernel has
    // none; the child stays unreaped until waitForExit() or pollExit().
    int exitHandle() const noexcept { return exitFd_.get(); }

    // Blocks until the child has ended, reaps it, and returns its exit code.
    std::int32_t waitForExit();
    // The exit code when the child has ended (reaping it), else none; never blocks.
    std::optional<std::int32_t> pollExit();
    // Sends the signal to the child's process group, but only while the child is still running
    // (neither ended nor reaped). Returns whether it was sent.
    bool signalGroup(int signalNumber);

private:
    bool hasEnded();
    std::int32_t reap();

    std::int32_t pid_ = -1;
    UniqueFd stdin_;
    UniqueFd stdout_;
    UniqueFd stderr_;
    UniqueFd exitFd_;
    std::mutex reapMutex_;
    std::optional<std::int32_t> reaped_;
};

}  // namespace zumbrel
