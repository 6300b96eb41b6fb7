#pragma once

#include <array>
#include <atomic>
#include <csignal>
#include <mutex>
#include <stop_token>
#include <thread>

#include "core/platform/Files.hpp"

namespace zumbrel {

// While one exists, SIGINT, SIGQUIT, SIGTERM and SIGHUP no longer end this process: the first of
// them requests a stop on token(), so that the work under way can end the programs it started and
// put its records straight before the process goes. A Ctrl-C or Ctrl-\, a `kill` and a closed
// terminal thus all take the same way as a cancellation (and a Ctrl-\ leaves no core dump).
//
//   const SignalStop interrupts;
//   work(interrupts.token());
//   if (interrupts.caught()) return interrupts.exitStatus();
//
// The signals are held back on the thread that makes the object (and on the threads it starts
// meanwhile), so no call of theirs is cut short by one; a thread of the object's own takes them
// from the kernel through a signalfd and requests the stop. Should a thread that was running
// before take one all the same, the handler only writes its number into a pipe, which is all a
// handler may safely do, and the same thread reads it there. A signal that arrives while someone
// has set it to be ignored is dropped, as it would have been. Dispositions and the signal mask
// belong to the process and the thread: one object at a time, made and destroyed on the same
// thread. The dispositions and the mask it found are put back when it goes; a signal that arrives
// after that is handled by them again.
class SignalStop {
public:
    static constexpr std::array<int, 4> signals{SIGINT, SIGQUIT, SIGTERM, SIGHUP};

    // Throws std::system_error when the signals cannot be taken over (nothing is changed then).
    SignalStop();
    ~SignalStop();
    SignalStop(const SignalStop&) = delete;
    SignalStop& operator=(const SignalStop&) = delete;

    std::stop_token token() const noexcept { return source_.get_token(); }
    // The first of the signals that arrived, 0 while none has. Set before the stop is requested.
    int caught() const noexcept { return caught_.load(); }
    // 128 plus caught(): the status a shell gives a command that the signal ended.
    int exitStatus() const noexcept { return 128 + caught(); }

    // Takes at once a signal that has come but that the watching thread has not taken yet, for a
    // caller who learns another way that one may have come: a program on our terminal that ended
    // with the user's Ctrl-C, which reached this process in the same moment. Called on the thread
    // that made the object.
    void settle();

private:
    void watch(int pipeFd);
    // Takes what waits in the signalfd and the pipe; true when the pipe said to finish.
    bool take(int pipeFd);
    void note(int number);

    std::stop_source source_;
    std::atomic<int> caught_{0};
    std::array<struct sigaction, signals.size()> previous_{};
    sigset_t previousMask_{};
    UniqueFd signalFd_;
    // Held while signals are taken, so that settle() sees each one either waiting or noted.
    std::mutex taking_;
    std::thread watcher_;
};

}  // namespace zumbrel
