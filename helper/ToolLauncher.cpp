#include "ToolLauncher.hpp"

#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <ostream>

#include "HelperServices.hpp"
#include "ResumePicker.hpp"
#include "ToolSessionArguments.hpp"
#include "core/launch/ClaudeLaunchSeed.hpp"
#include "core/launch/LaunchCommand.hpp"
#include "core/launch/LaunchLog.hpp"
#include "core/launch/StatusLine.hpp"
#include "core/platform/Random.hpp"
#include "core/platform/Unicode.hpp"
#include "core/process/DetachedSpawn.hpp"
#include "core/process/EnvPolicy.hpp"
#include "core/process/LiveProcessInspector.hpp"
#include "core/process/LiveProcessRunner.hpp"
#include "core/process/ProgramStart.hpp"
#include "core/profiles/ClaudeAccountSeed.hpp"
#include "core/profiles/OperationLock.hpp"
#include "core/profiles/SharedSetup.hpp"
#include "core/providers/AdapterContext.hpp"
#include "core/providers/ToolCommand.hpp"
#include "core/resolution/ChosenFromResolution.hpp"
#include "core/resolution/IdentityState.hpp"
#include "core/resolution/ProfileResolver.hpp"
#include "core/resolution/ResolutionError.hpp"
#include "core/scoring/Scorer.hpp"
#include "core/sessions/SessionFolders.hpp"
#include "core/sessions/SessionOrigins.hpp"
#include "core/sessions/ShellKeyNotes.hpp"
#include "core/store/ConfigStore.hpp"
#include "core/store/PathMatcher.hpp"
#include "core/store/SessionHub.hpp"
#include "core/store/StateStore.hpp"
#include "core/store/WeekCounters.hpp"
#include "core/support/TerminalText.hpp"
#include "core/uninstall/CLIPathLog.hpp"

namespace zumbrel::helper {

namespace fs = std::filesystem;

// The conversation `--continue` resumes.
struct ToolLauncher::Continuation {
    SessionSummary session;
    // The account the conversation last ran on, when known.
    std::optional<ProfileID> ranOn;
    // The folder the conversation was started in, when known.
    std::optional<std::string> origin;
    // Whether the user chose among several.
    bool picked = false;
};

namespace {

std::optional<std::string> variable(const std::map<std::string, std::string>& environment, const std::string& name) {
    const auto found = environment.find(name);
    if (found == environment.end()) return std::nullopt;
    return found->second;
}

// How the session was opened, as far as this process can tell: the terminal program that says its
// name, else whether there is a terminal at all.
std::string launcherName(const std::map<std::string, std::string>& environment, bool terminal) {
    if (auto program = variable(environment, "TERM_PROGRAM"); program && !program->empty()) {
        return TerminalText::clean(*program);
    }
    return terminal ? "terminal" : "none";
}

// `error`'s exclusions with the conversation's own account added, ordered by profile id.
std::vector<Scorer::Exclusion> withRanOn(std::vector<Scorer::Exclusion> excluded, const ProfileID& ranOn) {
    excluded.push_back(Scorer::Exclusion{ranOn, std::string(ToolLauncher::ranOnReason)});
    std::stable_sort(excluded.begin(), excluded.end(),
                     [](const auto& a, const auto& b) { return a.profileID.rawValue < b.profileID.rawValue; });
    return excluded;
}

}  // namespace

ToolLauncher::Dependencies ToolLauncher::Dependencies::live() {
    // Everything else the launcher fills in with the live pieces itself.
    Dependencies dependencies;
    dependencies.detach = &ToolLauncher::detach;
    return dependencies;
}

ToolLauncher::ToolLauncher(HelperContext& context, Dependencies dependencies)
    : context_(context), dependencies_(std::move(dependencies)) {
    if (!dependencies_.inspector) dependencies_.inspector = std::make_shared<LiveProcessInspector>();
    if (!dependencies_.runner) dependencies_.runner = std::make_shared<LiveProcessRunner>();
    if (!dependencies_.now) dependencies_.now = systemNow;
    if (!dependencies_.exec) dependencies_.exec = &ToolLauncher::exec;
    if (dependencies_.input == nullptr) dependencies_.input = &std::cin;
    if (!dependencies_.detach) dependencies_.detach = [](const std::function<void()>& work) { work(); };
}

ZumbrelConfig ToolLauncher::without(ZumbrelConfig config, const ProfileID& id, Provider provider) {
    std::erase_if(config.profiles, [&](const Profile& profile) { return profile.id == id; });
    const auto names = [&](const Mapping& mapping) {
        const ProfileID* named = mapping.profile();
        return named != nullptr && *named == id;
    };
    for (auto& project : config.projects) {
        const auto mapping = project.mapping.find(provider);
        if (mapping != project.mapping.end() && names(mapping->second)) project.mapping.erase(mapping);
    }
    const auto fallback = config.settings.fallback.find(provider);
    if (fallback != config.settings.fallback.end() && names(fallback->second)) fallback->second = Mapping::makeAuto();
    return config;
}

std::string ToolLauncher::currentFolder() const {
    const fs::path folder = dependencies_.folder ? *dependencies_.folder : fs::current_path();
    return PathMatcher::normalize(folder.string(), context_.user);
}

std::optional<ProfileID> ToolLauncher::ranOn(Provider provider, const std::string& session) const {
    if (auto origin = SessionOrigins(context_.paths).origin(session)) return origin;
    // A conversation opened by its id before its account was remembered: the newest launch of it.
    const auto records = LaunchLog(context_.paths, dependencies_.inspector).all();
    const std::string wanted = unicode::toLower(session);
    for (auto record = records.rbegin(); record != records.rend(); ++record) {
        if (record->provider == provider && record->sessionID && unicode::toLower(*record->sessionID) == wanted) {
            return record->profileID;
        }
    }
    return std::nullopt;
}

ToolLauncher::Continuation ToolLauncher::pickConversation(Provider provider, const std::string& folder,
                                                          Time now) const {
    const SessionIndex index{SessionHub(context_.paths)};
    const auto sessions = index.sessions(provider, folder, conversationLimit);
    if (sessions.empty()) {
        throw Error("No " + std::string(provider::displayName(provider)) + " conversation to continue in " +
                    TerminalText::clean(folder) + ".");
    }
    Continuation continuation;
    std::size_t chosen = 0;
    if (sessions.size() > 1 && context_.interactive) {
        chosen = ResumePicker::choose(sessions, *dependencies_.input, context_.err, now);
        continuation.picked = true;
    }
    continuation.session = sessions[chosen];
    continuation.ranOn = ranOn(provider, continuation.session.id);
    try {
        const auto lookup = SessionFolders(context_.paths).origin(provider, continuation.session.id, now);
        if (lookup.kind == SessionFolders::Lookup::Kind::found) continuation.origin = lookup.folders.front();
    } catch (const std::exception&) {
        // Where it started is unknown: only this folder's rules apply.
    }
    return continuation;
}

// What the choice of an account reads from the home folder.
struct ToolLauncher::Stored {
    ZumbrelConfig config;
    std::map<ProfileID, UsageSnapshot> snapshots;
    IdentityState identities;
};

// The tool's arguments, and the conversation they open when that is known.
struct ToolLauncher::ToolCall {
    std::vector<std::string> arguments;
    std::optional<std::string> session;
};

void ToolLauncher::launch(const Options& options) const {
    const Provider provider = options.provider;
    const Time now = dependencies_.now();
    const std::string folder = currentFolder();

    // Held until the tool replaces this process: an uninstall does not start under a launch.
    const OperationLock notUninstalling = OperationLock::notUninstalling(context_.paths);

    const Stored stored = readStored();
    std::optional<Continuation> continuation;
    if (options.continueConversation) continuation = pickConversation(provider, folder, now);
    const ProfileResolver::Resolution resolution = chooseAccount(options, stored, folder, continuation, now);
    const Profile& profile = resolution.profile;

    ToolCall call = toolCall(options, profile, folder, continuation);
    const ToolCommand command = prepareTool(profile, folder);
    const LaunchRecord record = recordLaunch(profile, folder, now, command, call.session);
    if (provider == Provider::claude) {
        ClaudeLaunchSeed::seedAfterLaunch(ClaudeAccountSeed(context_.paths, context_.user.home), profile, record,
                                          LaunchLog(context_.paths, dependencies_.inspector), folder);
    }
    noteShellVariables(profile);
    recordForLater(resolution, continuation, call.session, folder, now);

    context_.out.flush();
    context_.err.flush();
    dependencies_.exec(ToolExecution{command.executable, std::move(call.arguments), command.environment});
}

ToolLauncher::Stored ToolLauncher::readStored() const {
    Stored stored{ConfigStore(context_.paths).load(), {}, {}};
    try {
        stored.snapshots = StateStore(context_.paths).snapshots().read();
    } catch (const std::exception& error) {
        // Usage that cannot be read leaves auto without data; a named account still launches.
        context_.err << TerminalText::clean(error.what()) << '\n';
    }
    stored.identities = IdentityState::read(context_.paths);
    return stored;
}

ProfileResolver::Resolution ToolLauncher::chooseAccount(const Options& options, const Stored& stored,
                                                        const std::string& folder,
                                                        const std::optional<Continuation>& continuation,
                                                        Time now) const {
    const Provider provider = options.provider;
    // With `--continue`, any but the one the conversation ran on (unless named).
    std::optional<ProfileID> excluded;
    if (continuation && continuation->ranOn && !options.profile) excluded = continuation->ranOn;
    const ProfileResolver resolver(excluded ? without(stored.config, *excluded, provider) : stored.config,
                                   stored.snapshots, now, context_.user);
    const LaunchFolders folders{folder, continuation ? continuation->origin : std::nullopt};
    ProfileResolver::Resolution resolution = [&] {
        try {
            return resolver.resolve(provider, folders, options.profile, options.force, stored.identities);
        } catch (const Scorer::NoEligibleProfile& error) {
            if (!excluded) throw;
            throw Scorer::NoEligibleProfile(error.provider(), withRanOn(error.excluded(), *excluded));
        } catch (const ResolutionError& error) {
            if (!excluded || error.errorCase() != ResolutionError::Case::noAllowedProfile) throw;
            throw ResolutionError::noAllowedProfile(error.provider(), error.blockers(),
                                                    withRanOn(error.excluded(), *excluded));
        }
    }();
    for (const auto& warning : resolution.warnings) context_.err << TerminalText::clean(warning) << '\n';
    if (resolution.reason) context_.err << TerminalText::clean(*resolution.reason) << '\n';
    return resolution;
}

ToolLauncher::ToolCall ToolLauncher::toolCall(const Options& options, const Profile& profile,
                                              const std::string& folder,
                                              const std::optional<Continuation>& continuation) const {
    const Provider provider = options.provider;
    // The tool's arguments: the resumed conversation, then the user's.
    std::vector<std::string> toolArguments;
    if (continuation) {
        toolArguments = LaunchCommand::relaunch(context_.executable.string(), provider, profile.id, folder,
                                                continuation->session.id, std::nullopt)
                            .arguments;
    }
    toolArguments.insert(toolArguments.end(), options.arguments.begin(), options.arguments.end());

    ToolCall call;
    call.session = continuation ? std::optional(continuation->session.id)
                                : ToolSessionArguments::conversation(provider, toolArguments);
    if (provider == Provider::claude) {
        const auto mcp = SharedSetup(context_.paths, context_.user.home).mcpArguments(toolArguments);
        call.arguments.insert(call.arguments.end(), mcp.begin(), mcp.end());
        if (!StatusLine::hasSettingsFlag(toolArguments)) {
            const auto settings = StatusLine::settingsArguments(context_.executable.string(), profile.id);
            call.arguments.insert(call.arguments.end(), settings.begin(), settings.end());
        }
        // A new conversation gets its id now, so the launch can be recorded with it.
        if (!call.session && ToolSessionArguments::acceptsSessionID(toolArguments)) {
            call.session = unicode::toLower(random::uuid());
            call.arguments.push_back("--session-id");
            call.arguments.push_back(*call.session);
        }
    }
    call.arguments.insert(call.arguments.end(), toolArguments.begin(), toolArguments.end());
    return call;
}

ToolCommand ToolLauncher::prepareTool(const Profile& profile, const std::string& folder) const {
    // Found as the user's terminal finds it, with the account's environment.
    const AdapterContext adapterContext(dependencies_.runner, HelperServices::toolLocator(context_, dependencies_.runner),
                                        context_.environment, context_.user.home, dependencies_.now, nullptr,
                                        Duration::zero(), folder);
    return ToolCommand::prepare(profile, adapterContext);
}

LaunchRecord ToolLauncher::recordLaunch(const Profile& profile, const std::string& folder, Time now,
                                        const ToolCommand& command, const std::optional<std::string>& session) const {
    const ZumbrelPaths& paths = context_.paths;
    // Recorded for this process: the tool takes it over with its id and start time.
    const auto pid = static_cast<std::int32_t>(getpid());
    const auto fingerprint = dependencies_.inspector->fingerprint(pid);
    if (!fingerprint) throw Error("Couldn't read this process's start time, so the launch can't be recorded.");
    const LaunchRecord record{profile.id,
                              profile.provider,
                              folder,
                              now,
                              launcherName(context_.environment, context_.interactive),
                              *fingerprint,
                              command.executable.string(),
                              session,
                              dependencies_.inspector->hasTerminal(pid)};
    const LaunchLog log(paths, dependencies_.inspector);
    std::optional<LaunchRecord> open;
    {
        // Under the account's lock, so that a removal or sign-in of the account is not under way,
        // and, under the log's lock, the account is checked once more: the last chance to refuse.
        const OperationLock account = OperationLock::account(profile.id, paths);
        open = log.record(
            record,
            [&] {
                const auto stored = ConfigStore(paths).load().profile(profile.id);
                if (!stored) throw ResolutionError::unknownProfile(profile.id.rawValue);
                if (stored->state != ProfileState::active) throw ResolutionError::notReady(profile.id, stored->state);
            },
            [] {});
    }
    if (open) {
        throw Error("This conversation is already open in another session (" +
                    TerminalText::clean(open->profileID.rawValue) + ", pid " + std::to_string(open->process.pid) +
                    "), so it wasn't opened again. Quit it there first.");
    }
    return record;
}

void ToolLauncher::noteShellVariables(const Profile& profile) const {
    std::vector<std::string> shellVariables;
    for (const auto& name : EnvPolicy::scrubbedNames(profile.provider)) {
        if (auto value = variable(context_.environment, name); value && !value->empty()) shellVariables.push_back(name);
    }
    for (const auto& name : ShellKeyNotes(context_.paths).take(shellVariables)) {
        context_.err << ShellKeyNotes::message(name, profile.id) << '\n';
    }
}

void ToolLauncher::recordForLater(const ProfileResolver::Resolution& resolution,
                                  const std::optional<Continuation>& continuation,
                                  const std::optional<std::string>& session, const std::string& folder,
                                  Time now) const {
    const ZumbrelPaths& paths = context_.paths;
    const Profile& profile = resolution.profile;
    const Provider provider = profile.provider;
    const bool switched = continuation && continuation->ranOn && *continuation->ranOn != profile.id;
    const bool picked = continuation && continuation->picked;
    dependencies_.detach([&] {
        if (session) {
            try {
                SessionFolders(paths).record(provider, *session, folder, now);
            } catch (const std::exception&) {
                // Only a later lookup of where the conversation started misses it.
            }
            try {
                SessionOrigins(paths).record(*session, profile.id, now);
            } catch (const std::exception&) {
                // Only a later `--continue` misses which account it ran on.
            }
        }

        CLIPathLog(paths, context_.user.home).observe(variable(context_.environment, "PATH"));

        const WeekCounters counters(paths);
        counters.add(WeekCounters::Key::launch(provider), 1);
        counters.add(WeekCounters::Key::chosen(chosenFromResolution(resolution)), 1);
        if (picked) counters.add(WeekCounters::Key::resumePicker(), 1);
        if (switched) counters.add(WeekCounters::Key::switchCommand(), 1);
    });
}

void ToolLauncher::detach(const std::function<void()>& work) {
    std::cout.flush();
    std::cerr.flush();
    DetachedSpawn::run(work);
}

void ToolLauncher::exec(const ToolExecution& execution) {
    const ProgramLists program(execution.executable.string(), execution.arguments, execution.environment);
    std::cout.flush();
    std::cerr.flush();
    replaceProcess(program);
}

}  // namespace zumbrel::helper
