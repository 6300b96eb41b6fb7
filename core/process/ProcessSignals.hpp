#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <array>
#include <csignal>
#include <cstddef>

namespace zumbrel {

// The signal state every child starts with, whatever the spawning thread has: an empty signal mask
// and the default disposition for every catchable signal (a SIGPIPE we ignore, for instance, must
// not be ignored in the child). One-shot runs and sessions add POSIX_SPAWN_SETSID so the child leads
// a session and process group of its own; a program that must stay in our session and terminal
// (a login running attached) passes no further flags.
class ProcessSignals {
public:
    // Signals 1 to 31 without SIGKILL and SIGSTOP, which cannot be caught; ascending.
    static const std::array<int, 29> catchable;

    // Sets the empty mask and the default dispositions on `attributes`, and sets the spawn flags to
    // `flags` plus POSIX_SPAWN_SETSIGDEF and POSIX_SPAWN_SETSIGMASK. Returns 0 or an error number.
    static int apply(posix_spawnattr_t& attributes, short flags);

    // Spawn attributes prepared by apply(), destroyed when they go away.
    //   ProcessSignals::Attributes own(POSIX_SPAWN_SETSID);  // a session of its own
    //   ProcessSignals::Attributes attached(0);                // stays in ours, with our terminal
    class Attributes {
    public:
        // Throws std::system_error when the attributes cannot be prepared.
        explicit Attributes(short flags);
        ~Attributes();
        Attributes(const Attributes&) = delete;
        Attributes& operator=(const Attributes&) = delete;

        const posix_spawnattr_t* get() const noexcept { return &attributes_; }

    private:
        posix_spawnattr_t attributes_;
    };

    // Makes a write to a pipe whose reader has gone fail with EPIPE instead of ending this process.
    // Our executables' main functions call it first; it may be called any number of times.
    static void ignoreBrokenPipe();

    // write(2) that never raises SIGPIPE, whatever the process's disposition: the signal is held
    // back on this thread for the call and a SIGPIPE the call raised is taken away again, so the
    // caller sees -1 with errno EPIPE. Other results as write(2).
    static ssize_t writeWithoutSignal(int fd, const void* data, std::size_t size);
};

}  // namespace zumbrel
