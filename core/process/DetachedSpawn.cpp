#include "process/DetachedSpawn.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Files.hpp"
#include "process/ProcessError.hpp"
#include "process/ProcessSignals.hpp"
#include "process/ProgramStart.hpp"

namespace zumbrel {

namespace {

// ---- Everything from here to the end of the namespace runs in a forked child of a process that
// may have other threads: only async-signal-safe calls, no allocation, no locks.

void writeNumber(int fd, std::int32_t number) {
    const char* bytes = reinterpret_cast<const char*>(&number);
    std::size_t left = sizeof number;
    while (left > 0) {
        const ssize_t written = ::write(fd, bytes, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            return;
        }
        bytes += written;
        left -= static_cast<std::size_t>(written);
    }
}

[[noreturn]] void failInChild(int statusFd, int error) {
    writeNumber(statusFd, error);
    ::_exit(127);
}

void closeRange(int first, int last, int fallbackLimit) {
    if (first > last) return;
    if (::close_range(static_cast<unsigned>(first), static_cast<unsigned>(last), 0) == 0) return;
    for (int fd = first; fd <= last && fd < fallbackLimit; ++fd) ::close(fd);
}

struct Prepared {
    const char* path;
    char* const* argv;
    char* const* envp;
    const char* directory;  // null for none
    int devNull;
    int statusWrite;
    int descriptorLimit;
};

[[noreturn]] void runGrandchild(const Prepared& p) {
    writeNumber(p.statusWrite, static_cast<std::int32_t>(::getpid()));
    ::setsid();
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    sigemptyset(&defaults.sa_mask);
    for (const int n : ProcessSignals::catchable) ::sigaction(n, &defaults, nullptr);
    // The real-time signals too, with the raw call: the C library refuses to touch the two it keeps
    // for itself, yet an ignored signal would pass through exec to the program. The kernel's record
    // of an action set to its default is all zeros (the default handler is 0), whatever the
    // record's layout on this machine. 64 is the kernel's last signal.
    const std::uint64_t defaultAction[4] = {0, 0, 0, 0};
    for (int n = 32; n <= 64; ++n) ::syscall(SYS_rt_sigaction, n, defaultAction, nullptr, sizeof(std::uint64_t));
    for (int target = 0; target <= 2; ++target)
        if (::dup2(p.devNull, target) < 0) failInChild(p.statusWrite, errno);
    // The status pipe's write end is close-on-exec and stays until the exec; everything else goes.
    closeRange(3, p.statusWrite - 1, p.descriptorLimit);
    closeRange(p.statusWrite + 1, INT_MAX, p.descriptorLimit);
    if (p.directory && ::chdir(p.directory) != 0) failInChild(p.statusWrite, errno);
    // The raw call: the C library's wrapper leaves its own internal signals as they were, and the
    // program must start with nothing blocked at all.
    const std::uint64_t none = 0;
    ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, sizeof none);
    ::execve(p.path, p.argv, p.envp);
    failInChild(p.statusWrite, errno);
}

[[noreturn]] void runIntermediate(const Prepared& p) {
    const pid_t grandchild = ::fork();
    if (grandchild == 0) runGrandchild(p);
    if (grandchild < 0) {
        const int error = errno;
        writeNumber(p.statusWrite, -1);
        writeNumber(p.statusWrite, error);
    }
    ::_exit(0);
}

}  // namespace

std::int32_t DetachedSpawn::start(const ProcessSpec& spec) {
    const std::string path = spec.executable.string();

    const ProgramLists lists(spec);
    const std::string directory = spec.currentDirectory ? spec.currentDirectory->string() : std::string();

    UniqueFd devNull(aboveStandardDescriptors(::open("/dev/null", O_RDWR | O_CLOEXEC)));
    if (!devNull) throw ProcessError::spawnFailed(path, errno);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw ProcessError::spawnFailed(path, errno);
    UniqueFd statusRead(aboveStandardDescriptors(fds[0]));
    UniqueFd statusWrite(aboveStandardDescriptors(fds[1]));
    if (!statusRead || !statusWrite) throw ProcessError::spawnFailed(path, errno ? errno : EMFILE);

    rlimit limit{};
    int descriptorLimit = 65536;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        descriptorLimit = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, INT_MAX));

    const Prepared prepared{
        .path = path.c_str(),
        .argv = lists.argv(),
        .envp = lists.envp(),
        .directory = spec.currentDirectory ? directory.c_str() : nullptr,
        .devNull = devNull.get(),
        .statusWrite = statusWrite.get(),
        .descriptorLimit = descriptorLimit,
    };

    // With every signal held back, no handler of ours can run in the children before they have
    // set the default dispositions.
    sigset_t all, previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t intermediate = ::fork();
    if (intermediate == 0) runIntermediate(prepared);
    const int forkError = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    statusWrite.reset();
    devNull.reset();
    if (intermediate < 0) throw ProcessError::spawnFailed(path, forkError);

    int status = 0;
    while (::waitpid(intermediate, &status, 0) < 0 && errno == EINTR) {
    }

    // The pipe reaches its end when the grandchild's exec succeeded or it exited, and at once when
    // there is no grandchild.
    std::string message;
    char buffer[64];
    for (;;) {
        const ssize_t got = ::read(statusRead.get(), buffer, sizeof buffer);
        if (got > 0) {
            message.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    std::int32_t pid = -1;
    if (message.size() >= sizeof pid) std::memcpy(&pid, message.data(), sizeof pid);
    if (message.size() >= 2 * sizeof(std::int32_t)) {
        std::int32_t error = 0;
        std::memcpy(&error, message.data() + sizeof pid, sizeof error);
        throw ProcessError::spawnFailed(path, error);
    }
    // Nothing at all: the intermediate child ended before it could fork.
    if (pid <= 0) throw ProcessError::spawnFailed(path, ECHILD);
    return pid;
}

}  // namespace zumbrel
