/*
 * Helpers for deadlines, pipe reads and writes, and pidfd calls. The poll loops turn a time-out
 * into a deadline once and compute the remaining wait from it before each poll.
 */
#include "core/process/Pipes.hpp"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "core/process/ProcessSignals.hpp"

namespace zumbrel::pipes {

Steady::time_point deadlineAfter(Steady::time_point now, Duration span) {
    if (span <= Duration::zero()) return now;
    // Comparing with the room left avoids overflow in the addition.
    const auto room = std::chrono::duration_cast<Duration>(Steady::time_point::max() - now);
    if (span >= room) return Steady::time_point::max();
    return now + span;
}

int pollTimeout(Steady::time_point now, Steady::time_point deadline) {
    if (deadline == Steady::time_point::max()) return -1;
    if (deadline <= now) return 0;
    // Rounding down would turn the last 0.3 ms into 0 and make the caller spin until the deadline;
    // rounded up it waits 1 ms.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

void setNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

ReadOutcome readChunk(int fd, std::string& into) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, static_cast<std::size_t>(n));
            return ReadOutcome::data;
        }
        if (n == 0) return ReadOutcome::end;
        if (errno == EINTR) continue;
        // Only an empty pipe is worth another poll; after other errors the callers close the
        // descriptor.
        return errno == EAGAIN || errno == EWOULDBLOCK ? ReadOutcome::wouldBlock : ReadOutcome::end;
    }
}

int writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ProcessSignals::writeWithoutSignal(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // A pipe may take only part of the bytes, so the loop goes on with the rest.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

int openPidfd(int pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0U));
}

int sendSignal(int pidfd, int signalNumber) {
    // Without a siginfo the signal arrives as one from kill(2) would.
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signalNumber, nullptr, 0U));
}

}  // namespace zumbrel::pipes
