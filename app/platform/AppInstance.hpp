#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/platform/Files.hpp"
#include "core/profiles/OperationLock.hpp"

class QSocketNotifier;

namespace zumbrel {

class ZumbrelPaths;

// One app per home folder. The first start on a home holds the home's instance lock for as long
// as it runs and listens on a socket beside it. A later start on the same home, however its path
// is spelt, connects to that socket, which opens the running app's panel, and goes without
// creating or writing anything in the home. A start on another home has a lock of its own.
//
// Both files are in the home's private lock folder (OperationLock: keyed by the home's real path,
// the part that doesn't exist yet as written): app.lock and app.socket. The lock tells whether an
// app runs, not the socket: the kernel lets go of a lock when its process ends, however it ends,
// so a socket file left behind by a killed app is replaced by the next start, which gets the
// lock. Of two starts at one moment the lock lets exactly one through; the other connects.
//
// An app that has begun quitting (its quit held back while a sheet ends its work) opens no panel:
// it tells a start so, and the start waits for it to end and becomes the home's app itself.
class AppInstance {
public:
    enum class Outcome {
        // This process is the home's app.
        first,
        // The home's app has opened its panel for this start.
        handedOver,
        // The home's app holds the lock but hasn't answered within the patience.
        noAnswer,
        // The home's app said it was quitting but hasn't ended within the quitting patience.
        stillQuitting,
        // A signal to quit came while this start waited for the home's app.
        interrupted,
    };

    // How long a later start waits for the home's app, which answers once its event loop runs.
    static constexpr std::chrono::seconds patience{10};
    // How long a later start waits, from the first time it hears so, for a quitting app to end.
    // Its quit may wait for an uninstall under way, which signs each account out (each sign-out
    // may take up to half a minute) and ends the tools still running: two minutes cover that for
    // a few accounts, and an app still there after them is stuck rather than busy.
    static constexpr std::chrono::minutes quittingPatience{2};

    struct Patience {
        std::chrono::milliseconds answer;
        std::chrono::milliseconds quitting;
    };

    // Claims the home for this process, or hands this start over to the app that has it: tries
    // the lock, else the socket, every 50 ms until one of them answers or `patience.answer` has
    // passed (the app that has the lock may be starting, or ending). When the app says it is
    // quitting, `quitting` runs (once) and the tries go on until it has ended, for up to
    // `patience.quitting` from then on. A readable `interruptDescriptor` (-1: none) ends the wait.
    // Throws nothing: when the lock folder can't be used, the start is `first` without a lock and
    // problem() says why.
    static AppInstance claim(const ZumbrelPaths& paths, int interruptDescriptor,
                             const std::function<void()>& quitting = {},
                             Patience patience = {AppInstance::patience, quittingPatience});

    AppInstance(AppInstance&&) noexcept;
    AppInstance& operator=(AppInstance&&) = delete;
    ~AppInstance();

    Outcome outcome() const { return outcome_; }
    // Why a `first` start has no lock or no socket; empty when it has both.
    const std::string& problem() const { return problem_; }
    // Where the home's app listens.
    const std::filesystem::path& socketPath() const { return socket_; }

    // Answers each start that reaches the socket: `openPanel` runs, then the start hears so; while
    // `quitting` holds, the panel stays shut and the start hears that the app is quitting. Needs
    // the application object; the starts wait in the socket's queue until the event loop runs.
    // Nothing for a start that isn't `first` or has no socket.
    void serve(std::function<void()> openPanel, std::function<bool()> quitting = {});
    // Stops answering and removes the socket; the lock is held until this object goes.
    void stopServing();

private:
    AppInstance() = default;

    Outcome outcome_ = Outcome::first;
    std::string problem_;
    std::optional<OperationLock> lock_;
    UniqueFd listener_;
    std::filesystem::path socket_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace zumbrel
