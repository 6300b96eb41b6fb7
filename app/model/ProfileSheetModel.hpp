#pragma once

#include <QtCore/QFuture>
#include <QtCore/QObject>
#include <QtCore/QPromise>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include "app/model/Jobs.hpp"
#include "app/model/SheetDependencies.hpp"
#include "core/model/Identity.hpp"
#include "core/model/Profile.hpp"
#include "core/model/ProfileID.hpp"
#include "core/model/Provider.hpp"
#include "core/platform/Error.hpp"
#include "core/platform/SystemWords.hpp"
#include "core/profiles/LoginAttempts.hpp"
#include "core/profiles/LoginFlow.hpp"
#include "core/profiles/OperationLock.hpp"
#include "core/profiles/ProfileManager.hpp"
#include "core/profiles/ProfileOnboarding.hpp"
#include "core/store/ZumbrelConfig.hpp"

namespace zumbrel {

class SchedulerTimer;

// The model of the sheet that adds an account or signs a profile in again. It checks the form
// against config.json, holds the account's operation locks while it works on it, creates the
// pending profile, runs the tool's own login (which opens a browser) or hands the user a login
// command for a terminal and waits for its result, decides whether the account that signed in may
// be used, and activates the profile. Everything lasting goes through the profile components.
//
// Lives on the GUI thread. The calls that wait (creating, logging in, checking, activating,
// abandoning) run as jobs; one runs at a time, and `signIn`, `addExisting` and `finish` do nothing
// while one does. The locks sit in a holder the jobs that work under them keep until they end:
// destroying the model stops its jobs, and an account stays locked until its tool has ended.
class ProfileSheetModel final : public QObject {
    Q_OBJECT

public:
    using Dependencies = ProfileSheetDependencies;

    // Add a new account, or sign `relogin` in again.
    struct Purpose {
        std::optional<Profile> relogin;

        static Purpose add() { return {}; }
        static Purpose signInAgain(Profile profile) { return {std::move(profile)}; }
        bool isAdd() const { return !relogin; }
        bool operator==(const Purpose&) const = default;
    };

    struct Form {
        bool operator==(const Form&) const = default;
    };
    // The tool's login runs inside the app.
    struct SigningIn {
        bool operator==(const SigningIn&) const = default;
    };
    // The login command was copied; waiting for the login in a terminal.
    struct Terminal {
        std::string command;
        bool operator==(const Terminal&) const = default;
    };
    // The wait for the terminal's login ended without a result.
    struct TerminalTimedOut {
        bool operator==(const TerminalTimedOut&) const = default;
    };
    // The account was accepted; finishing follows.
    struct SignedIn {
        std::optional<Identity> identity;
        bool operator==(const SignedIn&) const = default;
    };
    struct Failed {
        std::string text;
        bool operator==(const Failed&) const = default;
    };
    // Added, adopted, signed in again or cancelled: the sheet closes.
    struct Done {
        bool operator==(const Done&) const = default;
    };
    using Phase = std::variant<Form, SigningIn, Terminal, TerminalTimedOut, SignedIn, Failed, Done>;

    // The profile in config.json is no longer the one the sheet works on.
    class Changed : public Error {
    public:
        explicit Changed(ProfileID id);
        const ProfileID& id() const noexcept { return id_; }

    private:
        ProfileID id_;
    };

    // The sheet's own texts.
    static constexpr std::string_view nameItFirst = "Name it first.";
    static constexpr std::string_view unsafeHomeNote =
        "Zumbrel's home folder name can't be pasted into a terminal safely, so there's no command to copy.";
    // A terminal login that reported failing: "The login in Terminal didn't finish. Run the
    // copied command again.", the terminal named in the system's words.
    static std::string terminalFailedNote(SystemWords words = {});

    ProfileSheetModel(Purpose purpose, Dependencies dependencies, QObject* parent = nullptr);
    // Stops the running job; the locks go once the jobs that hold them have ended.
    ~ProfileSheetModel() override;

    const Purpose& purpose() const { return purpose_; }

    // ---- Observed -------------------------------------------------------------------------------
    Provider provider() const { return provider_; }
    void setProvider(Provider provider);
    const std::string& name() const { return name_; }
    void setName(std::string name);
    const Phase& phase() const { return phase_; }
    // The in-app login's latest line; once the login printed its sign-in address, that address.
    const std::optional<std::string>& lastOutput() const { return lastOutput_; }
    // A message shown with the status: a profile that stayed pending, a busy lock, the result of
    // the terminal's login.
    const std::optional<std::string>& note() const { return note_; }
    // A Check Again runs.
    bool isChecking() const { return isChecking_; }

    // ---- Derived (config.json is read on each call) ----------------------------------------------
    // "<tool>-<slug of the name>".
    ProfileID profileID() const;
    // The command that runs the tool on this profile.
    std::string usage() const;
    // Why Sign In cannot start; none when it can.
    std::optional<std::string> problem() const;
    // The one-per-Mac note shown at the tool picker.
    std::optional<std::string> unavailableNote() const;
    // The primary action adopts the tool's existing login (Antigravity, not added yet).
    bool registersExistingLogin() const;
    bool isAvailable(Provider provider) const;
    static std::optional<Profile> singleProfile(Provider provider, const ZumbrelConfig& config);
    static bool isAvailable(Provider provider, const ZumbrelConfig& config);
    // The sign-in address a line of the tool's output gives, with or without words of the tool's
    // around it: from "https://" to the next space; none without "https://".
    static std::optional<std::string> signInAddress(std::string_view line);
    // A job runs (a login, a check, the terminal's poll, an activation).
    bool isBusy() const { return task_ != nullptr; }

    // ---- Operations -------------------------------------------------------------------------------
    // Starts the sign-in from the form or after a failure.
    void signIn();
    // Adopts Antigravity's existing login as a new profile.
    void addExisting();
    // What the primary button does: adopt or sign in.
    void primaryAction();
    // Activates the signed-in profile and ends the sheet; run by the delayed finish.
    void finish();
    // Hands the login to a terminal: copies its command and waits for its result. The future ends
    // once the command is copied (or the note says why not).
    QFuture<void> useTerminal();
    // After the wait timed out: looks once more for the result, asks the tool, else waits again.
    void checkAgain();
    // Ends the sheet, undoing what an unfinished add left. A second call while one runs returns at
    // once. The future ends when it is done.
    QFuture<void> cancel();
    // As cancel(), but while a cancel runs it gives that one's end: for whoever must know that the
    // sheet's work is over (the app quitting).
    QFuture<void> cancelAndWait();

signals:
    void providerChanged();
    void nameChanged();
    void phaseChanged();
    void lastOutputChanged();
    void noteChanged();
    void isCheckingChanged();

private:
    // Puts a model in a given state without running anything, for the sheet's tests and pictures.
    friend class ProfileSheetStandIn;
    struct Task;
    struct Held;

    void setPhase(Phase phase);
    void setLastOutput(std::optional<std::string> value);
    void setNote(std::optional<std::string> value);
    void setChecking(bool value);

    // Takes the uninstall hold and the account lock of `id` without waiting; idempotent for one id.
    void hold(const ProfileID& id);
    void dropLocks();
    bool holding() const;
    // Throws Changed when config.json no longer holds `profile` itself.
    void requireSame(const Profile& profile) const;

    // Makes the running job; the previous one must have ended.
    std::shared_ptr<Task> startTask();
    void endTask(const std::shared_ptr<Task>& task);
    // Stops the running job and calls `then` once it has ended (at once without one).
    void stopTask(std::function<void()> then);

    void startLogin(const std::shared_ptr<Task>& task);
    void outputLine(const std::string& line);
    void finishLogin(const std::shared_ptr<Task>& task, LoginFlow::Outcome outcome);
    // The refusal of the account, or none; failures to check are refusals.
    void wrongAccount(const std::shared_ptr<Task>& task, std::optional<Identity> identity,
                      std::function<void(std::optional<std::string>)> then);
    void rejectAccount(const std::shared_ptr<Task>& task, std::string message);
    void signInAnew(const std::shared_ptr<Task>& task);
    // After the terminal's login reported `ok`: goes on with who the tool says is signed in.
    void finishTerminalLogin(const std::shared_ptr<Task>& task, const Profile& profile);

    void pollTerminal(const Profile& profile);
    void pollPass(const std::shared_ptr<Task>& task, Profile profile, Duration deadline, bool lastFailed);
    // The attempt's result; a read error sets the note and gives none.
    std::optional<LoginAttempts::Result> attemptResult();
    std::optional<Identity> recordedIdentity(const Profile& profile) const;
    std::string loginCommand(const Profile& profile) const;

    // The sheet ends with this account signed in: its owner hears of it.
    void tellSignedIn(const ProfileID& id) const;
    std::optional<ZumbrelConfig> readConfig() const;
    ProfileManager manager() const;
    LoginFlow loginFlow() const;
    ProfileOnboarding onboarding() const;
    Duration bootNow() const;

    Purpose purpose_;
    Provider provider_ = Provider::claude;
    std::string name_;
    Phase phase_ = Form{};
    std::optional<std::string> lastOutput_;
    std::optional<std::string> note_;
    Dependencies deps_;
    std::optional<Profile> profile_;
    std::shared_ptr<Task> task_;
    std::unique_ptr<SchedulerTimer> autoFinishTimer_;
    std::unique_ptr<SchedulerTimer> pollTimer_;
    std::shared_ptr<Held> held_;
    std::optional<ProfileID> heldID_;
    std::optional<std::string> attempt_;
    bool isChecking_ = false;
    bool isCancelling_ = false;
    // Told when the running cancel is done.
    std::vector<std::shared_ptr<QPromise<void>>> cancelWaiters_;
    // The in-app login printed its sign-in address (it stays in `lastOutput`).
    bool addressSeen_ = false;
    // Last: the sheet's jobs have ended (and released the account's locks) before the rest goes.
    OwnJobs jobs_{this};
};

}  // namespace zumbrel
