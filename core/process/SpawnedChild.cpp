#include "core/process/SpawnedChild.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include "core/process/Pipes.hpp"
#include "core/process/ProcessError.hpp"
#include "core/process/ProcessResult.hpp"
#include "core/process/ProgramStart.hpp"

namespace zumbrel {

namespace {

struct Pipe {
    UniqueFd read;
    UniqueFd write;
};

// Returns 0 or the error number.
int makePipe(Pipe& pipe) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
    pipe.read.reset(aboveStandardDescriptors(fds[0]));
    pipe.write.reset(aboveStandardDescriptors(fds[1]));
    if (!pipe.read || !pipe.write) return errno ? errno : EMFILE;
    return 0;
}

}  // namespace

SpawnedChild::SpawnedChild(const ProcessSpec& spec) {
    const std::string path = spec.executable.string();
    Pipe input, output, error;
    for (Pipe* pipe : {&input, &output, &error})
        if (const int rc = makePipe(*pipe)) throw ProcessError::spawnFailed(path, rc);

    SpawnFileActions actions;
    if (!actions.ok()) throw ProcessError::spawnFailed(path, ENOMEM);
    int rc = posix_spawn_file_actions_adddup2(actions.get(), input.read.get(), 0);
    if (rc == 0) rc = posix_spawn_file_actions_adddup2(actions.get(), output.write.get(), 1);
    if (rc == 0) rc = posix_spawn_file_actions_adddup2(actions.get(), error.write.get(), 2);
    pid_t pid = -1;
    if (rc == 0) {
        const ProgramLists lists(spec);
        rc = spawnProgram(pid, spec, lists, actions, POSIX_SPAWN_SETSID);
    }
    // The child's ends belong to the child alone; our copies would keep its input open and its
    // outputs from ever reaching their end.
    input.read.reset();
    output.write.reset();
    error.write.reset();
    if (rc != 0) throw ProcessError::spawnFailed(path, rc);

    pid_ = pid;
    stdin_ = std::move(input.write);
    stdout_ = std::move(output.read);
    stderr_ = std::move(error.read);
    // The child is ours and unreaped, so its pid cannot name another process yet.
    exitFd_.reset(pipes::openPidfd(pid));
}

SpawnedChild::~SpawnedChild() {
    if (!pollExit()) {
        signalGroup(SIGKILL);
        waitForExit();
    }
}

bool SpawnedChild::hasEnded() {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return errno == ECHILD;
    return info.si_pid == pid_;
}

std::int32_t SpawnedChild::reap() {
    std::lock_guard lock(reapMutex_);
    if (reaped_) return *reaped_;
    // The child has ended but is not collected, so the group id is still reserved for it: this
    // reaches only what the child left behind in its group.
    ::kill(-pid_, SIGKILL);
    const auto code = waitForChild(pid_);
    // Only when someone outside collected the child (SIGCHLD set to be ignored) is its status lost;
    // it then counts as killed.
    reaped_ = code ? *code : 128 + SIGKILL;
    return *reaped_;
}

std::int32_t SpawnedChild::waitForExit() {
    {
        std::lock_guard lock(reapMutex_);
        if (reaped_) return *reaped_;
    }
    siginfo_t info{};
    // Another thread may reap the child meanwhile; the wait then fails with ECHILD and reap() reads
    // the stored code.
    while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    return reap();
}

std::optional<std::int32_t> SpawnedChild::pollExit() {
    {
        std::lock_guard lock(reapMutex_);
        if (reaped_) return reaped_;
    }
    if (!hasEnded()) return std::nullopt;
    return reap();
}

bool SpawnedChild::signalGroup(int signalNumber) {
    std::lock_guard lock(reapMutex_);
    if (reaped_ || hasEnded()) return false;
    return ::kill(-pid_, signalNumber) == 0;
}

}  // namespace zumbrel
