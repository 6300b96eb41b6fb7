/*
 * Keeps a child running while its owner exchanges lines with it. A thread started by the
 * constructor polls both outputs, feeds the line stream and the error tail, and enforces the
 * time-out; the owner's calls write input, poll for the exit and send signals. The two sides meet
 * in atomics, in values behind locks and in the stderrClosed_ condition, which lets an exit code
 * wait for the complete tail. The destructor reaps the child first and stops the thread
 * afterwards.
 */
#include "core/process/LiveSession.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <system_error>
#include <utility>
#include <vector>

#include "core/platform/Unicode.hpp"
#include "core/process/Pipes.hpp"
#include "core/process/ProcessError.hpp"

namespace zumbrel {

namespace {

using pipes::Steady;

// Without a wake-up descriptor the reading thread looks for a stop this often.
constexpr int fallbackPollMs = 50;
// When the session is released, what is already in the pipes is still taken for at most this long.
constexpr auto finalDrain = std::chrono::milliseconds(100);

}  // namespace

// The input moves out of the child and stays blocking, as writeAll needs; only the outputs, read
// by one thread in turn, become non-blocking. The thread starts last, when every member it uses
// has been built.
LiveSession::LiveSession(std::shared_ptr<SpawnedChild> child, Duration timeout, bool mergeErrorLines)
    : child_(std::move(child)),
      pid_(child_->pid()),
      lines_(std::make_shared<LineStream>()),
      mergeErrorLines_(mergeErrorLines),
      input_(std::make_shared<UniqueFd>(std::move(child_->stdinHandle()))),
      wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    pipes::setNonBlocking(child_->stdoutHandle().get());
    pipes::setNonBlocking(child_->stderrHandle().get());
    pump_ = std::thread([this, deadline = pipes::deadlineAfter(Steady::now(), timeout)] { pump(deadline); });
}

// The child is reaped before the thread is told to stop, so its last output is already in the
// pipes when the final drain begins. `stopping_` is set before the eventfd is written, so the
// woken thread is sure to see it.
LiveSession::~LiveSession() {
    watchdogCancelled_ = true;
    if (!child_->pollExit()) {
        child_->signalGroup(SIGKILL);
        child_->waitForExit();
    }
    stopping_ = true;
    if (wake_) {
        const std::uint64_t one = 1;
        (void)!::write(wake_.get(), &one, sizeof one);
    }
    pump_.join();
}

void LiveSession::pump(Steady::time_point watchdogDeadline) {
    UniqueFd& output = child_->stdoutHandle();
    UniqueFd& errors = child_->stderrHandle();
    bool watchdogArmed = true;

    const auto take = [&](UniqueFd& fd, bool isOutput) {
        std::string chunk;
        const auto outcome = pipes::readChunk(fd.get(), chunk);
        if (!chunk.empty()) {
            if (isOutput) {
                auto complete = reader_.withLock([&](LineReader& r) { return r.append(chunk); });
                for (auto& line : complete) lines_->yield(std::move(line));
            } else {
                if (mergeErrorLines_)
                    for (auto& line : errorReader_.append(chunk)) lines_->yield(std::move(line));
                stderrBuffer_.withLock([&](std::string& tail) {
                    tail.append(chunk);
                    // Drops the oldest bytes: 65000 held and 1000 new make 66000, so the first 464
                    // go.
                    if (tail.size() > stderrTailSize) tail.erase(0, tail.size() - stderrTailSize);
                });
            }
        }
        if (outcome == pipes::ReadOutcome::end) {
            fd.reset();
            isOutput ? endOutput() : endErrors();
        }
        return outcome;
    };

    // A child may close both outputs and run on, so an armed watchdog keeps the thread alive after
    // the last pipe has ended.
    while (!stopping_ && (output || errors || watchdogArmed)) {
        pollfd fds[3];
        nfds_t count = 0;
        const auto watch = [&](int fd) -> int {
            if (fd < 0) return -1;
            fds[count] = pollfd{fd, POLLIN, 0};
            return static_cast<int>(count++);
        };
        const int outSlot = watch(output.get());
        const int errSlot = watch(errors.get());
        watch(wake_.get());
        int timeout = watchdogArmed ? pipes::pollTimeout(Steady::now(), watchdogDeadline) : -1;
        if (!wake_) timeout = timeout < 0 ? fallbackPollMs : std::min(timeout, fallbackPollMs);

        // An interrupted poll carries on below with no events set, so only the watchdog is looked
        // at in that pass.
        if (::poll(fds, count, timeout) < 0 && errno != EINTR) {
            std::this_thread::sleep_for(std::chrono::milliseconds(fallbackPollMs));
            continue;
        }
        constexpr short readable = POLLIN | POLLHUP | POLLERR | POLLNVAL;
        if (outSlot >= 0 && (fds[outSlot].revents & readable)) take(output, true);
        if (errSlot >= 0 && (fds[errSlot].revents & readable)) take(errors, false);

        // Calling the watchdog off does not wake this thread. The flag is seen when poll next
        // returns, at the deadline at the latest, and must therefore be tested before the kill.
        if (watchdogCancelled_) watchdogArmed = false;
        if (watchdogArmed && Steady::now() >= watchdogDeadline) {
            watchdogArmed = false;
            // Refused when the child has already ended or been reaped.
            child_->signalGroup(SIGKILL);
        }
    }

    // Released: take what the pipes already hold (a descendant outside the group may keep them
    // open, so there may be no end to wait for), then end the streams.
    const auto until = Steady::now() + finalDrain;
    for (UniqueFd* fd : {&output, &errors}) {
        const bool isOutput = fd == &output;
        // The first read without data ends the drain of this pipe; the time limit is for a
        // descendant that keeps writing.
        while (*fd && Steady::now() < until && take(*fd, isOutput) == pipes::ReadOutcome::data) {
        }
        if (*fd) {
            fd->reset();
            isOutput ? endOutput() : endErrors();
        }
    }
}

void LiveSession::endOutput() {
    // The unfinished last line has to go in before the stream is finished, because LineStream
    // drops whatever comes later.
    if (auto rest = reader_.withLock([](LineReader& r) { return r.finish(); })) lines_->yield(std::move(*rest));
    outputEnded_ = true;
    // With merged lines, whichever output ends second finishes the stream.
    if (!mergeErrorLines_ || errorsEnded_) lines_->finish();
}

void LiveSession::endErrors() {
    errorsEnded_ = true;
    if (mergeErrorLines_) {
        if (auto rest = errorReader_.finish()) lines_->yield(std::move(*rest));
        if (outputEnded_) lines_->finish();
    }
    {
        std::lock_guard lock(stderrMutex_);
        // Set under the mutex that finish() holds while testing it, so the notification cannot
        // slip in between its test and its wait.
        stderrClosed_ = true;
    }
    stderrChanged_.notify_all();
}

void LiveSession::write(std::string_view text) {
    std::shared_ptr<UniqueFd> input;
    {
        std::lock_guard lock(inputMutex_);
        if (closed_ || !input_) throw ProcessError::sessionClosed();
        // The copy keeps the descriptor open during a write outside the lock, so a write blocked
        // on a full pipe does not hold up shutdown() or closeInput().
        input = input_;
    }
    if (const int error = pipes::writeAll(input->get(), text))
        throw std::system_error(error, std::generic_category(), "Could not write to process " + std::to_string(pid_));
}

void LiveSession::closeInput(std::string_view data) {
    std::shared_ptr<UniqueFd> input;
    {
        std::lock_guard lock(inputMutex_);
        closed_ = true;
        // The descriptor closes when this local goes, or later if a write still shares it. A
        // second call finds it null and writes nothing.
        input = std::move(input_);
    }
    if (input && !data.empty()) (void)pipes::writeAll(input->get(), data);
}

std::string LiveSession::stderrTail() const {
    // The tail is cut at a byte count and may begin inside a multi-byte character.
    return unicode::sanitize(stderrBuffer_.get());
}

std::int32_t LiveSession::finish(std::int32_t code) {
    watchdogCancelled_ = true;
    std::unique_lock lock(stderrMutex_);
    // A descendant may hold standard error open after the child has gone, so the wait gives up
    // after stderrEndWait and the code is returned anyway.
    stderrChanged_.wait_for(lock, stderrEndWait, [this] { return stderrClosed_; });
    return code;
}

std::int32_t LiveSession::waitForExit(std::stop_token stop) {
    for (;;) {
        if (const auto code = child_->pollExit()) return finish(*code);
        std::this_thread::sleep_for(exitPollInterval);
        if (stop.stop_requested()) return shutdown(cancelledGrace);
    }
}

std::int32_t LiveSession::shutdown(Duration grace) {
    // Only the first call closes the input and sends SIGTERM. A later one still waits out its own
    // grace and then kills; with a grace of zero SIGKILL follows at once.
    if (!shutDown_.exchange(true)) {
        {
            std::lock_guard lock(inputMutex_);
            closed_ = true;
            input_.reset();
        }
        child_->signalGroup(SIGTERM);
    }
    const auto deadline = pipes::deadlineAfter(Steady::now(), grace);
    while (Steady::now() < deadline) {
        if (const auto code = child_->pollExit()) return finish(*code);
        std::this_thread::sleep_for(shutdownPollInterval);
    }
    child_->signalGroup(SIGKILL);
    return finish(child_->waitForExit());
}

}  // namespace zumbrel
