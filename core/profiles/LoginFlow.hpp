#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/model/Identity.hpp"
#include "core/model/Profile.hpp"
#include "core/model/Provider.hpp"
#include "core/process/ProcessSession.hpp"
#include "core/process/ProcessSpec.hpp"
#include "core/profiles/ProfileManager.hpp"
#include "core/providers/AdapterContext.hpp"
#include "core/support/Time.hpp"

namespace zumbrel {

// Runs a tool's own login or logout for one profile and decides whether the login worked. The
// tools sign in themselves (a browser page, a prompt in a terminal); the flow starts them with the
// profile's command line and environment, records which process runs the login, verifies who is
// signed in afterwards, keeps the identity ledger current and counts the attempt in the weekly
// usage counters.
//
// Two modes:
// - in process (the app's sign-in sheet): the tool is a child of ours in a session of its own, its
//   input closed at once and its output and error lines handed to a callback as they arrive (a
//   tool may print its sign-in address on either);
// - terminal (the helper's sign-in command): the tool shares the caller's terminal, in the
//   terminal's foreground process group, so that it can prompt the user there.
//
// No operation throws: every failure is an Outcome or a text. A plain value; usable from any
// thread. All calls block while the tool runs.
class LoginFlow {
public:
    // How the login runs.
    struct Mode {
        struct InProcess {
            // Called with each line the tool prints, on the thread that called `login`.
            std::function<void(const std::string&)> onOutput;
        };
        struct Terminal {};

        std::variant<InProcess, Terminal> value;

        static Mode inProcess(std::function<void(const std::string&)> onOutput) {
            return {InProcess{std::move(onOutput)}};
        }
        static Mode terminal() { return {Terminal{}}; }
        bool isTerminal() const { return std::holds_alternative<Terminal>(value); }
    };

    // How a login ended.
    struct Outcome {
        // The tool is signed in; the identity it reported, when it reported one.
        struct LoggedIn {
            std::optional<Identity> identity;
            bool operator==(const LoggedIn&) const = default;
        };
        // The login did not run to a good end; the text is shown to the user.
        struct Failed {
            std::string message;
            bool operator==(const Failed&) const = default;
        };
        // The tool's login ended with status 0, but the check that followed did not confirm it.
        struct VerificationFailed {
            std::string message;
            bool operator==(const VerificationFailed&) const = default;
        };
        // The caller stopped the login or the check that followed it while it ran.
        struct Cancelled {
            bool operator==(const Cancelled&) const = default;
        };

        std::variant<LoggedIn, Failed, VerificationFailed, Cancelled> value;

        static Outcome loggedIn(std::optional<Identity> identity) { return {LoggedIn{std::move(identity)}}; }
        static Outcome failed(std::string message) { return {Failed{std::move(message)}}; }
        static Outcome verificationFailed(std::string message) {
            return {VerificationFailed{std::move(message)}};
        }
        static Outcome cancelled() { return {Cancelled{}}; }

        // False only for `failed`: after any other outcome the tool may have stored credentials, so
        // a pending profile given up afterwards is signed out before its folder goes.
        bool mayHaveStoredCredentials() const { return !std::holds_alternative<Failed>(value); }
        bool operator==(const Outcome&) const = default;
    };

    // Runs a terminal-mode login: the spec's program attached to our terminal; gives its status.
    // When the token is stopped meanwhile, the program is ended (SIGTERM, SIGKILL after the
    // grace). Must be safe to call from any thread.
    using RunAttached = std::function<std::int32_t(const ProcessSpec&, std::stop_token)>;

    // A login's process time-out (enforced in process only).
    static constexpr std::chrono::seconds loginTimeout{600};
    // The grace a cancelled in-process login gets between SIGTERM and SIGKILL.
    static constexpr std::chrono::seconds cancelGrace{2};
    // A logout's time-out.
    static constexpr std::chrono::seconds logoutTimeout{30};
    // How long a login waits for the account lock (when it takes it itself).
    static constexpr std::chrono::seconds accountLockPatience{2};

    // The exact texts of the flow's own failures.
    static constexpr std::string_view antigravityNeedsTerminal =
        "Antigravity login needs a terminal (use --terminal).";
    static constexpr std::string_view stillNotLoggedIn = "Still not logged in.";
    static constexpr std::string_view noAdapter = "No adapter";

    AdapterContext context;
    ProfileManager manager;
    RunAttached runAttached;

    LoginFlow(AdapterContext context, ProfileManager manager, RunAttached runAttached);

    // The login command line after the executable: claude "auth" "login", codex "login",
    // Antigravity "-p" "/usage" (terminal mode only).
    static std::vector<std::string> loginArguments(Provider provider);
    // The logout command line after the executable: claude "auth" "logout", codex "logout";
    // none for Antigravity, which has no logout.
    static std::optional<std::vector<std::string>> logoutArguments(Provider provider);

    // The standard RunAttached: AttachedProgram::run with the cancel grace. Blocks the calling
    // thread until the tool ends. The tool shares our terminal, in its foreground group, and this
    // process ignores SIGINT and SIGQUIT while it runs, so a Ctrl-C there ends the tool while the
    // caller goes on to record the result. Gives the exit code (0 to 255), 128 plus the signal
    // number for a child ended by a signal, and 127 when the program cannot be spawned or waited
    // for.
    static std::int32_t attachedProcess(const ProcessSpec& spec, std::stop_token stop = {});

    // Runs the tool's login for the profile and verifies it. `holding` says that the caller holds
    // the profile's account lock and the shared not-uninstalling lock until this returns;
    // otherwise the flow takes them (not-uninstalling first, then the account with a patience of
    // 2 s) and a refusal gives `failed` with the lock's sentence. `stop` cancels the login in
    // either mode: the tool is sent SIGTERM, SIGKILL after 2 s (in process its whole process
    // group), the check that follows a login is ended too, and the outcome is `cancelled`.
    Outcome login(const Profile& profile, const Mode& mode, bool holding, std::stop_token stop = {}) const;

    // Asks the tool who is signed in: `loggedIn` or `failed`. `stop` ends the tool's commands.
    Outcome verify(const Profile& profile, std::stop_token stop = {}) const;

    // Runs the tool's logout in the profile's environment. None when the tool signed out or has
    // no logout; otherwise the text of what went wrong.
    std::optional<std::string> signOut(const Profile& profile) const;
    // Whether signOut gave none.
    bool logout(const Profile& profile) const;

private:
    Outcome attempt(const Profile& profile, const Mode& mode, std::stop_token stop) const;
    Outcome runInProcess(const Profile& profile, ProcessSession& session,
                         const std::function<void(const std::string&)>& onOutput, std::stop_token stop) const;
    Outcome runInTerminal(const Profile& profile, const ProcessSpec& spec, std::stop_token stop) const;
    // Records the identity for the profile as stored in the configuration, when it is still the
    // same profile (same creation time). Never fails.
    void observe(const std::optional<Identity>& identity, const Profile& profile) const;
    // Records the process as the profile's running login (the fingerprint of `pid`), or clears the
    // record with none. Failures are ignored.
    void recordLogin(const ProfileID& id, std::optional<std::int32_t> pid) const noexcept;
};

}  // namespace zumbrel
