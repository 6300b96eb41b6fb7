#include "core/process/AttachedProgram.hpp"

#include <pthread.h>

#include <array>
#include <csignal>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "core/process/LiveProcessInspector.hpp"
#include "core/process/ProcessEnder.hpp"
#include "core/process/ProgramStart.hpp"

namespace zumbrel {

namespace {

// While one exists, this process ignores SIGINT and SIGQUIT, as system(3) does while its command
// runs: a Ctrl-C at the terminal reaches the whole foreground group, and must end the program but
// not the caller that is about to record the result. A signal that the caller takes itself (with
// a handler, as SignalStop does) stays the caller's: it learns of the Ctrl-C and decides what it
// means. Dispositions are process-wide, so overlapping runs share one saved state: the first
// sets it, the last restores it. An ignored signal that arrives meanwhile is discarded, not
// delivered later: the creating thread also stops holding it back for as long (someone may), since
// the kernel keeps a held-back signal even while it is ignored.
class InterruptsIgnored {
public:
    InterruptsIgnored() {
        sigset_t ignoredHere;
        sigemptyset(&ignoredHere);
        {
            std::lock_guard lock(mutex_);
            if (depth_++ == 0) {
                struct sigaction ignore {};
                ignore.sa_handler = SIG_IGN;
                sigemptyset(&ignore.sa_mask);
                for (std::size_t i = 0; i < numbers_.size(); ++i) {
                    struct sigaction now {};
                    ignored_[i] = ::sigaction(numbers_[i], nullptr, &now) == 0 && !takenByHandler(now) &&
                                  ::sigaction(numbers_[i], &ignore, &saved_[i]) == 0;
                }
            }
            for (std::size_t i = 0; i < numbers_.size(); ++i)
                if (ignored_[i]) sigaddset(&ignoredHere, numbers_[i]);
        }
        ::pthread_sigmask(SIG_UNBLOCK, &ignoredHere, &savedMask_);
        unblocked_ = ignoredHere;
    }
    ~InterruptsIgnored() {
        {
            std::lock_guard lock(mutex_);
            if (--depth_ == 0) {
                for (std::size_t i = 0; i < numbers_.size(); ++i)
                    if (std::exchange(ignored_[i], false)) ::sigaction(numbers_[i], &saved_[i], nullptr);
            }
        }
        sigset_t heldBefore;
        sigemptyset(&heldBefore);
        for (const int number : numbers_)
            if (sigismember(&unblocked_, number) && sigismember(&savedMask_, number)) sigaddset(&heldBefore, number);
        ::pthread_sigmask(SIG_BLOCK, &heldBefore, nullptr);
    }
    InterruptsIgnored(const InterruptsIgnored&) = delete;
    InterruptsIgnored& operator=(const InterruptsIgnored&) = delete;

private:
    static bool takenByHandler(const struct sigaction& action) {
        if (action.sa_flags & SA_SIGINFO) return action.sa_sigaction != nullptr;
        return action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN;
    }

    static constexpr std::array<int, 2> numbers_{SIGINT, SIGQUIT};
    static inline std::mutex mutex_;
    static inline int depth_ = 0;
    static inline std::array<bool, 2> ignored_{};
    static inline std::array<struct sigaction, 2> saved_{};
    sigset_t savedMask_{};
    sigset_t unblocked_{};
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
