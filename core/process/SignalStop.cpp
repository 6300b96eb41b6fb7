#include "core/process/SignalStop.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/process/ProgramStart.hpp"

namespace zumbrel {

namespace {

// The byte that tells the watching thread to finish; signal numbers are never 0.
constexpr unsigned char finishByte = 0;

struct SignalPipe {
    int read = -1;
    int write = -1;
    int error = 0;
};

// Made once and never closed: a handler still running on another thread while an object goes away
// must never write into a descriptor that has been closed or given to something else meanwhile.
const SignalPipe& signalPipe() {
    static const SignalPipe pipe = [] {
        SignalPipe made;
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
            made.error = errno;
            return made;
        }
        made.read = aboveStandardDescriptors(fds[0]);
        made.write = aboveStandardDescriptors(fds[1]);
        if (made.read < 0 || made.write < 0) made.error = errno ? errno : EMFILE;
        return made;
    }();
    return pipe;
}

// Where the handler writes; an atomic int is lock-free, so reading it in a handler is safe.
std::atomic<int> handlerFd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void onSignal(int number) {
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(number);
    const int fd = handlerFd.load(std::memory_order_relaxed);
    // A full pipe drops the byte: the thread has plenty of unread ones to stop on.
    if (fd >= 0) (void)!::write(fd, &byte, 1);
    errno = saved;
}

void writeFinish(int fd) {
    while (::write(fd, &finishByte, 1) < 0 && (errno == EINTR || errno == EAGAIN)) std::this_thread::yield();
}

sigset_t signalSet() {
    sigset_t set;
    sigemptyset(&set);
    for (const int number : SignalStop::signals) sigaddset(&set, number);
    return set;
}

}  // namespace

SignalStop::SignalStop() {
    const SignalPipe& pipe = signalPipe();
    if (pipe.error) throw std::system_error(pipe.error, std::generic_category(), "pipe2");
    // Bytes an earlier object left unread (a signal that came while it went away) are not ours.
    unsigned char stale[64];
    while (::read(pipe.read, stale, sizeof stale) > 0) {
    }
    const sigset_t set = signalSet();
    ::pthread_sigmask(SIG_BLOCK, &set, &previousMask_);
    // None (an old kernel): the watching thread takes the signals through the handler instead.
    signalFd_.reset(aboveStandardDescriptors(::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK)));
    handlerFd.store(pipe.write);
    watcher_ = std::thread([this, fd = pipe.read] { watch(fd); });

    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Calls that the signal interrupts carry on, as they would have had it not come.
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < signals.size(); ++i) {
        if (::sigaction(signals[i], &action, &previous_[i]) == 0) continue;
        const int error = errno;
        while (i-- > 0) ::sigaction(signals[i], &previous_[i], nullptr);
        writeFinish(pipe.write);
        watcher_.join();
        ::pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
        throw std::system_error(error, std::generic_category(), "sigaction");
    }
}

SignalStop::~SignalStop() {
    for (std::size_t i = 0; i < signals.size(); ++i) ::sigaction(signals[i], &previous_[i], nullptr);
    writeFinish(signalPipe().write);
    watcher_.join();
    ::pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
}

void SignalStop::note(int number) {
    int none = 0;
    caught_.compare_exchange_strong(none, number);
    source_.request_stop();
}

void SignalStop::watch(int pipeFd) {
    if (!signalFd_) {
        const sigset_t set = signalSet();
        ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    }
    for (;;) {
        pollfd ready[2] = {{pipeFd, POLLIN, 0}, {signalFd_.get(), POLLIN, 0}};
        if (::poll(ready, signalFd_ ? 2 : 1, -1) < 0 && errno != EINTR) return;
        if (take(pipeFd)) return;
    }
}

bool SignalStop::take(int pipeFd) {
    const std::lock_guard lock(taking_);
    signalfd_siginfo info;
    while (signalFd_ && ::read(signalFd_.get(), &info, sizeof info) == sizeof info) {
        // A held-back signal waits even while it is set to be ignored; ignored, it would have done
        // nothing.
        struct sigaction now {};
        const int number = static_cast<int>(info.ssi_signo);
        if (::sigaction(number, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) continue;
        note(number);
    }
    bool finished = false;
    unsigned char bytes[16];
    ssize_t got = 0;
    while ((got = ::read(pipeFd, bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < got; ++i) {
            if (bytes[i] == finishByte) {
                finished = true;
            } else {
                note(bytes[i]);
            }
        }
    }
    return finished;
}

void SignalStop::settle() {
    // Only the owner's destructor asks the watcher to finish, so no such request waits here; one
    // taken all the same is handed back.
    if (take(signalPipe().read)) writeFinish(signalPipe().write);
}

}  // namespace zumbrel
