#include "core/profiles/LoginFlow.hpp"

#include <unistd.h>

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "core/process/AttachedProgram.hpp"
#include "core/process/LiveProcessRunner.hpp"
#include "core/profiles/OperationLock.hpp"
#include "core/providers/ToolCommand.hpp"
#include "core/store/ConfigStore.hpp"
#include "core/store/IdentityLedger.hpp"
#include "core/store/WeekCounters.hpp"
#include "core/support/Redaction.hpp"
#include "core/support/TerminalText.hpp"
#include "core/usage/PollService.hpp"

namespace zumbrel {

namespace {

std::string exitedText(std::int32_t status) {
    return "Login exited with status " + std::to_string(status) + ".";
}

// The first line of the text (split at line feeds) with at least one character, without the
// carriage return of a CRLF line end.
std::optional<std::string> firstNonEmptyLine(const std::string& text) {
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) return line;
        start = end + 1;
    }
    return std::nullopt;
}

// Outside text in one of our sentences: credentials taken out, control characters made harmless.
std::string shownText(std::string_view text) {
    return TerminalText::clean(Redaction::clean(text));
}

}  // namespace

LoginFlow::LoginFlow(AdapterContext context, ProfileManager manager, RunAttached runAttached)
    : context(std::move(context)), manager(std::move(manager)), runAttached(std::move(runAttached)) {}

std::vector<std::string> LoginFlow::loginArguments(Provider provider) {
    switch (provider) {
        case Provider::claude:
            return {"auth", "login"};
        case Provider::codex:
            return {"login"};
        case Provider::antigravity:
            return {"-p", "/usage"};
    }
    return {};
}

std::optional<std::vector<std::string>> LoginFlow::logoutArguments(Provider provider) {
    switch (provider) {
        case Provider::claude:
            return std::vector<std::string>{"auth", "logout"};
        case Provider::codex:
            return std::vector<std::string>{"logout"};
        case Provider::antigravity:
            return std::nullopt;
    }
    return std::nullopt;
}

std::int32_t LoginFlow::attachedProcess(const ProcessSpec& spec, std::stop_token stop) {
    return AttachedProgram::run(spec, stop, cancelGrace);
}

LoginFlow::Outcome LoginFlow::login(const Profile& profile, const Mode& mode, bool holding,
                                    std::stop_token stop) const {
    // Released when this returns, whatever the outcome; the account lock goes before the
    // uninstall lock.
    std::vector<OperationLock> held;
    if (!holding) {
        try {
            held.push_back(OperationLock::notUninstalling(manager.paths));
            held.push_back(OperationLock::account(profile.id, manager.paths, accountLockPatience));
        } catch (const std::exception& error) {
            return Outcome::failed(error.what());
        }
    }

    const WeekCounters counters(manager.paths);
    counters.add(WeekCounters::Key::loginStarted(profile.provider), 1);
    Outcome outcome = attempt(profile, mode, stop);
    if (std::holds_alternative<Outcome::Failed>(outcome.value) ||
        std::holds_alternative<Outcome::VerificationFailed>(outcome.value))
        counters.add(WeekCounters::Key::loginFailed(profile.provider), 1);

    while (!held.empty()) held.pop_back();
    return outcome;
}

LoginFlow::Outcome LoginFlow::attempt(const Profile& profile, const Mode& mode, std::stop_token stop) const {
    const auto* inProcess = std::get_if<Mode::InProcess>(&mode.value);
    if (inProcess && profile.provider == Provider::antigravity)
        return Outcome::failed(std::string(antigravityNeedsTerminal));

    const auto loginSpec = [&](const ToolCommand& command) {
        ProcessSpec spec = command.spec(loginArguments(profile.provider), context);
        spec.timeout = loginTimeout;
        spec.stdin = std::nullopt;
        return spec;
    };

    Outcome outcome = Outcome::cancelled();
    if (inProcess) {
        std::unique_ptr<ProcessSession> session;
        try {
            session = ToolCommand::startWithRetry(profile, context, {}, [&](const ToolCommand& command) {
                ProcessSpec spec = loginSpec(command);
                // Closed at once: the tool cannot wait for the keyboard and must sign in another
                // way (a browser). Some tools print their sign-in address on the error output only.
                spec.stdin = std::string();
                spec.mergeErrorLines = true;
                return context.runner->session(spec);
            });
        } catch (const std::exception& error) {
            return Outcome::failed(error.what());
        }
        outcome = runInProcess(profile, *session, inProcess->onOutput, stop);
    } else {
        ToolCommand command;
        try {
            command = ToolCommand::prepare(profile, context);
        } catch (const std::exception& error) {
            return Outcome::failed(error.what());
        }
        outcome = runInTerminal(profile, loginSpec(command), stop);
    }
    if (!std::holds_alternative<Outcome::LoggedIn>(outcome.value)) return outcome;

    Outcome verified = verify(profile, stop);
    // A check cut short says nothing about the login: the caller stopped it.
    if (stop.stop_requested()) return Outcome::cancelled();
    if (const auto* failed = std::get_if<Outcome::Failed>(&verified.value))
        return Outcome::verificationFailed(failed->message);
    return verified;
}

LoginFlow::Outcome LoginFlow::runInProcess(const Profile& profile, ProcessSession& session,
                                           const std::function<void(const std::string&)>& onOutput,
                                           std::stop_token stop) const {
    recordLogin(profile.id, session.pid());

    const auto lines = session.lines();
    std::int32_t status = 0;
    {
        // Ends the line loop a while after the tool has exited even when something the tool left
        // behind, outside its process group, keeps the output open (a browser it started, say).
        std::stop_source drained;
        std::jthread waiter([&](std::stop_token streamEnded) {
            status = session.waitForExit();
            std::mutex mutex;
            std::condition_variable_any never;
            std::unique_lock lock(mutex);
            never.wait_for(lock, streamEnded, LiveProcessRunner::drainAfterExit, [] { return false; });
            drained.request_stop();
        });
        {
            // A cancellation ends the tool on a thread of its own, politely first, so that its
            // output ends and the loop below finishes.
            std::jthread stopper;
            {
                std::stop_callback onStop(stop, [&] {
                    stopper = std::jthread([&session] { session.shutdown(cancelGrace); });
                });
                while (const auto line = lines->next(drained.get_token())) {
                    if (!onOutput) continue;
                    try {
                        onOutput(*line);
                    } catch (...) {
                        // The caller's display failing must not leave the tool running unrecorded.
                    }
                }
                waiter.request_stop();
                waiter.join();
            }
        }
    }

    if (stop.stop_requested()) {
        session.shutdown(cancelGrace);
        recordLogin(profile.id, std::nullopt);
        return Outcome::cancelled();
    }
    recordLogin(profile.id, std::nullopt);
    if (status != 0) return Outcome::failed(exitedText(status));
    return Outcome::loggedIn(std::nullopt);
}

LoginFlow::Outcome LoginFlow::runInTerminal(const Profile& profile, const ProcessSpec& spec,
                                            std::stop_token stop) const {
    // The record names this process, which ends after the login; whoever reads it checks whether
    // it still runs, so it is never cleared here.
    recordLogin(profile.id, static_cast<std::int32_t>(::getpid()));
    const std::int32_t status = runAttached ? runAttached(spec, stop) : attachedProcess(spec, stop);
    if (stop.stop_requested()) return Outcome::cancelled();
    if (status != 0) return Outcome::failed(exitedText(status));
    return Outcome::loggedIn(std::nullopt);
}

LoginFlow::Outcome LoginFlow::verify(const Profile& profile, std::stop_token stop) const {
    std::shared_ptr<const ProviderAdapter> adapter;
    try {
        adapter = PollService::defaultAdapters()(profile.provider);
    } catch (const std::exception&) {
        // Left empty: answered as a tool without an adapter.
    }
    if (!adapter) return Outcome::failed(std::string(noAdapter));

    // Antigravity reports no identity; its poll says whether it is signed in.
    if (profile.provider != Provider::antigravity) {
        if (auto identity = adapter->fetchIdentity(profile, context, stop)) {
            observe(identity, profile);
            return Outcome::loggedIn(std::move(identity));
        }
    }

    const UsageSnapshot snapshot = adapter->fetchUsage(profile, context, stop);
    observe(snapshot.identity, profile);
    return std::visit(
        [&](const auto& outcome) -> Outcome {
            using Case = std::decay_t<decltype(outcome)>;
            if constexpr (std::is_same_v<Case, FetchOutcome::LoggedOut>) {
                return Outcome::failed(std::string(stillNotLoggedIn));
            } else if constexpr (std::is_same_v<Case, FetchOutcome::Unavailable>) {
                if (snapshot.identity) return Outcome::loggedIn(snapshot.identity);
                return Outcome::failed("Couldn't verify the login: " + shownText(outcome.reason));
            } else {
                return Outcome::loggedIn(snapshot.identity);
            }
        },
        snapshot.outcome.value);
}

void LoginFlow::observe(const std::optional<Identity>& identity, const Profile& profile) const {
    try {
        const auto stored = ConfigStore(manager.paths).load().profile(profile.id);
        // Another creation time means the id now belongs to a newer profile. Stored times keep
        // milliseconds, so that is the precision compared.
        if (!stored || roundedMilliseconds(stored->createdAt) != roundedMilliseconds(profile.createdAt)) return;
        // The stored profile carries the account recorded at activation; for a pending profile
        // there is none and the ledger records nothing.
        IdentityLedger(manager.paths).observe(identity, *stored, context.now ? context.now() : systemNow());
    } catch (const std::exception&) {
        // The ledger is a note for later; the login's outcome stands without it.
    }
}

void LoginFlow::recordLogin(const ProfileID& id, std::optional<std::int32_t> pid) const noexcept {
    try {
        std::optional<ProcessFingerprint> fingerprint;
        if (pid && manager.inspector) fingerprint = manager.inspector->fingerprint(*pid);
        manager.recordLogin(id, fingerprint);
    } catch (...) {
        // Whatever it was, it must not escape a noexcept call; a missing record changes no outcome.
    }
}

std::optional<std::string> LoginFlow::signOut(const Profile& profile) const {
    const auto arguments = logoutArguments(profile.provider);
    if (!arguments) return std::nullopt;
    const std::string name(provider::cliName(profile.provider));

    ProcessResult result;
    try {
        result = ToolCommand::startWithRetry(profile, context, {}, [&](const ToolCommand& command) {
            ProcessSpec spec = command.spec(*arguments, context);
            spec.timeout = logoutTimeout;
            spec.stdin = std::nullopt;
            return context.runner->run(spec);
        });
    } catch (const std::exception& error) {
        return name + " couldn't run: " + error.what();
    }
    if (result.timedOut) return name + " didn't finish within 30 seconds";
    if (result.exitCode != 0) {
        std::string text = name + " logout ended with exit status " + std::to_string(result.exitCode);
        if (const auto line = firstNonEmptyLine(result.stderrText())) text += ": " + shownText(*line);
        return text;
    }
    return std::nullopt;
}

bool LoginFlow::logout(const Profile& profile) const {
    return !signOut(profile).has_value();
}

}  // namespace zumbrel
