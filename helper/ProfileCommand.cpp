#include "ProfileCommand.hpp"

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <memory>
#include <vector>

#include "CommandError.hpp"
#include "core/launch/StatusLine.hpp"
#include "core/model/Slug.hpp"
#include "core/process/SignalStop.hpp"
#include "core/profiles/LoginAttempts.hpp"
#include "core/profiles/OperationLock.hpp"
#include "core/profiles/ProfileError.hpp"
#include "core/store/ConfigStore.hpp"
#include "core/support/TerminalText.hpp"

namespace zumbrel::helper {

namespace {

std::string padded(const std::string& text, std::size_t width) {
    const std::size_t shown = StatusLine::visibleWidth(text);
    return shown >= width ? text : text + std::string(width - shown, ' ');
}

Provider toolNamed(const std::string& name) {
    const auto provider = provider::fromCliName(name);
    if (!provider) {
        throw CLI::ValidationError("Unknown tool '" + TerminalText::clean(name) + "'. Use claude, codex or agy.");
    }
    return *provider;
}

// The profile as config.json holds it now; unknownProfile when it is not there.
Profile storedProfile(const HelperContext& context, const ProfileID& id) {
    if (auto profile = ConfigStore(context.paths).load().profile(id)) return *profile;
    throw ProfileError::unknownProfile(id.rawValue);
}

// What a new profile that could be neither finished nor given up is left as, why, and the two
// ways on from there. The id comes from a valid name, so it can be put into a command as it is.
std::string keptPending(const ProfileID& id, const std::exception& why) {
    const std::string& shown = id.rawValue;
    std::string text = "Kept pending " + shown + ": " + why.what();
    // A folder its tool couldn't log out of: that sentence gives the way on itself.
    if (const auto* error = dynamic_cast<const ProfileError*>(&why);
        error != nullptr && error->kind() == ProfileError::Kind::logoutFailed)
        return text;
    return text + "\nSign it in with `zumbrel profile login " + shown + "`, or remove it with `zumbrel profile rm " +
           shown + "`.";
}

// Whether config.json still holds `profile` as pending. A file that can't be read counts as yes:
// marking the profile active is a write of that file, which can't have gone through either.
bool stillPending(const HelperContext& context, const Profile& profile) {
    try {
        const auto stored = ConfigStore(context.paths).load().profile(profile.id);
        return stored && stored->isSameAccount(profile) && stored->state == ProfileState::pending;
    } catch (const std::exception&) {
        return true;
    }
}

// Shows each line a login prints, cleaned of control characters.
LoginFlow::Mode loginMode(HelperContext& context, bool terminal) {
    if (terminal) return LoginFlow::Mode::terminal();
    return LoginFlow::Mode::inProcess([&context](const std::string& line) {
        context.out << TerminalText::clean(line) << '\n';
        context.out.flush();
    });
}

std::string signedInText(const ProfileID& id, const std::optional<Identity>& identity) {
    std::string text = id.rawValue;
    if (identity && identity->email && !identity->email->empty()) {
        text += " as " + TerminalText::clean(*identity->email);
    }
    return text;
}

// The message of a login outcome that is not `loggedIn`.
std::string failureText(const LoginFlow::Outcome& outcome) {
    if (const auto* failed = std::get_if<LoginFlow::Outcome::Failed>(&outcome.value)) return failed->message;
    if (const auto* unverified = std::get_if<LoginFlow::Outcome::VerificationFailed>(&outcome.value)) {
        return unverified->message;
    }
    return "The login was cancelled.";
}

// The failure of a sign-in that the user cut short, with the status a shell gives for the signal.
CommandError interrupted(int status) {
    return CommandError(failureText(LoginFlow::Outcome::cancelled()), status);
}

CommandError interrupted(const SignalStop& interrupts) {
    return interrupted(interrupts.exitStatus());
}

// Whether a tool attached to our terminal ended with the user's Ctrl-C (130) or Ctrl-\ (131). A
// tool that puts the terminal in raw mode reads those keys itself and ends with that status, and
// no signal reaches this process; one that leaves the terminal alone is ended by the signal, as
// this process would be.
bool endedByTheUser(std::int32_t status) {
    return status == 128 + SIGINT || status == 128 + SIGQUIT;
}

// Whether the account that signed in may be used for the profile; the onboarding check, with a
// failure to check counted as a refusal.
std::optional<std::string> refusal(const ProfileOnboarding& onboarding, const Profile& profile,
                                   const std::optional<Identity>& identity, bool adding, std::stop_token stop) {
    try {
        return onboarding.accountProblem(profile, identity, adding, stop);
    } catch (const std::exception& error) {
        return "Couldn't check which account this is: " + std::string(error.what());
    }
}

}  // namespace

void runProfileList(HelperContext& context) {
    const auto config = ConfigStore(context.paths).load();
    if (config.profiles.empty()) {
        context.out << FirstRun::listHint() << '\n';
        return;
    }
    struct Row {
        std::string id, name, state, account, flags;
    };
    std::vector<Row> rows;
    std::size_t idWidth = 0, nameWidth = 0, stateWidth = 0, accountWidth = 0;
    for (const auto& profile : config.profiles) {
        Row row{TerminalText::clean(profile.id.rawValue), TerminalText::clean(profile.name),
                std::string(json::enumName(profile.state)), "", ""};
        if (profile.account) row.account = TerminalText::clean(profile.account->email);
        if (profile.hidden) row.flags = "hidden";
        if (config.settings.pinnedProfile == profile.id) row.flags += row.flags.empty() ? "pinned" : ", pinned";
        idWidth = std::max(idWidth, StatusLine::visibleWidth(row.id));
        nameWidth = std::max(nameWidth, StatusLine::visibleWidth(row.name));
        stateWidth = std::max(stateWidth, row.state.size());
        accountWidth = std::max(accountWidth, StatusLine::visibleWidth(row.account));
        rows.push_back(std::move(row));
    }
    for (const auto& row : rows) {
        std::string line = padded(row.id, idWidth) + "  " + padded(row.name, nameWidth) + "  " +
                           padded(row.state, stateWidth) + "  " + padded(row.account, accountWidth);
        if (!row.flags.empty()) line += "  " + row.flags;
        while (!line.empty() && line.back() == ' ') line.pop_back();
        context.out << line << '\n';
    }
}

Profile runProfileAdd(HelperContext& context, const HelperServices& services, Provider provider,
                      const std::string& name) {
    // A Ctrl-C or Ctrl-\, a kill or a closed terminal ends the sign-in as a cancellation does: the
    // tool and the check after it are ended and the new profile is given up, rather than this
    // process going at once and leaving both behind with the profile pending.
    const SignalStop interrupts;
    const std::stop_token stop = interrupts.token();

    const std::string slug = Slug::make(name);
    // Antigravity keeps one login: the manager refuses it with the sentence that names `adopt`.
    if (provider != Provider::antigravity) Slug::validate(slug);
    const ProfileID id(provider, slug);

    const auto notUninstalling = OperationLock::notUninstalling(context.paths);
    const auto account = OperationLock::account(id, context.paths);
    if (provider != Provider::antigravity && ConfigStore(context.paths).load().profile(id)) {
        throw CommandError(id.rawValue + " already exists.");
    }
    if (stop.stop_requested()) throw interrupted(interrupts);
    const Profile profile = services.manager.createPending(provider, name, slug);
    const auto onboarding = services.onboarding();

    // From here on every failure either gives the new profile up or says that it is kept.
    //
    // Gives the new profile up (holding its locks) and fails with `message`; a profile that can't
    // be given up stays pending and the user is told so. Signals that come meanwhile are held off,
    // so the giving up is not cut short in turn.
    const auto giveUp = [&](const std::string& message, bool credentialsMayExist) -> Profile {
        const int status = interrupts.caught() ? interrupts.exitStatus() : 1;
        try {
            onboarding.abandon(profile, credentialsMayExist, true);
        } catch (const std::exception& error) {
            throw CommandError(message + "\n" + keptPending(profile.id, error), status);
        }
        throw CommandError(message, status);
    };
    const auto cancelled = LoginFlow::Outcome::cancelled();

    context.out << "Signing in " << profile.id.rawValue << "…\n";
    context.out.flush();
    LoginFlow::Outcome outcome = cancelled;
    try {
        outcome = services.login.login(profile, loginMode(context, false), true, stop);
    } catch (const std::exception& error) {
        // The tool may have run and stored the account before the failure.
        return giveUp(error.what(), true);
    }
    if (stop.stop_requested()) outcome = cancelled;
    const auto* loggedIn = std::get_if<LoginFlow::Outcome::LoggedIn>(&outcome.value);
    if (loggedIn == nullptr) return giveUp(failureText(outcome), outcome.mayHaveStoredCredentials());
    const auto problem = refusal(onboarding, profile, loggedIn->identity, true, stop);
    if (stop.stop_requested()) return giveUp(failureText(cancelled), cancelled.mayHaveStoredCredentials());
    if (problem) return giveUp(*problem, true);

    try {
        onboarding.activate(profile, loggedIn->identity);
    } catch (const std::exception& error) {
        // The account signed in and was accepted: it is kept to be finished once the trouble is
        // mended, as the app's sheet keeps it. An activation that got as far as marking the
        // profile active has only its account left to record, which the next poll does.
        if (stillPending(context, profile)) throw CommandError(keptPending(profile.id, error));
        throw;
    }
    context.out << "Added " << signedInText(profile.id, loggedIn->identity) << ".\n";
    return storedProfile(context, profile.id);
}

Profile runProfileAdopt(HelperContext& context, const HelperServices& services, Provider provider,
                        const std::string& name) {
    const Profile profile = services.manager.adopt(provider, name, Slug::make(name));
    context.out << "Adopted " << provider::displayName(provider) << "'s own login as " << profile.id.rawValue
                << ".\n";
    return profile;
}

void runProfileLogin(HelperContext& context, const HelperServices& services, const ProfileID& id, bool terminal,
                     const std::optional<std::string>& attempt) {
    // A signal ends the sign-in and its check as a cancellation does (see runProfileAdd). In a
    // terminal the user's Ctrl-C or Ctrl-\ reaches the tool, as a signal or as a key it reads
    // itself, and the tool ends with it: the user's interruption, not the tool's status, is the
    // result.
    SignalStop interrupts;
    const std::stop_token stop = interrupts.token();
    const auto record = [&](LoginAttempts::Result result) {
        if (attempt) LoginAttempts(context.paths).record(*attempt, result);
    };

    std::optional<Identity> identity;
    try {
        const auto notUninstalling = OperationLock::notUninstalling(context.paths);
        const auto account = OperationLock::account(id, context.paths);
        const Profile profile = storedProfile(context, id);
        const bool adding = profile.state == ProfileState::pending;

        // The status the attached tool ended with, once it has.
        std::optional<std::int32_t> toolStatus;
        LoginFlow login = services.login;
        login.runAttached = [&toolStatus, run = services.login.runAttached](const ProcessSpec& spec,
                                                                            std::stop_token toolStop) {
            toolStatus = run ? run(spec, toolStop) : LoginFlow::attachedProcess(spec, toolStop);
            return *toolStatus;
        };
        const auto outcome = login.login(profile, loginMode(context, terminal), true, stop);
        // The tool may have ended with the Ctrl-C before the thread that takes our signals saw it.
        if (terminal) interrupts.settle();
        if (stop.stop_requested()) throw interrupted(interrupts);
        if (toolStatus && endedByTheUser(*toolStatus)) throw interrupted(*toolStatus);
        const auto* loggedIn = std::get_if<LoginFlow::Outcome::LoggedIn>(&outcome.value);
        if (loggedIn == nullptr) throw CommandError(failureText(outcome));
        identity = loggedIn->identity;

        // Checked as the app checks a login it ran: a terminal login must not attach an account
        // the app would refuse. The refused account is signed out of the folder again.
        const auto onboarding = services.onboarding();
        const auto problem = refusal(onboarding, profile, identity, adding, stop);
        if (stop.stop_requested()) throw interrupted(interrupts);
        if (problem) {
            std::string message = *problem;
            if (const auto signOutFailure = services.login.signOut(profile)) {
                message += "\nCouldn't log it out again: " + *signOutFailure;
            }
            throw CommandError(message);
        }
        if (adding) onboarding.activate(profile, identity);
    } catch (...) {
        // Not swallowed: whatever ended the login is passed on once the attempt is recorded.
        try {
            record(LoginAttempts::Result::failed);
        } catch (const std::exception&) {
            // The login's own failure is the one to report.
        }
        throw;
    }
    record(LoginAttempts::Result::ok);
    context.out << "Logged in " << signedInText(id, identity) << ".\n";
}

void runProfileUnhide(HelperContext& context, const HelperServices& services, const ProfileID& id) {
    services.manager.setHidden(id, false);
    context.out << TerminalText::clean(id.rawValue) << " is shown again.\n";
}

void runProfileRemove(HelperContext& context, const HelperServices& services, const ProfileID& id) {
    const Profile profile = storedProfile(context, id);
    if (profile.state == ProfileState::pending) {
        services.onboarding().abandon(profile, true, false);
        context.out << "Removed " << profile.id.rawValue << ", which wasn't signed in yet.\n";
        return;
    }
    switch (services.removal(context).remove(id)) {
        case ProfileRemoval::Result::removed:
            context.out << "Removed " << profile.id.rawValue << " and moved its folder to the Trash.\n";
            break;
        case ProfileRemoval::Result::unregistered:
            context.out << "Removed " << profile.id.rawValue << " from Zumbrel; "
                        << provider::displayName(profile.provider) << "'s own login was left as it is.\n";
            break;
    }
}

void addProfileCommands(CLI::App& app, HelperContext& context) {
    auto* profile = app.add_subcommand("profile", "List, add, sign in and remove accounts");
    profile->require_subcommand(1);

    // Built when a profile command runs, not for every command the helper starts with.
    const auto services = [&context] { return HelperServices(context); };

    profile->add_subcommand("ls", "List the profiles")->callback([&context] { runProfileList(context); });

    struct AddOptions {
        std::string tool, name;
    };
    auto add = std::make_shared<AddOptions>();
    auto* addCommand = profile->add_subcommand("add", "Add an account: a new profile, signed in once");
    addCommand->add_option("tool", add->tool, "claude or codex")->required();
    addCommand->add_option("--name", add->name, "The profile's name, e.g. Work")->required();
    addCommand->callback([&context, add, services] {
        const Provider provider = toolNamed(add->tool);
        runProfileAdd(context, services(), provider, add->name);
    });

    auto adopt = std::make_shared<AddOptions>(AddOptions{"", "Main"});
    auto* adoptCommand = profile->add_subcommand("adopt", "Use a tool's own existing login as a profile (agy)");
    adoptCommand->add_option("tool", adopt->tool, "agy")->required();
    adoptCommand->add_option("--name", adopt->name, "The profile's name")->capture_default_str();
    adoptCommand->callback([&context, adopt, services] {
        const Provider provider = toolNamed(adopt->tool);
        runProfileAdopt(context, services(), provider, adopt->name);
    });

    struct LoginOptions {
        std::string id;
        bool terminal = false;
        std::string attempt;
    };
    auto login = std::make_shared<LoginOptions>();
    auto* loginCommand = profile->add_subcommand("login", "Sign a profile in (again)");
    loginCommand->add_option("id", login->id, "The profile's id")->required();
    loginCommand->add_flag("--terminal", login->terminal, "Run the tool's login in this terminal");
    loginCommand->add_option("--attempt", login->attempt, "The app's login attempt to record the result under")
        ->check([](const std::string& text) {
            return LoginAttempts::isValid(text) ? std::string() : std::string("must be 16 digits 0-9 and a-f");
        });
    loginCommand->callback([&context, login, services] {
        std::optional<std::string> attempt;
        if (!login->attempt.empty()) attempt = login->attempt;
        runProfileLogin(context, services(), ProfileID(login->id), login->terminal, attempt);
    });

    auto unhide = std::make_shared<std::string>();
    auto* unhideCommand = profile->add_subcommand("unhide", "Show a hidden profile again");
    unhideCommand->add_option("id", *unhide, "The profile's id")->required();
    unhideCommand->callback([&context, unhide, services] { runProfileUnhide(context, services(), ProfileID(*unhide)); });

    auto remove = std::make_shared<std::string>();
    auto* removeCommand = profile->add_subcommand("rm", "Sign a profile out and remove it");
    removeCommand->add_option("id", *remove, "The profile's id")->required();
    removeCommand->callback([&context, remove, services] { runProfileRemove(context, services(), ProfileID(*remove)); });
}

}  // namespace zumbrel::helper
