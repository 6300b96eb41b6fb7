#include "process/AttachedProgram.hpp"

#include <pthread.h>

#include <csignal>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "process/LiveProcessInspector.hpp"
#include "process/ProcessEnder.hpp"
#include "process/ProgramStart.hpp"

namespace zumbrel {

namespace {

// While one exists, this process ignores SIGINT and SIGQUIT, as system(3) does while its command
// runs: a Ctrl-C at the terminal reaches the whole foreground group, and must end the program but
// not the caller that is about to record the result. Dispositions are process-wide, so
// overlapping runs share one saved state: the first sets it, the last restores it. A signal that
// arrives meanwhile is discarded, not delivered later: the creating thread also stops holding the
// two back for as long (someone may, see SignalStop), since the kernel keeps a held-back signal
// even while it is ignored.
class InterruptsIgnored {
public:
    InterruptsIgnored() {
        {
            std::lock_guard lock(mutex_);
            if (depth_++ == 0) {
                struct sigaction ignore {};
                ignore.sa_handler = SIG_IGN;
                sigemptyset(&ignore.sa_mask);
                ::sigaction(SIGINT, &ignore, &savedInterrupt_);
                ::sigaction(SIGQUIT, &ignore, &savedQuit_);
            }
        }
        sigset_t both;
        sigemptyset(&both);
        sigaddset(&both, SIGINT);
        sigaddset(&both, SIGQUIT);
        ::pthread_sigmask(SIG_UNBLOCK, &both, &savedMask_);
    }
    ~InterruptsIgnored() {
        {
            std::lock_guard lock(mutex_);
            if (--depth_ == 0) {
                ::sigaction(SIGINT, &savedInterrupt_, nullptr);
                ::sigaction(SIGQUIT, &savedQuit_, nullptr);
            }
        }
        sigset_t heldBefore;
        sigemptyset(&heldBefore);
        for (const int number : {SIGINT, SIGQUIT})
            if (sigismember(&savedMask_, number)) sigaddset(&heldBefore, number);
        ::pthread_sigmask(SIG_BLOCK, &heldBefore, nullptr);
    }
    InterruptsIgnored(const InterruptsIgnored&) = delete;
    InterruptsIgnored& operator=(const InterruptsIgnored&) = delete;

private:
    static inline std::mutex mutex_;
    static inline int depth_ = 0;
    static inline struct sigaction savedInterrupt_ {};
    static inline struct sigaction savedQuit_ {};
    sigset_t savedMask_{};
};

}  // namespace

std::int32_t AttachedProgram::run(const ProcessSpec& spec, std::stop_token stop, Duration grace) {
    try {
        const ProgramLists lists(spec);
        SpawnFileActions actions;
        const InterruptsIgnored ignored;
        pid_t pid = -1;
        // No new session or process group: the program stays in the terminal's foreground group.
        if (spawnProgram(pid, spec, lists, actions, 0) != 0) return cannotRun;

        const LiveProcessInspector inspector;
        // Taken while the child is ours and unreaped, so it names the child whatever happens later.
        const std::optional<ProcessFingerprint> child = inspector.fingerprint(pid);
        const auto end = [&inspector, &child, grace] {
            if (child) ProcessEnder::end({*child}, inspector, grace);
        };
        std::optional<std::int32_t> code;
        {
            // The grace is waited out on a thread of its own, so that whoever asks for the stop
            // is not held up by it.
            std::jthread ender;
            const std::stop_callback onStop(stop, [&] {
                try {
                    ender = std::jthread(end);
                } catch (const std::system_error&) {
                    end();  // no thread to be had: the asker waits after all
                }
            });
            code = waitForChild(pid);
        }
        return code.value_or(cannotRun);
    } catch (const std::exception&) {
        // Memory or a lock could not be had, before the start or, rarely, while the end was being
        // prepared; either way there is no status to give.
        return cannotRun;
    }
}

}  // namespace zumbrel
