/*
 * Drives the sheet that adds an account or signs one in again: a phase machine fed by background
 * jobs. A sign-in takes the operation locks with hold(), starts a Task with startTask() and hands
 * a job to onGuiThread(), whose callback changes the phase and calls endTask(). A login runs in
 * process through startLogin() or in a terminal, whose result pollPass() looks for; both meet in
 * finishLogin(), which checks the account before finish() completes the sign-in. useTerminal() and
 * cancel() go through stopTask(), so their work starts only after the running task has ended.
 */
#include "app/model/ProfileSheetModel.hpp"

#include <QtCore/QPointer>
#include <QtCore/QPromise>

#include <time.h>

#include <exception>
#include <type_traits>
#include <utility>

#include "app/model/Jobs.hpp"
#include "app/model/SchedulerTimer.hpp"
#include "core/launch/LaunchCommand.hpp"
#include "core/model/Slug.hpp"
#include "core/platform/SystemWords.hpp"
#include "core/process/LiveProcessInspector.hpp"
#include "core/profiles/ProfileError.hpp"
#include "core/store/ConfigStore.hpp"
#include "core/support/Shell.hpp"

namespace zumbrel {

// The job that runs now: what stops it and who waits for its end.
struct ProfileSheetModel::Task {
    // Jobs that can be cut short get a token of this source; the others run to their end, and
    // their callbacks or the queued follow-ups deal with the stop.
    std::stop_source stop;
    // Called once the job has ended, in the order they came.
    std::vector<std::function<void()>> whenEnded;
    // Ends a pause of the job at once (the terminal poll between two reads).
    std::function<void()> interrupt;
    // A Check Again: `isChecking` goes back to false when it ends.
    bool checking = false;
    // Makes endTask() run its work once, however many paths reach it.
    bool ended = false;
};

// The operation locks the sheet holds. Jobs that work under them keep the holder until they end.
struct ProfileSheetModel::Held {
    // Filled by hold() alone: first the lock against uninstalling, then the account's. Empty means
    // that the sheet holds nothing.
    std::vector<OperationLock> locks;
};

namespace {

constexpr std::string_view problemArea = "login";

template <class T>
using Answer = JobAnswer<T>;

// Null when the job succeeded. The pointer goes into `answer`, so it must not outlive it.
template <class T>
const std::exception_ptr* errorOf(const Answer<T>& answer) {
    return std::get_if<std::exception_ptr>(&answer);
}

// `blanks` is a set of characters. With "  ab " and a space as blank, first is 2 and last is 3, so
// two characters from index 2 are kept: "ab". Text of blanks alone gives an empty string.
std::string trimmed(std::string_view text, std::string_view blanks) {
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(blanks);
    return std::string(text.substr(first, last - first + 1));
}

std::string keptPending(const ProfileID& id, const std::exception_ptr& error) {
    return "Kept pending " + id.rawValue + ": " + errorText(error);
}

// Rethrows the error to learn its type, since an exception_ptr can't be looked into otherwise.
// `error` must not be null. An error of another type, or of the same type with another kind, gives
// false.
template <class Kind, class Error>
bool is(const std::exception_ptr& error, Kind kind) {
    try {
        std::rethrow_exception(error);
    } catch (const Error& thrown) {
        return thrown.kind() == kind;
    } catch (...) {
        return false;
    }
}

// Tells a lock held elsewhere, which may be free later, from real failures; cancel() keeps the
// sheet open for the first.
bool isBusyLock(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const OperationLock::Busy&) {
        return true;
    } catch (...) {
        return false;
    }
}

QFuture<void> ready() {
    return QtFuture::makeReadyFuture();
}

}  // namespace

// The base class is built before id_, so the message reads the id before it is moved from.
ProfileSheetModel::Changed::Changed(ProfileID id)
    : Error(id.rawValue + " was removed or changed meanwhile, so nothing was done. Close and try again."),
      id_(std::move(id)) {}

// The parameters are moved into members first, so the body reads only purpose_ and deps_. held_ is
// made here and only ever replaced, never null.
ProfileSheetModel::ProfileSheetModel(Purpose purpose, Dependencies dependencies, QObject* parent)
    : QObject(parent), purpose_(std::move(purpose)), deps_(std::move(dependencies)), held_(std::make_shared<Held>()) {
    // Two timers, because the automatic finish and the terminal poll are started and cancelled
    // independently of each other.
    autoFinishTimer_ = deps_.timer ? deps_.timer() : SchedulerTimer::live();
    pollTimer_ = deps_.timer ? deps_.timer() : SchedulerTimer::live();
    if (purpose_.relogin) {
        const Profile& p = *purpose_.relogin;
        profile_ = p;
        provider_ = p.provider;
        // The shown name is the id without its provider prefix: with the prefix "ab-", the id
        // "ab-work" gives "work". An id without the prefix is shown whole.
        const std::string prefix = std::string(provider::idPrefix(p.provider)) + "-";
        name_ = p.id.rawValue.starts_with(prefix) ? p.id.rawValue.substr(prefix.size()) : p.id.rawValue;
    }
}

ProfileSheetModel::~ProfileSheetModel() {
    // The jobs are asked to end and are waited for as the model goes; those under the locks
    // release them when they do.
    if (task_) task_->stop.request_stop();
}

// ---- Observed -------------------------------------------------------------------------------------

void ProfileSheetModel::setProvider(Provider provider) {
    // Like the other setters, it stays silent on an equal value and signals only after the change,
    // so listeners read the new state.
    if (provider == provider_) return;
    provider_ = provider;
    emit providerChanged();
}

void ProfileSheetModel::setName(std::string name) {
    if (name == name_) return;
    name_ = std::move(name);
    emit nameChanged();
}

void ProfileSheetModel::setPhase(Phase phase) {
    // Phases compare with their contents. A second failure with the same text, with no other phase
    // between, is neither signalled nor recorded again.
    if (phase == phase_) return;
    // Every failure the sheet shows passes here, so this one place records them all. It must read
    // the text before the phase is moved away below.
    if (const auto* failed = std::get_if<Failed>(&phase); failed && deps_.recordProblem)
        deps_.recordProblem(problemArea, failed->text);
    phase_ = std::move(phase);
    emit phaseChanged();
}

void ProfileSheetModel::setLastOutput(std::optional<std::string> value) {
    if (value == lastOutput_) return;
    lastOutput_ = std::move(value);
    emit lastOutputChanged();
}

void ProfileSheetModel::setNote(std::optional<std::string> value) {
    if (value == note_) return;
    note_ = std::move(value);
    emit noteChanged();
}

void ProfileSheetModel::setChecking(bool value) {
    if (value == isChecking_) return;
    isChecking_ = value;
    emit isCheckingChanged();
}

// ---- Derived --------------------------------------------------------------------------------------

std::optional<ZumbrelConfig> ProfileSheetModel::readConfig() const {
    // A config that can't be read gives none instead of an error, and the callers take none as
    // "not known" and block nothing on it. Where a wrong guess would matter, requireSame() loads
    // the config itself and lets the error through.
    try {
        return ConfigStore(deps_.paths).load();
    } catch (...) {
        return std::nullopt;
    }
}

namespace {
std::string oneOnly(const Profile& profile) {
    return std::string(provider::displayName(profile.provider)) + " is already added as " + profile.id.rawValue +
           " (one per " + SystemWords().computer() + ").";
}
}  // namespace

// Follows the form: it changes with each edit of the name or provider. signIn() therefore compares
// it with profile_->id to see whether an earlier pending profile is still the one named.
ProfileID ProfileSheetModel::profileID() const {
    return ProfileID(std::string(provider::idPrefix(provider_)) + "-" + Slug::make(name_));
}

std::string ProfileSheetModel::usage() const {
    std::string text = Shell::homePrefix(deps_.home) + Shell::quote(deps_.executable) + " " +
                       std::string(provider::idPrefix(provider_));
    // This provider has one profile at most, so its command needs no profile to choose.
    if (provider_ != Provider::antigravity) text += " --profile " + profileID().rawValue;
    return text;
}

// Gives the first reason that stops an add, or none. The single-profile rule comes before the
// name, since no name could help there. A sign-in of an existing profile has no form to check.
std::optional<std::string> ProfileSheetModel::problem() const {
    if (!purpose_.isAdd()) return std::nullopt;
    const auto config = readConfig();
    if (config)
        if (const auto single = singleProfile(provider_, *config)) return oneOnly(*single);
    // A name may hold visible characters and still leave an empty slug, which would make an id of
    // the bare prefix and a dash.
    if (trimmed(name_, " \t\n\r\v\f").empty() || Slug::make(name_).empty()) return std::string(nameItFirst);
    if (!config) return std::nullopt;
    const ProfileID id = profileID();
    if (!config->profile(id)) return std::nullopt;
    // The pending profile this sheet made itself is in the config too. Without this exception, a
    // retry after a failed login would be refused as a duplicate of its own profile.
    if (profile_ && profile_->id == id) return std::nullopt;
    return id.rawValue + " already exists.";
}

std::optional<std::string> ProfileSheetModel::unavailableNote() const {
    if (!purpose_.isAdd()) return std::nullopt;
    const auto config = readConfig();
    if (!config) return std::nullopt;
    // Names only the first such profile, in the order of allCases.
    for (const Provider provider : provider::allCases)
        if (const auto single = singleProfile(provider, *config)) return oneOnly(*single);
    return std::nullopt;
}

// True when the add is to adopt a login that is there already instead of running a new one;
// primaryAction() chooses its path by it.
bool ProfileSheetModel::registersExistingLogin() const {
    return purpose_.isAdd() && provider_ == Provider::antigravity && isAvailable(Provider::antigravity);
}

bool ProfileSheetModel::isAvailable(Provider provider) const {
    const auto config = readConfig();
    // An unreadable config counts as available, so a read error alone doesn't take the provider
    // out of the choice.
    return !config || isAvailable(provider, *config);
}

// The one place that knows which provider is limited to a single profile; for the others it gives
// none without looking at the config.
std::optional<Profile> ProfileSheetModel::singleProfile(Provider provider, const ZumbrelConfig& config) {
    if (provider != Provider::antigravity) return std::nullopt;
    for (const Profile& profile : config.profiles)
        if (profile.provider == provider) return profile;
    return std::nullopt;
}

bool ProfileSheetModel::isAvailable(Provider provider, const ZumbrelConfig& config) {
    return !singleProfile(provider, config);
}

// ---- Components made on demand --------------------------------------------------------------------

ProfileManager ProfileSheetModel::manager() const {
    return ProfileManager(deps_.paths, std::make_shared<LiveProcessInspector>());
}

LoginFlow ProfileSheetModel::loginFlow() const {
    return LoginFlow(deps_.context, manager(), LoginFlow::attachedProcess);
}

// Made anew for each job and captured by it, so a job on a worker uses its own object and needs
// nothing from the model.
ProfileOnboarding ProfileSheetModel::onboarding() const {
    return ProfileOnboarding(manager(), loginFlow());
}

// Time since boot, with the time asleep counted in, and untouched by changes of the wall clock. A
// sleep of the machine therefore uses up the terminal timeout as well.
Duration ProfileSheetModel::bootNow() const {
    if (deps_.bootNow) return deps_.bootNow();
    timespec ts{};
    ::clock_gettime(CLOCK_BOOTTIME, &ts);
    return std::chrono::duration_cast<Duration>(std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec));
}

// ---- Locks ------------------------------------------------------------------------------------------

void ProfileSheetModel::hold(const ProfileID& id) {
    // Repeating the call for the id already held does nothing, so each step can ask for the locks
    // without knowing whether an earlier one took them. Another id, or an account lock that failed
    // last time, starts over with a new holder.
    if (!heldID_ || *heldID_ != id) dropLocks();
    if (held_->locks.empty()) held_->locks.push_back(OperationLock::notUninstallingNow(deps_.paths));
    if (held_->locks.size() == 1) {
        held_->locks.push_back(OperationLock::accountNow(id, deps_.paths));
        // Set only once both locks are there. When the account's lock throws, heldID_ stays empty,
        // and the next call drops the lone first lock before it tries again.
        heldID_ = id;
    }
}

void ProfileSheetModel::dropLocks() {
    // A job still working under the old holder keeps it until it ends.
    held_ = std::make_shared<Held>();
    // Must go with the holder: a leftover id would make hold() take the new, empty holder for that
    // account's.
    heldID_.reset();
}

bool ProfileSheetModel::holding() const {
    return !held_->locks.empty();
}

// Throws Changed when the profile is gone from the config or now stands for another account, and
// passes on any error of loading. Callers take the locks first, so the check is made while they
// are held.
void ProfileSheetModel::requireSame(const Profile& profile) const {
    const ZumbrelConfig config = ConfigStore(deps_.paths).load();
    const auto stored = config.profile(profile.id);
    if (!stored || !stored->isSameAccount(profile)) throw Changed(profile.id);
}

// ---- Jobs -------------------------------------------------------------------------------------------

std::shared_ptr<ProfileSheetModel::Task> ProfileSheetModel::startTask() {
    // Doesn't end a task that is still set. Callers make sure that none runs, or, as checkAgain()
    // does, end the old one right after the new one has started.
    task_ = std::make_shared<Task>();
    return task_;
}

// Each path of a task has to come here in the end: until then task_ blocks further actions, and
// whoever waits in stopTask() isn't called.
void ProfileSheetModel::endTask(const std::shared_ptr<Task>& task) {
    if (task->ended) return;
    task->ended = true;
    task->interrupt = nullptr;
    // Cleared before the follow-ups run, since they may start a task of their own. When a newer
    // task has taken the place already, it stays.
    if (task_ == task) task_.reset();
    if (task->checking) setChecking(false);
    for (auto& then : std::exchange(task->whenEnded, {})) then();
}

void ProfileSheetModel::stopTask(std::function<void()> then) {
    // With nothing to stop, `then` runs within this very call.
    if (!task_) {
        then();
        return;
    }
    const auto task = task_;
    // Queued before the stop is asked for, because the interrupt below may end the task at once,
    // and endTask() runs just what is queued by then.
    task->whenEnded.push_back(std::move(then));
    task->stop.request_stop();
    // Taken out of the task before the call: endTask() clears that field, which would otherwise
    // destroy the function while it runs.
    if (auto interrupt = std::exchange(task->interrupt, nullptr)) interrupt();
}

// ---- Signing in -------------------------------------------------------------------------------------

void ProfileSheetModel::primaryAction() {
    if (registersExistingLogin()) {
        addExisting();
    } else {
        signIn();
    }
}

void ProfileSheetModel::signIn() {
    // One task at a time, and none while a cancel is discarding the profile.
    if (task_ || isCancelling_) return;
    if (!std::holds_alternative<Form>(phase_) && !std::holds_alternative<Failed>(phase_)) return;
    setNote(std::nullopt);
    setLastOutput(std::nullopt);
    // Otherwise the address of the last attempt would keep outputLine() from showing the new one.
    addressSeen_ = false;
    const auto fail = [this](const std::exception_ptr& error) {
        setPhase(Failed{errorText(error)});
        dropLocks();
    };

    if (!purpose_.isAdd()) {
        if (!profile_) return;
        try {
            hold(profile_->id);
            // The sheet may have been open for long; this keeps a login from writing to a profile
            // that has since been replaced.
            requireSame(*profile_);
        } catch (...) {
            fail(std::current_exception());
            return;
        }
        // Signed in again only through a terminal. useTerminal() drops the locks just taken.
        if (profile_->provider == Provider::antigravity) {
            useTerminal();
            return;
        }
        setPhase(SigningIn{});
        startLogin(startTask());
        return;
    }

    // The phase stays as it is, since this is a matter of the form and not a failed login.
    if (problem()) return;
    // A pending profile this sheet made before (its discarding or activation failed): signed in
    // again when the form still names it, else given up first.
    if (profile_) {
        const Profile kept = *profile_;
        try {
            hold(kept.id);
            requireSame(kept);
        } catch (const Changed&) {
            // The pending profile has gone already, so there is nothing to give up, and the
            // sign-in goes on as a first one.
            profile_.reset();
        } catch (...) {
            fail(std::current_exception());
            return;
        }
        // Same id, so the pending profile is used again as it is. Creating it a second time would
        // clash with itself.
        if (profile_ && kept.id == profileID()) {
            setPhase(SigningIn{});
            startLogin(startTask());
            return;
        }
        // The form names another id now. If "ab-work" was kept and the form says "ab-home", the
        // first is discarded under its own lock, then signInAnew() changes the locks and creates
        // the second, all in one task.
        if (profile_) {
            setPhase(SigningIn{});
            const auto task = startTask();
            onGuiThread(this,
                        answerJob([onboarding = onboarding(), kept, holder = held_, stop = task->stop.get_token()] {
                            onboarding.abandon(kept, true, true, stop);
                        }),
                        [this, task, kept](const Answer<std::monostate>& answer) {
                            const auto* error = errorOf(answer);
                            // A profile that is no longer pending isn't this sheet's to discard,
                            // so that answer counts as done. After other errors the profile stays
                            // in profile_ for the next try.
                            if (error && !is<ProfileError::Kind, ProfileError>(*error, ProfileError::Kind::notPending)) {
                                setPhase(Failed{keptPending(kept.id, *error)});
                                dropLocks();
                                endTask(task);
                                return;
                            }
                            profile_.reset();
                            signInAnew(task);
                        });
            return;
        }
    }
    try {
        hold(profileID());
    } catch (...) {
        fail(std::current_exception());
        return;
    }
    if (provider_ != Provider::antigravity) setPhase(SigningIn{});
    signInAnew(startTask());
}

void ProfileSheetModel::signInAnew(const std::shared_ptr<Task>& task) {
    try {
        // Changes nothing when signIn() has just locked this id; after an earlier profile was
        // given up, it moves the locks to the new one.
        hold(profileID());
    } catch (...) {
        setPhase(Failed{errorText(std::current_exception())});
        dropLocks();
        endTask(task);
        return;
    }
    // Provider, name and slug are copied now, so edits made while the job runs don't reach it. The
    // captured holder keeps the locks until the job is gone, even if dropLocks() is called
    // meanwhile.
    onGuiThread(this,
                answerJob([manager = manager(), provider = provider_, name = name_, slug = Slug::make(name_),
                           holder = held_] { return manager.createPending(provider, name, slug); }),
                [this, task](const Answer<Profile>& answer) {
                    if (const auto* error = errorOf(answer)) {
                        setPhase(Failed{errorText(*error)});
                        dropLocks();
                        endTask(task);
                        return;
                    }
                    // Kept even when the sheet is being cancelled: the cancel discards it.
                    profile_ = std::get<Profile>(answer);
                    // endTask() runs what stopTask() queued, and that code reads profile_; this is
                    // why the profile is stored before the stop is looked at.
                    if (task->stop.stop_requested()) {
                        endTask(task);
                        return;
                    }
                    startLogin(task);
                });
}

// Needs profile_ to be set and works on a copy of it.
void ProfileSheetModel::startLogin(const std::shared_ptr<Task>& task) {
    // Lines reach the GUI thread through its queue and may arrive after the sheet has gone, so the
    // guarded pointer is looked at there and not where the line was read.
    const QPointer<ProfileSheetModel> self(this);
    auto onOutput = [self](const std::string& line) {
        postToGuiThread([self, line] {
            if (self) self->outputLine(line);
        });
    };
    onGuiThread(this,
                runJob([flow = loginFlow(), profile = *profile_, onOutput = std::move(onOutput), holder = held_,
                        stop = task->stop.get_token()] {
                    return flow.login(profile, LoginFlow::Mode::inProcess(onOutput), true, stop);
                }),
                [this, task](LoginFlow::Outcome outcome) { finishLogin(task, std::move(outcome)); });
}

std::optional<std::string> ProfileSheetModel::signInAddress(std::string_view line) {
    const auto start = line.find("https://");
    if (start == std::string_view::npos) return std::nullopt;
    const std::string_view rest = line.substr(start);
    return std::string(rest.substr(0, rest.find_first_of(" \t\r\n")));
}

void ProfileSheetModel::outputLine(const std::string& line) {
    // The sign-in address stays once it came: what a tool prints after it must not hide it.
    if (addressSeen_) return;
    auto address = signInAddress(line);
    if (!address) {
        setLastOutput(line);
        return;
    }
    // The tool opens the browser itself; the sheet only shows the address, for when it didn't,
    // without the tool's own words around it ("If the browser didn't open, visit: …").
    addressSeen_ = true;
    setLastOutput(std::move(*address));
}

// The common end of in-process and terminal logins. Success has to pass the account check first; a
// failed add also discards its pending profile, while a re-login leaves its profile alone.
void ProfileSheetModel::finishLogin(const std::shared_ptr<Task>& task, LoginFlow::Outcome outcome) {
    using Outcome = LoginFlow::Outcome;
    if (const auto* in = std::get_if<Outcome::LoggedIn>(&outcome.value)) {
        wrongAccount(task, in->identity, [this, task, identity = in->identity](std::optional<std::string> refusal) {
            // Looked at before the refusal: a check cut short by the stop comes back as a refusal
            // too, and the user mustn't see that as a failure.
            if (task->stop.stop_requested()) {
                endTask(task);
            } else if (refusal) {
                rejectAccount(task, std::move(*refusal));
            } else {
                setPhase(SignedIn{identity});
                // The success shows for a moment, then the sheet finishes by itself. finish()
                // looks at the phase, so a shot that comes after the user finished by hand does
                // nothing.
                autoFinishTimer_->start(deps_.autoFinish, [this] { finish(); });
                endTask(task);
            }
        });
        return;
    }
    // The phase isn't touched here; what was queued in stopTask() decides what comes next.
    if (std::holds_alternative<Outcome::Cancelled>(outcome.value)) {
        endTask(task);
        return;
    }
    const std::string text = std::holds_alternative<Outcome::Failed>(outcome.value)
                                 ? std::get<Outcome::Failed>(outcome.value).message
                                 : std::get<Outcome::VerificationFailed>(outcome.value).message;
    // Captures copies only, because it also runs from a job's callback, long after this function
    // has returned.
    auto fail = [this, task, text] {
        setPhase(Failed{text});
        dropLocks();
        endTask(task);
    };
    if (!purpose_.isAdd() || !profile_) {
        fail();
        return;
    }
    // The outcome says whether the tool may have stored credentials that have to go with the
    // profile, and `holding` says whether the sheet has the locks already.
    onGuiThread(this,
                answerJob([onboarding = onboarding(), profile = *profile_, credentials = outcome.mayHaveStoredCredentials(),
                           holding = holding(), holder = held_, stop = task->stop.get_token()] {
                    onboarding.abandon(profile, credentials, holding, stop);
                }),
                [this, fail, id = profile_->id](const Answer<std::monostate>& answer) {
                    if (const auto* error = errorOf(answer)) {
                        // The user still sees why the login failed; that the profile couldn't be
                        // discarded goes to the note. profile_ stays set, so the next signIn()
                        // uses it again or gives it up.
                        setNote(keptPending(id, *error));
                    } else {
                        profile_.reset();
                    }
                    fail();
                });
}

void ProfileSheetModel::wrongAccount(const std::shared_ptr<Task>& task, std::optional<Identity> identity,
                                     std::function<void(std::optional<std::string>)> then) {
    // Calls `then` with none when the account fits and with a sentence for the user when it
    // doesn't. Without a target there is nothing to compare, and `then` runs at once.
    const std::optional<Profile> target = purpose_.isAdd() ? profile_ : purpose_.relogin;
    if (!target) {
        then(std::nullopt);
        return;
    }
    // A pending profile has never been completed, so signing it in again is checked by the rules
    // for a new one.
    const bool adding = purpose_.isAdd() || target->state == ProfileState::pending;
    onGuiThread(this,
                answerJob([onboarding = onboarding(), profile = *target, identity = std::move(identity), adding,
                           holder = held_, stop = task->stop.get_token()] {
                    return onboarding.accountProblem(profile, identity, adding, stop);
                }),
                [then = std::move(then)](const Answer<std::optional<std::string>>& answer) {
                    if (const auto* error = errorOf(answer)) {
                        // An account that couldn't be checked is refused, not let through.
                        then("Couldn't check which account this is: " + errorText(*error));
                    } else {
                        then(std::get<std::optional<std::string>>(answer));
                    }
                });
}

// Undoes a login that worked but gave the wrong account, then shows the refusal. An add discards
// its pending profile; a re-login keeps the profile and signs the tool out of it.
void ProfileSheetModel::rejectAccount(const std::shared_ptr<Task>& task, std::string message) {
    auto fail = [this, task, message] {
        setPhase(Failed{message});
        dropLocks();
        endTask(task);
    };
    if (!profile_) {
        fail();
        return;
    }
    const Profile profile = *profile_;
    if (purpose_.isAdd()) {
        // Credentials are passed as true, since this login did succeed. After a terminal login the
        // sheet has no locks, and `holding` tells abandon() so.
        onGuiThread(this,
                    answerJob([onboarding = onboarding(), profile, holding = holding(), holder = held_,
                               stop = task->stop.get_token()] { onboarding.abandon(profile, true, holding, stop); }),
                    [this, fail, id = profile.id](const Answer<std::monostate>& answer) {
                        if (const auto* error = errorOf(answer)) {
                            setNote(keptPending(id, *error));
                        } else {
                            profile_.reset();
                        }
                        fail();
                    });
        return;
    }
    try {
        // Still held after an in-process login, but dropped for a terminal one, so they may have
        // to be taken here. If that fails or the profile has changed, nobody is signed out, and
        // the note says so.
        hold(profile.id);
        requireSame(profile);
    } catch (...) {
        setNote("Didn't log " + profile.id.rawValue + " out again: " + errorText(std::current_exception()));
        fail();
        return;
    }
    // The result of signing out is not shown; the refusal is what the user has to read in either
    // case.
    onGuiThread(this, runJob([flow = loginFlow(), profile, holder = held_] { return flow.signOut(profile); }),
                [fail](const std::optional<std::string>&) { fail(); });
}

void ProfileSheetModel::finish() {
    if (task_ || isCancelling_) return;
    const auto* signedIn = std::get_if<SignedIn>(&phase_);
    if (!signedIn || !profile_) return;
    // Copied out, because setPhase() replaces the phase that signedIn points into.
    const std::optional<Identity> identity = signedIn->identity;
    try {
        hold(profile_->id);
        requireSame(*profile_);
    } catch (...) {
        setPhase(Failed{errorText(std::current_exception())});
        dropLocks();
        return;
    }
    // The config's state wins over the sheet's older copy, which is used only when the config
    // can't be read or lacks the profile.
    Profile stored = *profile_;
    if (const auto config = readConfig())
        if (auto found = config->profile(profile_->id)) stored = std::move(*found);
    // Nothing to activate, as in a re-login of a profile already in use: the owner is told and the
    // sheet is done.
    if (stored.state != ProfileState::pending) {
        tellSignedIn(stored.id);
        setPhase(Done{});
        dropLocks();
        return;
    }
    const auto task = startTask();
    // The job gets no stop token, so an activation once begun runs to its end, and a cancel waits
    // for it.
    onGuiThread(this,
                answerJob([onboarding = onboarding(), stored, identity, holder = held_] {
                    onboarding.activate(stored, identity);
                }),
                [this, task, id = stored.id](const Answer<std::monostate>& answer) {
                    // profile_ is kept after a failure, so that signIn() can take the pending
                    // profile up again.
                    if (const auto* error = errorOf(answer)) {
                        setPhase(Failed{errorText(*error)});
                    } else {
                        tellSignedIn(id);
                        setPhase(Done{});
                    }
                    dropLocks();
                    endTask(task);
                });
}

void ProfileSheetModel::tellSignedIn(const ProfileID& id) const {
    if (deps_.signedIn) deps_.signedIn(id);
}

void ProfileSheetModel::addExisting() {
    if (task_ || isCancelling_) return;
    if (!registersExistingLogin() || problem()) return;
    const auto task = startTask();
    // The adopted profile isn't put in profile_: a cancel that waited for this job finds nothing
    // to discard and only closes the sheet.
    onGuiThread(this,
                answerJob([manager = manager(), provider = provider_, name = name_, slug = Slug::make(name_)] {
                    return manager.adopt(provider, name, slug);
                }),
                [this, task](const Answer<Profile>& answer) {
                    if (const auto* error = errorOf(answer)) {
                        setPhase(Failed{errorText(*error)});
                    } else {
                        tellSignedIn(std::get<Profile>(answer).id);
                        setPhase(Done{});
                    }
                    endTask(task);
                });
}

// ---- Terminal ---------------------------------------------------------------------------------------

std::string ProfileSheetModel::terminalFailedNote(SystemWords words) {
    return std::string("The login in ") + words.loginTerminal() + " didn't finish. Run the copied command again.";
}

// Carries attempt_, under which attemptResult() later looks for the result, so the attempt must be
// set first.
std::string ProfileSheetModel::loginCommand(const Profile& profile) const {
    return LaunchCommand::login(deps_.executable, profile.id, attempt_, deps_.home);
}

QFuture<void> ProfileSheetModel::useTerminal() {
    if (!profile_ || isCancelling_) return ready();
    // Checked before anything stops: without a command to copy, the login under way goes on.
    if (deps_.home && Shell::isUnsafe(*deps_.home)) {
        setNote(std::string(unsafeHomeNote));
        // Locks taken by signIn() just before are given back. With a login under way they stay,
        // since it still works under them.
        if (!task_) dropLocks();
        return ready();
    }
    auto copied = std::make_shared<QPromise<void>>();
    copied->start();
    // Everything below waits until the running login has ended, so that two logins never work on
    // the profile at once. The future finishes after that.
    stopTask([this, copied] {
        dropLocks();
        if (profile_) {
            // A new id for each command, so the result of an earlier one can't be taken for this
            // one's.
            attempt_ = LoginAttempts::newID();
            const std::string command = loginCommand(*profile_);
            if (deps_.copy) deps_.copy(command);
            setPhase(Terminal{command});
            pollTerminal(*profile_);
        }
        copied->finish();
    });
    return copied->future();
}

void ProfileSheetModel::pollTerminal(const Profile& profile) {
    if (!attempt_) return;
    // The deadline is fixed once here and handed from pass to pass. Without an attempt there is no
    // result to wait for, and no task starts.
    pollPass(startTask(), profile, bootNow() + deps_.terminalTimeout, false);
}

// One look at the result, then a timer shot that calls it again with the same task, until the
// result is ok, the deadline is reached or the task is stopped.
void ProfileSheetModel::pollPass(const std::shared_ptr<Task>& task, Profile profile, Duration deadline,
                                 bool lastFailed) {
    if (task->stop.stop_requested()) {
        endTask(task);
        return;
    }
    // Checked before the result is read. With a timeout of 600 s begun at boot time 1000 s, the
    // first pass at 1600 s or later gives up, and checkAgain() picks up a result that came too
    // late.
    if (bootNow() >= deadline) {
        setPhase(TerminalTimedOut{});
        endTask(task);
        return;
    }
    const auto result = attemptResult();
    if (result == LoginAttempts::Result::ok) {
        finishTerminalLogin(task, profile);
        return;
    }
    const bool failed = result == LoginAttempts::Result::failed;
    // A failure doesn't end the wait, since the user may run the same command again. The note is
    // set only when the result turns to failed: for failed, failed, none, failed it is set on the
    // first and fourth pass.
    if (failed && !lastFailed) setNote(terminalFailedNote());
    // The task keeps its interrupt: a weak hold, or the two would keep each other alive.
    task->interrupt = [this, weak = std::weak_ptr<Task>(task)] {
        // Cancelled before the task ends: endTask() may run a follow-up that starts a new poll on
        // this same timer, and a later cancel would kill that one.
        pollTimer_->cancel();
        if (const auto held = weak.lock()) endTask(held);
    };
    pollTimer_->start(deps_.pollInterval, [this, task, profile = std::move(profile), deadline, failed] {
        // The pause is over, so there is nothing left to interrupt; the next pass sets it again if
        // it waits.
        task->interrupt = nullptr;
        pollPass(task, profile, deadline, failed);
    });
}

// None means no attempt or no result to go by, and also a result that couldn't be read. In that
// last case the note explains it and the poll goes on.
std::optional<LoginAttempts::Result> ProfileSheetModel::attemptResult() {
    if (!attempt_) return std::nullopt;
    try {
        return LoginAttempts(deps_.paths).read(*attempt_);
    } catch (const std::exception& error) {
        setNote(std::string("Couldn't read the ") + SystemWords().terminalLogin() + "'s result (" + error.what() +
                "). Check Again checks the account itself.");
        return std::nullopt;
    }
}

// The account in the config comes before the one in the sheet's copy, which may be older. None
// when neither has one.
std::optional<Identity> ProfileSheetModel::recordedIdentity(const Profile& profile) const {
    std::optional<Account> account = profile.account;
    if (const auto config = readConfig())
        if (const auto stored = config->profile(profile.id); stored && stored->account) account = stored->account;
    if (!account) return std::nullopt;
    return Identity{account->email, std::nullopt, account->organization};
}

// Called once the attempt's result is ok, so a failed verify() doesn't undo the login; it only
// means that the identity has to come from the records.
void ProfileSheetModel::finishTerminalLogin(const std::shared_ptr<Task>& task, const Profile& profile) {
    // Who signed in in the terminal is the tool's to say; the recorded account only stands in when
    // it cannot answer.
    onGuiThread(this, runJob([flow = loginFlow(), profile, stop = task->stop.get_token()] {
                    return flow.verify(profile, stop);
                }),
                [this, task, profile](LoginFlow::Outcome outcome) {
                    if (task->stop.stop_requested()) {
                        endTask(task);
                        return;
                    }
                    if (const auto* in = std::get_if<LoginFlow::Outcome::LoggedIn>(&outcome.value)) {
                        finishLogin(task, LoginFlow::Outcome::loggedIn(in->identity));
                    } else {
                        // May carry no identity at all. finishLogin() still passes it through the
                        // account check.
                        finishLogin(task, LoginFlow::Outcome::loggedIn(recordedIdentity(profile)));
                    }
                });
}

void ProfileSheetModel::checkAgain() {
    if (!profile_ || isChecking_ || task_ || isCancelling_) return;
    // Only a wait that has timed out can be checked; before that the poll is still looking by
    // itself.
    if (!std::holds_alternative<TerminalTimedOut>(phase_)) return;
    const Profile profile = *profile_;
    // The attempt stays the same, so a command the user copied earlier still counts.
    setPhase(Terminal{loginCommand(profile)});
    setChecking(true);
    const auto task = startTask();
    // Marked on the task, so isChecking_ goes back whichever way the check ends, without each path
    // having to remember it.
    task->checking = true;
    const auto result = attemptResult();
    if (result == LoginAttempts::Result::failed) {
        // The new poll starts before the old task ends, so endTask() finds another task in task_
        // and leaves it there. The wait gets a full new timeout.
        pollTerminal(profile);
        endTask(task);
        return;
    }
    if (result == LoginAttempts::Result::ok) {
        finishTerminalLogin(task, profile);
        return;
    }
    // The answer of a slow check counts only while the sheet still waits for the terminal and
    // nobody has asked the check to stop.
    const auto stale = [this, task] {
        return task->stop.stop_requested() || !std::holds_alternative<Terminal>(phase_);
    };
    // With no result on record, the account itself is asked, which also finds a login made in some
    // other way.
    onGuiThread(this, runJob([flow = loginFlow(), profile, stop = task->stop.get_token()] {
                    return flow.verify(profile, stop);
                }),
                [this, task, profile, stale](LoginFlow::Outcome outcome) {
                    if (stale()) {
                        endTask(task);
                        return;
                    }
                    const auto* in = std::get_if<LoginFlow::Outcome::LoggedIn>(&outcome.value);
                    if (!in) {
                        pollTerminal(profile);
                        endTask(task);
                        return;
                    }
                    wrongAccount(task, in->identity,
                                 [this, task, profile, stale, identity = in->identity](std::optional<std::string> refusal) {
                                     if (stale()) {
                                         endTask(task);
                                     } else if (!refusal) {
                                         finishLogin(task, LoginFlow::Outcome::loggedIn(identity));
                                     } else {
                                         // The tool is still on an account this profile can't take:
                                         // nothing is said, and the wait for the Terminal login goes
                                         // on, whose own result tells what went wrong.
                                         pollTerminal(profile);
                                         endTask(task);
                                     }
                                 });
                });
}

// ---- Cancelling -------------------------------------------------------------------------------------

QFuture<void> ProfileSheetModel::cancelAndWait() {
    // Begins the cancel, or waits for the one under way, where cancel() itself would give a future
    // that is finished already.
    if (!isCancelling_) return cancel();
    auto waiter = std::make_shared<QPromise<void>>();
    waiter->start();
    cancelWaiters_.push_back(waiter);
    return waiter->future();
}

QFuture<void> ProfileSheetModel::cancel() {
    if (isCancelling_) return ready();
    isCancelling_ = true;
    // Kept from before the stop, because the running task may still change the phase while it
    // ends.
    const Phase remembered = phase_;
    // Otherwise the sheet could finish and activate the profile that is being discarded.
    autoFinishTimer_->cancel();
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    stopTask([this, remembered, done] {
        const auto end = [this, done] {
            dropLocks();
            // Cleared before the futures finish, so whoever waited can start a new action straight
            // away.
            isCancelling_ = false;
            done->finish();
            for (const auto& waiter : std::exchange(cancelWaiters_, {})) waiter->finish();
        };
        // A re-login has no profile of its own making to discard, and neither has an add that
        // never got as far as creating one.
        if (!purpose_.isAdd() || !profile_) {
            setPhase(Done{});
            end();
            return;
        }
        const Profile profile = *profile_;
        // Still in the form means that no login ran, so there are no credentials to remove. No
        // stop token is passed: the discarding itself can't be cancelled.
        onGuiThread(this,
                    answerJob([onboarding = onboarding(), profile, credentials = !std::holds_alternative<Form>(phase_),
                               holding = holding(), holder = held_] {
                        onboarding.abandon(profile, credentials, holding);
                    }),
                    [this, end, profile, remembered](const Answer<std::monostate>& answer) {
                        const auto* error = errorOf(answer);
                        // Something else holds the lock, so the profile can't be discarded now.
                        // The sheet stays open with a note, and if it was waiting for the
                        // terminal, that wait goes on.
                        if (error && isBusyLock(*error)) {
                            setNote(errorText(*error));
                            if (std::holds_alternative<Terminal>(remembered)) pollTerminal(profile);
                        } else if (error && !is<ProfileError::Kind, ProfileError>(*error, ProfileError::Kind::notPending)) {
                            setNote(keptPending(profile.id, *error));
                            setPhase(Done{});
                        } else {
                            // Also reached when the profile was no longer pending, such as when
                            // finish() activated it before the cancel had its turn.
                            profile_.reset();
                            setPhase(Done{});
                        }
                        end();
                    });
    });
    return done->future();
}

}  // namespace zumbrel
