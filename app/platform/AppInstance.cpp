#include "app/platform/AppInstance.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QtCore/QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <string_view>
#include <utility>
#include <vector>

#include "core/store/ZumbrelPaths.hpp"

namespace zumbrel {

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

namespace {

// What the home's app says to a start once it has opened its panel, and instead when it has begun
// quitting.
constexpr std::string_view openedReply = "opened\n";
constexpr std::string_view quittingReply = "quitting\n";
constexpr auto retryInterval = std::chrono::milliseconds(50);

// The socket's address; false when the path doesn't fit in one.
bool addressOf(const fs::path& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    const std::string& text = path.native();
    if (text.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return true;
}

UniqueFd streamSocket() {
    return UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
}

enum class Woken { ready, interrupted, timedOut };

// Waits until `fd` has something to read, `interrupt` is readable or `until` has come; -1 for
// either descriptor waits without it.
Woken waitFor(int fd, int interrupt, Steady::time_point until) {
    pollfd watched[2] = {{fd, POLLIN, 0}, {interrupt, POLLIN, 0}};
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Steady::now()).count();
        const int ready = ::poll(watched, 2, static_cast<int>(std::clamp<decltype(left)>(left, 0, 60'000)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return Woken::timedOut;
        if (watched[1].revents != 0) return Woken::interrupted;
        if (watched[0].revents != 0) return Woken::ready;
        if (Steady::now() >= until) return Woken::timedOut;
    }
}

enum class Asked { answered, quitting, notThere, interrupted, timedOut };

// One try at the home's app through its socket: it answers once it has opened its panel, or that
// it is quitting. Not there when nothing listens (a socket file left behind) or it hung up without
// answering (it is ending).
Asked ask(const fs::path& socket, int interrupt, Steady::time_point until) {
    sockaddr_un address;
    if (!addressOf(socket, address)) return Asked::notThere;
    const UniqueFd fd = streamSocket();
    if (!fd || ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return Asked::notThere;
    std::string answer;
    while (answer.find('\n') == std::string::npos && answer.size() < quittingReply.size()) {
        switch (waitFor(fd.get(), interrupt, until)) {
            case Woken::interrupted:
                return Asked::interrupted;
            case Woken::timedOut:
                return Asked::timedOut;
            case Woken::ready:
                break;
        }
        char buffer[16];
        const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
        if (count > 0) {
            answer.append(buffer, static_cast<std::size_t>(count));
        } else if (count == 0 || (errno != EAGAIN && errno != EINTR)) {
            return Asked::notThere;
        }
    }
    if (answer.starts_with(openedReply)) return Asked::answered;
    return answer.starts_with(quittingReply) ? Asked::quitting : Asked::notThere;
}

// Takes every start waiting on `listener`, opens the panel once for all of them and tells each;
// an app that is quitting opens nothing and tells each so.
void answerWaiting(int listener, const std::function<void()>& openPanel, const std::function<bool()>& quitting) {
    std::vector<UniqueFd> waiting;
    for (;;) {
        const int start = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (start >= 0) {
            waiting.emplace_back(start);
        } else if (errno != EINTR && errno != ECONNABORTED) {
            break;
        }
    }
    if (waiting.empty()) return;
    const bool ending = quitting && quitting();
    if (!ending && openPanel) openPanel();
    const std::string_view reply = ending ? quittingReply : openedReply;
    for (const UniqueFd& start : waiting)
        [[maybe_unused]] const ssize_t sent =
            ::send(start.get(), reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

}  // namespace

AppInstance AppInstance::claim(const ZumbrelPaths& paths, int interruptDescriptor,
                               const std::function<void()>& quitting, Patience patience) {
    AppInstance instance;
    const auto unguarded = [&instance](const std::string& why) {
        instance.lock_.reset();
        instance.problem_ =
            "can't tell whether Zumbrel is already running on this home folder (" + why + "); starting anyway";
        return std::move(instance);
    };
    fs::path lockFile;
    try {
        lockFile = OperationLock::file("app", paths);
    } catch (const std::exception& error) {
        return unguarded(error.what());
    }
    instance.socket_ = fs::path(lockFile).replace_extension(".socket");

    auto until = Steady::now() + patience.answer;
    // Whether the app has said it is quitting: the start then waits for it to end, for longer.
    bool ending = false;
    const auto gaveUp = [&instance, &ending] {
        instance.outcome_ = ending ? Outcome::stillQuitting : Outcome::noAnswer;
        return std::move(instance);
    };
    for (;;) {
        try {
            instance.lock_ = OperationLock::acquire(lockFile, true, Duration::zero());
        } catch (const std::exception& error) {
            return unguarded(error.what());
        }
        if (instance.lock_) break;
        switch (ask(instance.socket_, interruptDescriptor, until)) {
            case Asked::answered:
                instance.outcome_ = Outcome::handedOver;
                return instance;
            case Asked::interrupted:
                instance.outcome_ = Outcome::interrupted;
                return instance;
            case Asked::timedOut:
                return gaveUp();
            case Asked::quitting:
                if (!ending) {
                    ending = true;
                    until = std::max(until, Steady::now() + patience.quitting);
                    if (quitting) quitting();
                }
                break;
            case Asked::notThere:
                break;
        }
        // The app that has the lock may not listen yet, or may be ending: a moment, then both again.
        if (waitFor(-1, interruptDescriptor, std::min(until, Steady::now() + retryInterval)) == Woken::interrupted) {
            instance.outcome_ = Outcome::interrupted;
            return instance;
        }
        if (Steady::now() >= until) return gaveUp();
    }

    // The home is this process's. Whatever is at the socket's path was left by an app that ended
    // without removing it.
    const auto noSocket = [&instance](const std::string& why) {
        instance.problem_ = "a second start on this home folder can't reach this app (" + why + ")";
        return std::move(instance);
    };
    sockaddr_un address;
    if (!addressOf(instance.socket_, address))
        return noSocket(instance.socket_.string() + ": too long a path for a socket");
    if (::unlink(instance.socket_.c_str()) != 0 && errno != ENOENT)
        return noSocket(instance.socket_.string() + ": " + files::errnoText(errno));
    UniqueFd listener = streamSocket();
    if (!listener || ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener.get(), 16) != 0) {
        const int error = errno;
        ::unlink(instance.socket_.c_str());
        return noSocket(instance.socket_.string() + ": " + files::errnoText(error));
    }
    instance.listener_ = std::move(listener);
    return instance;
}

AppInstance::AppInstance(AppInstance&&) noexcept = default;

AppInstance::~AppInstance() {
    stopServing();
}

void AppInstance::serve(std::function<void()> openPanel, std::function<bool()> quitting) {
    if (!listener_ || notifier_) return;
    notifier_ = std::make_unique<QSocketNotifier>(listener_.get(), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                     [listener = listener_.get(), openPanel = std::move(openPanel), quitting = std::move(quitting)] {
                         answerWaiting(listener, openPanel, quitting);
                     });
}

void AppInstance::stopServing() {
    notifier_.reset();
    if (!listener_) return;
    // The file goes first: a start from now on finds no socket and tries the lock again.
    ::unlink(socket_.c_str());
    listener_.reset();
}

}  // namespace zumbrel
