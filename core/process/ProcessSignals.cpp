/*
 * Gives spawned children a clean signal state and keeps broken pipes from ending this process.
 * Attributes runs apply() on a fresh attribute object, using the one table of catchable signals.
 * SIGPIPE is handled either for the whole process, by ignoring it, or for a single write, by
 * blocking it on the calling thread.
 */
#include "core/process/ProcessSignals.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <system_error>

namespace zumbrel {

namespace {

constexpr std::array<int, 29> makeCatchable() {
    std::array<int, 29> numbers{};
    std::size_t i = 0;
    // The 31 numbers less the two skipped fill all 29 slots, so no entry stays 0.
    for (int n = 1; n <= 31; ++n)
        if (n != SIGKILL && n != SIGSTOP) numbers[i++] = n;
    return numbers;
}

}  // namespace

const std::array<int, 29> ProcessSignals::catchable = makeCatchable();

int ProcessSignals::apply(posix_spawnattr_t& attributes, short flags) {
    sigset_t none;
    sigemptyset(&none);
    if (const int rc = posix_spawnattr_setsigmask(&attributes, &none)) return rc;
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int n : catchable) sigaddset(&defaults, n);
    if (const int rc = posix_spawnattr_setsigdefault(&attributes, &defaults)) return rc;
    // The mask and default set take effect only with these two flags.
    return posix_spawnattr_setflags(&attributes,
                                    static_cast<short>(flags | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK));
}

ProcessSignals::Attributes::Attributes(short flags) {
    if (const int rc = posix_spawnattr_init(&attributes_))
        throw std::system_error(rc, std::generic_category(), "posix_spawnattr_init");
    if (const int rc = apply(attributes_, flags)) {
        // A constructor that throws never reaches its destructor, so the attributes are released
        // here.
        posix_spawnattr_destroy(&attributes_);
        throw std::system_error(rc, std::generic_category(), "posix_spawnattr");
    }
}

ProcessSignals::Attributes::~Attributes() { posix_spawnattr_destroy(&attributes_); }

void ProcessSignals::ignoreBrokenPipe() {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    sigaction(SIGPIPE, &action, nullptr);
}

ssize_t ProcessSignals::writeWithoutSignal(int fd, const void* data, std::size_t size) {
    // A SIGPIPE from a write to a pipe is sent to the writing thread, so blocking it here and
    // taking it off this thread's pending set afterwards keeps it from ever being delivered.
    sigset_t pipeOnly;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous);
    const ssize_t written = ::write(fd, data, size);
    // Saved at once, because the calls below can change errno before the caller reads it.
    const int error = errno;
    if (written < 0 && error == EPIPE) {
        const timespec noWait{0, 0};
        // The zero timeout makes this return at once when no SIGPIPE is pending; only an
        // interrupted call is repeated.
        while (sigtimedwait(&pipeOnly, nullptr, &noWait) < 0 && errno == EINTR) {
        }
    }
    // Restored only after the pending signal is taken, or unblocking would deliver it.
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    return written;
}

}  // namespace zumbrel
