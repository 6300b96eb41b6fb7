#include "app/platform/QuitSignals.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <utility>

namespace zumbrel {

namespace {

// The pipe's ends; set once, before any handler is installed.
std::atomic<int> readEnd{-1};
std::atomic<int> writeEnd{-1};

static_assert(std::atomic<int>::is_always_lock_free, "the handler reads the pipe's end without a lock");

// Async-signal-safe: one write, errno as it was. A full pipe already says that a signal came.
void caught(int signal) {
    const int saved = errno;
    const auto number = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(writeEnd.load(std::memory_order_relaxed), &number, 1);
    errno = saved;
}

void install(int signal) {
    struct sigaction action {};
    action.sa_handler = caught;
    sigemptyset(&action.sa_mask);
    // A call the signal lands in is restarted, as if nothing had come; the event loop hears of it.
    action.sa_flags = SA_RESTART;
    ::sigaction(signal, &action, nullptr);
}

bool startedIgnored(int signal) {
    struct sigaction current {};
    return ::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

}  // namespace

bool QuitSignals::catchSignals() noexcept {
    if (readEnd.load() >= 0) return true;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    writeEnd.store(ends[1]);
    readEnd.store(ends[0]);
    install(SIGTERM);
    install(SIGINT);
    if (!startedIgnored(SIGHUP)) install(SIGHUP);
    return true;
}

int QuitSignals::caughtDescriptor() {
    return readEnd.load();
}

QuitSignals::QuitSignals(std::function<void()> quit, QObject* parent) : QObject(parent), quit_(std::move(quit)) {
    if (readEnd.load() < 0) return;
    notifier_ = std::make_unique<QSocketNotifier>(readEnd.load(), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &QuitSignals::taken);
}

void QuitSignals::taken() {
    // Every signal caught so far is one request: a quit already on its way drops the others.
    unsigned char numbers[64];
    while (::read(readEnd.load(), numbers, sizeof numbers) > 0) {
    }
    if (quit_) quit_();
}

}  // namespace zumbrel
