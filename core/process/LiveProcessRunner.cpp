/*
 * Runs a child process to its end on the calling thread, or hands it over as a long-lived session.
 * The one-shot path is a single poll loop over the child's pipes, its exit descriptor and a
 * cancellation eventfd, so that no pipe can hold up the others. Until the exit code is known, the
 * time-out or a cancellation may kill the group; after that the loop only drains the outputs, for
 * a bounded time.
 */
#include "core/process/LiveProcessRunner.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <optional>
#include <thread>

#include "core/process/LiveSession.hpp"
#include "core/process/Pipes.hpp"
#include "core/process/ProcessSignals.hpp"
#include "core/process/SpawnedChild.hpp"

namespace zumbrel {

namespace {

using pipes::Steady;

// Without a pidfd or a wake-up descriptor the loop looks at the child this often.
constexpr int fallbackPollMs = 20;

}  // namespace

ProcessResult LiveProcessRunner::run(const ProcessSpec& spec, std::stop_token stop) {
    SpawnedChild child(spec);
    ProcessResult result;

    UniqueFd& input = child.stdinHandle();
    UniqueFd& output = child.stdoutHandle();
    UniqueFd& errors = child.stderrHandle();
    std::string_view pendingInput = spec.stdin ? std::string_view(*spec.stdin) : std::string_view();
    if (pendingInput.empty()) {
        input.reset();
    } else {
        // A child stuck on a full output pipe stops reading its input, so a blocking write of a
        // large input could leave both sides waiting for each other.
        pipes::setNonBlocking(input.get());
    }
    pipes::setNonBlocking(output.get());
    pipes::setNonBlocking(errors.get());

    // A cancellation wakes the loop at once through this descriptor.
    UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    const auto wakeUp = [&wake] {
        const std::uint64_t one = 1;
        if (wake) (void)!::write(wake.get(), &one, sizeof one);
    };
    // The callback runs on the thread that requests the stop, or right here if that has already
    // happened. It is declared after `wake` and so destroyed first, which keeps it from writing to
    // a closed descriptor.
    std::stop_callback<decltype(wakeUp)> reaction(stop, wakeUp);

    const auto deadline = pipes::deadlineAfter(Steady::now(), spec.timeout);
    bool killSent = false;  // the time-out or a cancellation has done its one kill
    std::optional<std::int32_t> code;
    Steady::time_point drainUntil{};

    for (;;) {
        const auto now = Steady::now();
        if (!code) {
            // When both are due in the same pass, the time-out wins over the cancellation. A
            // time-out of zero kills in the first pass.
            if (!killSent && now >= deadline) {
                killSent = true;
                // Not sent when the child has ended on its own meanwhile: its own code stands.
                result.timedOut = child.signalGroup(SIGKILL);
            } else if (!killSent && stop.stop_requested()) {
                killSent = true;
                child.signalGroup(SIGKILL);
            }
        } else if ((!output && !errors) || now >= drainUntil) {
            // The only way out of the loop, reached only with `code` set; the dereference below
            // relies on that.
            break;
        }

        pollfd fds[5];
        nfds_t count = 0;
        const auto watch = [&](int fd, short events) -> int {
            if (fd < 0) return -1;
            fds[count] = pollfd{fd, events, 0};
            return static_cast<int>(count++);
        };
        const int outSlot = watch(output.get(), POLLIN);
        const int errSlot = watch(errors.get(), POLLIN);
        const int inSlot = watch(input.get(), POLLOUT);
        // A pidfd stays readable once its process has ended, so watching it after the reaping
        // would turn the drain into a busy loop.
        const int exitSlot = code ? -1 : watch(child.exitHandle(), POLLIN);
        const int wakeSlot = code ? -1 : watch(wake.get(), POLLIN);

        // After the kill no deadline is left, and -1 waits for the exit itself.
        int timeout = code ? pipes::pollTimeout(now, drainUntil)
                           : (killSent ? -1 : pipes::pollTimeout(now, deadline));
        if (!code && (exitSlot < 0 || wakeSlot < 0))
            timeout = timeout < 0 ? fallbackPollMs : std::min(timeout, fallbackPollMs);

        if (::poll(fds, count, timeout) < 0) {
            if (errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(fallbackPollMs));
            continue;
        }
        const auto ready = [&](int slot, short events) { return slot >= 0 && (fds[slot].revents & events); };
        constexpr short readable = POLLIN | POLLHUP | POLLERR | POLLNVAL;

        if (ready(outSlot, readable) && pipes::readChunk(output.get(), result.stdout) == pipes::ReadOutcome::end)
            output.reset();
        if (ready(errSlot, readable) && pipes::readChunk(errors.get(), result.stderr) == pipes::ReadOutcome::end)
            errors.reset();
        if (ready(inSlot, POLLOUT | POLLHUP | POLLERR | POLLNVAL)) {
            const ssize_t n = ProcessSignals::writeWithoutSignal(input.get(), pendingInput.data(), pendingInput.size());
            if (n > 0) pendingInput.remove_prefix(static_cast<std::size_t>(n));
            // A child that stops reading its input is no failure of the run.
            if (pendingInput.empty() || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                input.reset();
        }
        // Reading puts the counter back to 0; otherwise every further poll would return at once
        // until the child is reaped.
        if (ready(wakeSlot, POLLIN)) {
            std::uint64_t counter;
            (void)!::read(wake.get(), &counter, sizeof counter);
        }
        if (!code && (exitSlot < 0 || ready(exitSlot, POLLIN))) {
            code = child.pollExit();
            if (code) {
                input.reset();
                // With drainAfterExit at 2 s, a child reaped at 5.0 s is read until 7.0 s at the
                // latest, or less if both outputs end sooner.
                drainUntil = pipes::deadlineAfter(Steady::now(), drainAfterExit);
            }
        }
    }

    result.exitCode = *code;
    return result;
}

std::unique_ptr<ProcessSession> LiveProcessRunner::session(const ProcessSpec& spec) {
    auto child = std::make_shared<SpawnedChild>(spec);
    auto session = std::make_unique<LiveSession>(std::move(child), spec.timeout, spec.mergeErrorLines);
    // Input that is present but empty still closes the pipe; with none it stays open for write().
    // The session's thread is already reading the outputs, so a large input cannot block against a
    // full output pipe.
    if (spec.stdin) session->closeInput(*spec.stdin);
    return session;
}

}  // namespace zumbrel
