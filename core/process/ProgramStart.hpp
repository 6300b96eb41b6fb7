#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/process/ProcessSpec.hpp"

// Pieces shared by every place that starts a program: the child runner, the detached start, the
// attached login and the helper's exec.
namespace zumbrel {

// The argument and environment lists of a program start, as execve(2) and posix_spawn(3) take
// them: the program's path, then its arguments; the environment as NAME=value texts, sorted. The
// pointers stay valid for as long as the object, which is therefore neither copied nor moved.
class ProgramLists {
public:
    ProgramLists(const std::string& path, const std::vector<std::string>& arguments,
                 const std::map<std::string, std::string>& environment);
    explicit ProgramLists(const ProcessSpec& spec);
    ProgramLists(const ProgramLists&) = delete;
    ProgramLists& operator=(const ProgramLists&) = delete;

    char* const* argv() const { return argv_.data(); }
    char* const* envp() const { return envp_.data(); }

private:
    std::vector<std::string> argumentTexts_;
    std::vector<std::string> environmentTexts_;
    std::vector<char*> argv_;
    std::vector<char*> envp_;
};

// posix_spawn(3)'s file actions, destroyed when they go away.
class SpawnFileActions {
public:
    SpawnFileActions() { ok_ = posix_spawn_file_actions_init(&actions_) == 0; }
    ~SpawnFileActions() {
        if (ok_) posix_spawn_file_actions_destroy(&actions_);
    }
    SpawnFileActions(const SpawnFileActions&) = delete;
    SpawnFileActions& operator=(const SpawnFileActions&) = delete;

    bool ok() const { return ok_; }
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
    bool ok_ = false;
};

// Starts the spec's program with `actions`, to which this adds the change into the spec's folder
// (when it has one) and the closing of every descriptor above 2, so the child holds only what the
// actions put on 0 to 2. The child starts with ProcessSignals' clean signal state and the spawn
// `flags` (POSIX_SPAWN_SETSID for a session of its own; 0 to stay in ours). Gives 0 with `pid`
// set, or the error number.
int spawnProgram(pid_t& pid, const ProcessSpec& spec, const ProgramLists& lists, SpawnFileActions& actions,
                 short flags);

// Waits for our child to end and collects it, going on when a signal interrupts the wait. Its exit
// code as ProcessResult gives it; none when it cannot be waited for (it is not our child, or
// someone else collected it).
std::optional<std::int32_t> waitForChild(pid_t pid);

// Replaces this process by the program (execve(2); argument zero is its path). SIGPIPE goes back
// to its default first: our executables ignore it, and an ignored signal would stay ignored in
// the program. Returns only by throwing ProcessError (spawnFailed), with SIGPIPE as it was.
[[noreturn]] void replaceProcess(const ProgramLists& program);

// The descriptor moved to number 3 or above (close-on-exec; the original is closed), so that a
// child's dup2 onto 0 to 2 can never overwrite one of ours — this matters when our own 0 to 2 are
// closed. -1 with errno when it can't be moved; descriptors above 2 come back as they are.
int aboveStandardDescriptors(int fd);

}  // namespace zumbrel
