#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include "core/platform/Files.hpp"
#include "core/process/LineReader.hpp"
#include "core/process/LineStream.hpp"
#include "core/process/Locked.hpp"
#include "core/process/ProcessSession.hpp"
#include "core/process/SpawnedChild.hpp"

namespace zumbrel {

// The real ProcessSession: a child that stays alive while its owner exchanges lines with it.
//
// One thread per session reads both outputs (standard output into lines, standard error into a
// tail of the most recent bytes) and runs the watchdog, which kills the child's group when the
// time-out has passed, so the time-out bounds the session's whole life. Releasing the session kills
// and reaps a child that still runs, stops the reading (taking what is already in the pipes) and
// ends the line stream.
class LiveSession final : public ProcessSession {
public:
    static constexpr std::chrono::milliseconds exitPollInterval{50};     // waitForExit
    static constexpr std::chrono::milliseconds cancelledGrace{500};      // waitForExit when stopped
    static constexpr std::chrono::milliseconds shutdownPollInterval{10};  // shutdown
    static constexpr std::chrono::milliseconds stderrEndWait{500};       // after the child has ended
    static constexpr std::size_t stderrTailSize = 65536;

    // With `mergeErrorLines` the error output's lines join `lines()` as they arrive, and the
    // stream ends once both outputs have ended.
    LiveSession(std::shared_ptr<SpawnedChild> child, Duration timeout, bool mergeErrorLines = false);
    ~LiveSession() override;
    LiveSession(const LiveSession&) = delete;
    LiveSession& operator=(const LiveSession&) = delete;

    std::int32_t pid() const override { return pid_; }
    std::shared_ptr<LineStream> lines() override { return lines_; }
    void write(std::string_view text) override;
    std::string stderrTail() const override;
    std::int32_t waitForExit(std::stop_token stop = {}) override;
    std::int32_t shutdown(Duration grace) override;

    // Writes the bytes to the child's input and closes it; later writes fail with sessionClosed.
    // Errors of the write and the close are ignored.
    void closeInput(std::string_view data);

private:
    void pump(std::chrono::steady_clock::time_point watchdogDeadline);
    void endOutput();
    void endErrors();
    // Every path that has the exit code ends here: the watchdog is called off and the end of
    // standard error is awaited for a short while, so the tail is complete when the code is back.
    std::int32_t finish(std::int32_t code);

    std::shared_ptr<SpawnedChild> child_;
    const std::int32_t pid_;
    std::shared_ptr<LineStream> lines_;
    Locked<LineReader> reader_;
    const bool mergeErrorLines_;
    // Used by the reading thread alone: the error output split into lines when they are merged,
    // and which outputs have ended.
    LineReader errorReader_;
    bool outputEnded_ = false;
    bool errorsEnded_ = false;
    Locked<std::string> stderrBuffer_;

    std::mutex stderrMutex_;
    std::condition_variable stderrChanged_;
    bool stderrClosed_ = false;

    // The input is shared with writes in flight, so closing it never pulls the descriptor from
    // under a write; the descriptor closes when the last of them lets go.
    std::mutex inputMutex_;
    bool closed_ = false;
    std::shared_ptr<UniqueFd> input_;

    std::atomic<bool> shutDown_{false};
    std::atomic<bool> watchdogCancelled_{false};
    std::atomic<bool> stopping_{false};
    UniqueFd wake_;
    std::thread pump_;
};

}  // namespace zumbrel
