#include "core/process/DetachedSpawn.hpp"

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

#include "core/platform/Files.hpp"
#include "core/process/ProcessError.hpp"
#include "core/process/ProcessSignals.hpp"
#include "core/process/ProgramStart.hpp"

namespace zumbrel {

namespace {

// ---- Everything from here to the end mark below runs in a forked child of a process that may
// have other threads: only async-signal-safe calls, no allocation, no locks.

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

// The grandchild's first step: a session of its own, away from our terminal, with /dev/null as
// its standard streams. Gives 0 or the error number.
int leaveOurSession(int devNull) {
    ::setsid();
    for (int target = 0; target <= 2; ++target)
        if (::dup2(devNull, target) < 0) return errno;
    return 0;
}

[[noreturn]] void execGrandchild(const Prepared& p) {
    writeNumber(p.statusWrite, static_cast<std::int32_t>(::getpid()));
    if (const int error = leaveOurSession(p.devNull)) failInChild(p.statusWrite, error);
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

// ---- The end mark. The children's part of forkDetached keeps to the same rules.

// Forks an intermediate child that forks the grandchild and exits at once, and collects the
// intermediate, so the grandchild is never our child. In the grandchild `grandchild` runs with the
// signal mask the caller had (it must not return); in the intermediate `noGrandchild` gets the
// error number when its fork fails. Every signal is held back around the forks, so that no
// handler of ours runs in a child before it has made itself ready. Gives 0, or the error number
// when there is no intermediate child.
template <class Grandchild, class NoGrandchild>
int forkDetached(Grandchild grandchild, NoGrandchild noGrandchild) {
    sigset_t all, previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t intermediate = ::fork();
    if (intermediate == 0) {
        const pid_t child = ::fork();
        if (child == 0) grandchild(previous);
        if (child < 0) noGrandchild(errno);
        ::_exit(0);
    }
    const int forkError = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (intermediate < 0) return forkError;
    (void)waitForChild(intermediate);
    return 0;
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

    const int forkError = forkDetached([&](const sigset_t&) { execGrandchild(prepared); },
                                       [&](int error) {
                                           writeNumber(prepared.statusWrite, -1);
                                           writeNumber(prepared.statusWrite, error);
                                       });
    statusWrite.reset();
    devNull.reset();
    if (forkError != 0) throw ProcessError::spawnFailed(path, forkError);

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

void DetachedSpawn::run(const std::function<void()>& work) {
    UniqueFd devNull(aboveStandardDescriptors(::open("/dev/null", O_RDWR | O_CLOEXEC)));
    const int forkError = forkDetached(
        [&](const sigset_t& mask) {
            ::pthread_sigmask(SIG_SETMASK, &mask, nullptr);
            if (devNull) {
                (void)leaveOurSession(devNull.get());
            } else {
                ::setsid();
            }
            try {
                work();
            } catch (...) {
                // Nothing may leave this fork, or the caller's code would go on a second time in
                // it; and nobody is left to tell, since the caller has gone on without the work.
            }
            ::_exit(0);
        },
        [](int) {});
    if (forkError != 0) work();
}

}  // namespace zumbrel
