// Account and project actions: the changes the views ask for, handed to the core services on the
// serial job queue; the links every active profile needs; stopping for the uninstall.

#include <QtCore/QPointer>

#include <chrono>
#include <exception>
#include <string_view>
#include <utility>

#include "app/model/AppModel.hpp"
#include "app/model/Jobs.hpp"
#include "app/model/LoginItemModel.hpp"
#include "app/model/PollScheduler.hpp"
#include "app/model/Problems.hpp"
#include "core/launch/LaunchLog.hpp"
#include "core/launch/LiveSessionCheck.hpp"
#include "core/platform/Files.hpp"
#include "core/process/CLILocator.hpp"
#include "core/process/LiveProcessInspector.hpp"
#include "core/process/LiveProcessRunner.hpp"
#include "core/profiles/LoginFlow.hpp"
#include "core/profiles/ProfileManager.hpp"
#include "core/profiles/ProfileRemoval.hpp"
#include "core/profiles/RemovalError.hpp"
#include "core/profiles/SharedSetup.hpp"
#include "core/projects/ProjectRegistry.hpp"
#include "core/store/ConfigStore.hpp"
#include "core/store/SessionHub.hpp"
#include "core/store/StoreError.hpp"
#include "core/uninstall/CLILink.hpp"
#include "core/uninstall/LiveSystemCleanup.hpp"
#include "core/uninstall/SystemCleanupError.hpp"
#include "core/uninstall/Uninstaller.hpp"

namespace zumbrel {

namespace {

using namespace std::chrono_literals;
using fs_path = std::filesystem::path;

// A tool's `--version` may take this long.
constexpr Duration versionTimeout = 5s;
// The sign-in sheet's polling, its wait for a terminal sign-in and its pause before finishing.
constexpr Duration sheetPollInterval = 3s;
constexpr Duration sheetTerminalTimeout = 600s;
constexpr Duration sheetAutoFinish = 800ms;

// How a change ended: the failure's sentence, and whether the failure was one of writing into the
// home (a lock file or a document that couldn't be made, opened or replaced).
struct Changed {
    AppModel::Refusal refusal;
    bool writingHome = false;
};

Changed outcomeOf(const std::function<void()>& change) {
    try {
        change();
        return {};
    } catch (const StoreError& error) {
        return {std::string(error.what()), error.kind() == StoreError::Kind::io};
    } catch (const FileSystemError& error) {
        return {std::string(error.what()), true};
    } catch (const std::exception& error) {
        return {std::string(error.what())};
    }
}

// What a failed change says: its own sentence.
std::optional<std::string> failureOf(const std::function<void()>& change) {
    return outcomeOf(change).refusal;
}

// The failures' sentences one a line; none when there were none.
std::optional<std::string> joined(const std::vector<std::optional<std::string>>& outcomes) {
    std::optional<std::string> text;
    for (const auto& failure : outcomes) {
        if (!failure) continue;
        text = text ? *text + "\n" + *failure : *failure;
    }
    return text;
}

// Why a removal refused for a running session: leftovers of closed windows when every running
// launch of the account lost its terminal (their pids named, newest first), else the refusal's
// own sentence.
std::string sessionActive(const ProfileID& id, const RemovalError& error, const ZumbrelPaths& paths,
                          const std::shared_ptr<const ProcessInspecting>& inspector) {
    std::vector<LaunchRecord> records;
    try {
        records = LaunchLog(paths, inspector).active(id);
    } catch (const std::exception&) {
        return error.what();
    }
    if (records.empty()) return error.what();
    std::string listed;
    std::string command;
    for (const LaunchRecord& record : records) {
        // A state that cannot be read counts as a terminal: only a sure leftover is named.
        if (inspector->hasTerminal(record.process.pid)) return error.what();
        listed += (listed.empty() ? "" : ", ") + std::to_string(record.process.pid);
        command += (command.empty() ? "" : " ") + std::to_string(record.process.pid);
    }
    return id.rawValue + "'s session (pid " + listed +
           ") has no terminal: it was left over from a closed window. End it (Settings → General → Uninstall "
           "shows End Leftovers, or `kill " +
           command + "`), then try again.";
}

}  // namespace

void AppModel::initActions() {
    homeJobs_ = std::make_unique<HomeJobs>(this);
    if (!ports_.inspector) ports_.inspector = std::make_shared<LiveProcessInspector>();
    if (!ports_.pickFolders) ports_.pickFolders = [] { return QtFuture::makeReadyFuture(std::vector<QString>()); };
}

QFuture<AppModel::Refusal> AppModel::configure(std::function<void()> change) {
    auto job = runSerialJob([change = std::move(change)] { return outcomeOf(change); });
    auto done = onGuiThread(this, job, [this](const Changed& outcome) {
        setActionError(outcome.refusal, outcome.writingHome);
        reloadConfig();
        return outcome.refusal;
    });
    homeJobs_->join(done);
    return done;
}

QFuture<AppModel::Refusal> AppModel::pin(const Profile& profile) {
    return configure(
        [manager = ProfileManager(paths_, ports_.inspector, clock_), id = profile.id] { manager.pin(id); });
}

QFuture<AppModel::Refusal> AppModel::unpin() {
    return configure([manager = ProfileManager(paths_, ports_.inspector, clock_)] { manager.unpin(); });
}

QFuture<AppModel::Refusal> AppModel::setHidden(const Profile& profile, bool hidden) {
    return configure([manager = ProfileManager(paths_, ports_.inspector, clock_), id = profile.id, hidden] {
        manager.setHidden(id, hidden);
    });
}

QFuture<AppModel::Refusal> AppModel::removeProject(const Project::Registration& registration) {
    return configure([registry = ProjectRegistry(paths_, clock_), registration] { registry.remove(registration); });
}

QFuture<AppModel::Refusal> AppModel::setMapping(const Mapping& mapping, Provider provider,
                                                const Project::Registration& registration) {
    return configure([registry = ProjectRegistry(paths_, clock_), mapping, provider, registration] {
        registry.map(registration.path, provider, mapping, registration);
    });
}

QFuture<AppModel::Refusal> AppModel::updateSettings(std::function<void(Settings&)> change) {
    return configure([paths = paths_, change = std::move(change)] {
        ConfigStore(paths).update([&](ZumbrelConfig& config) { change(config.settings); });
    });
}

QFuture<AppModel::Refusal> AppModel::setFallback(const Mapping& mapping, Provider provider) {
    return updateSettings(
        [mapping, provider](Settings& settings) { settings.fallback.insert_or_assign(provider, mapping); });
}

QFuture<std::optional<std::string>> AppModel::remove(const Profile& profile) {
    auto job = runSerialJob([paths = paths_, context = context_, inspector = ports_.inspector, clock = clock_,
                             id = profile.id]() -> std::optional<std::string> {
        try {
            ProfileManager manager(paths, inspector, clock);
            const ProfileRemoval removal(manager, LoginFlow(context, manager, LoginFlow::attachedProcess),
                                         LiveSessionCheck::of(LaunchLog(paths, inspector)),
                                         ProfileRemoval::userTrash(paths.user()));
            removal.remove(id);
            return std::nullopt;
        } catch (const RemovalError& error) {
            if (error.kind() == RemovalError::Kind::sessionActive) return sessionActive(id, error, paths, inspector);
            return std::string(error.what());
        } catch (const std::exception& error) {
            return std::string(error.what());
        }
    });
    auto done = onGuiThread(this, job, [this](std::optional<std::string> failure) {
        reloadConfig();
        return failure;
    });
    homeJobs_->join(done);
    return done;
}

QFuture<AppModel::Refusal> AppModel::chooseProjectFolders() {
    closePopover();
    return onGuiThread(
               this, ports_.pickFolders(),
               [this](const std::vector<QString>& folders) -> QFuture<Refusal> {
                   if (folders.empty()) return QtFuture::makeReadyFuture(Refusal());
                   std::vector<std::string> paths;
                   for (const QString& folder : folders) paths.push_back(folder.toStdString());
                   auto job = runSerialJob([registry = ProjectRegistry(paths_, clock_), paths = std::move(paths)] {
                       // Every folder is tried, whatever became of the one before.
                       std::vector<std::optional<std::string>> outcomes;
                       for (const std::string& path : paths) outcomes.push_back(failureOf([&] { registry.add(path); }));
                       return outcomes;
                   });
                   auto done = onGuiThread(this, job, [this](const std::vector<std::optional<std::string>>& outcomes) {
                       Refusal refused = joined(outcomes);
                       setActionError(refused);
                       reloadConfig();
                       return refused;
                   });
                   homeJobs_->join(done);
                   return done;
               })
        .unwrap();
}

void AppModel::linkSessionHub() {
    // Runs on the GUI thread, at start, before any poll reads conversations while they move.
    const SessionHub hub(paths_);
    const SharedSetup shared(paths_, context_.realHome);
    std::vector<std::optional<std::string>> outcomes;
    for (const Profile& profile : config_.profiles) {
        if (profile.state != ProfileState::active) continue;
        if (!hub.isLinked(profile)) outcomes.push_back(failureOf([&] { hub.link(profile); }));
        if (!shared.isLinked(profile)) outcomes.push_back(failureOf([&] { shared.link(profile); }));
    }
    // Nothing was linked: nothing was written and nothing is shown.
    if (outcomes.empty()) return;
    setActionError(joined(outcomes));
    reloadConfig();
}

QFuture<void> AppModel::refreshNow() {
    reload();
    auto waiter = std::make_shared<QPromise<void>>();
    waiter->start();
    const QFuture<void> future = waiter->future();
    refreshNowWaiters_.push_back(std::move(waiter));
    if (refreshNowWaiters_.size() == 1) {
        // Beside the gate, so it runs even while a scheduled refresh does; the scheduler still
        // cancels it on stop() and sleep, and stopAndWait() waits for it.
        onGuiThread(this, scheduler_->runBesideGate(PollService::Policy::force()), [this] {
            for (const auto& waiting : std::exchange(refreshNowWaiters_, {})) waiting->finish();
        });
    }
    return future;
}

QFuture<void> AppModel::refreshSignedIn(const ProfileID& id) {
    reloadConfig();
    return scheduler_->runNext(PollService::Policy::accounts({id}));
}

QFuture<void> AppModel::stopAndWait() {
    stop();
    // The scheduler hands over its refreshes (Refresh Now's included) before it cancels them; the
    // home jobs are taken once those have ended, so that one started by their ending is awaited.
    return onGuiThread(this, scheduler_->stopAndWait(), [this] { return homeJobs_->whenEnded(); }).unwrap();
}

ProfileSheetDependencies AppModel::sheetDependencies() {
    const QPointer<AppModel> self(this);
    return ProfileSheetDependencies{
        paths_,
        context_,
        commandLine_->cliCommand(),
        launching_->commandHome(),
        [self](const std::string& text) {
            if (self) self->launching().copy(text, "Login command copied. Paste it in a terminal.");
        },
        sheetPollInterval,
        sheetTerminalTimeout,
        sheetAutoFinish,
        [self](const ProfileID& id) {
            if (self) self->refreshSignedIn(id);
        },
        [](std::string_view area, std::string_view message) { Problems::record(area, message); },
        {},
        {}};
}

std::function<void()> AppModel::uninstallLoginItem(std::shared_ptr<LoginItemService> service, SystemWords words) {
    return [service = std::move(service), words] {
        if (service && LoginItemModel::unregisterForUninstall(*service) != 0)
            throw SystemCleanupError::failed(words.macOS ? "macOS didn't turn off Open at Login."
                                                         : "its autostart entry couldn't be removed");
    };
}

UninstallDependencies AppModel::uninstallDependencies() {
    const fs_path realHome = paths_.user().home;
    Uninstaller made(paths_, realHome, ports_.inspector, commandLine_->cliLink());
    made.desktopEntry = LiveSystemCleanup::Locations::ofProcess(realHome).desktopEntry();
    auto uninstaller = std::make_shared<const Uninstaller>(std::move(made));
    const std::optional<fs_path> appBundle = installedBundle(commandLine_->bundledCLIPath(), realHome);
    const QPointer<AppModel> self(this);
    return UninstallDependencies{
        [uninstaller] { return uninstaller->blocksNow(); },
        [uninstaller](bool keepHistory) { return uninstaller->plan(keepHistory); },
        [uninstaller, context = context_, inspector = ports_.inspector, clock = clock_,
         loginItem = ports_.loginItemService, appBundle, realHome](const UninstallPlan& plan, bool continueAnyway) {
            return runJob([=] {
                const ProfileManager manager(uninstaller->paths, inspector, clock);
                LiveSystemCleanup system(LiveSystemCleanup::Locations::ofProcess(realHome),
                                         std::make_shared<LiveProcessRunner>(), uninstallLoginItem(loginItem),
                                         std::nullopt);
                return uninstaller->run(plan, LoginFlow(context, manager, LoginFlow::attachedProcess), system,
                                        appBundle, continueAnyway);
            });
        },
        [self] { return self ? self->stopAndWait() : QtFuture::makeReadyFuture(); },
        [self] {
            if (self) self->start();
        },
        [uninstaller] { return runJob([uninstaller] { uninstaller->endLeftovers(); }); },
        appBundle,
        [self] {
            if (self) self->markUninstalled();
        },
        shownHome()};
}

std::optional<fs_path> AppModel::installedBundle(const std::string& cli, const fs_path& home) {
    // A link into a build tree is not an installed app: only what the helper really lies in counts.
    const auto bundle = Uninstaller::appBundle(Uninstaller::realPath(cli));
    if (!bundle) return std::nullopt;
    std::error_code error;
    if (!std::filesystem::is_directory(*bundle, error)) return std::nullopt;
    // The home may itself be reached through a link.
    if (auto installed = Uninstaller::installedApp(*bundle, home)) return installed;
    return Uninstaller::installedApp(*bundle, Uninstaller::realPath(home));
}

void AppModel::markUninstalled() {
    if (uninstalled_) return;
    uninstalled_ = true;
    closePopover();
    if (ports_.hideStatusItem) ports_.hideStatusItem();
    emit uninstalledChanged();
}

Job<std::map<std::string, std::string>> AppModel::toolVersions() const {
    return runJob([context = context_] {
        std::map<std::string, std::string> versions;
        for (const Provider provider : provider::allCases) {
            try {
                const auto executable = context.locator->executable(provider);
                const ProcessResult result = context.runner->run(
                    ProcessSpec{executable, {"--version"}, context.baseEnvironment, std::nullopt, versionTimeout, {}});
                if (result.timedOut || result.exitCode != 0) continue;
                const std::string out = result.stdoutText();
                // The first non-empty line, without the spaces and tabs around it.
                std::size_t begin = out.find_first_not_of('\n');
                if (begin == std::string::npos) continue;
                std::string line = out.substr(begin, out.find('\n', begin) - begin);
                const auto first = line.find_first_not_of(" \t");
                const auto last = line.find_last_not_of(" \t");
                line = first == std::string::npos ? std::string() : line.substr(first, last - first + 1);
                versions.emplace(provider::cliName(provider), std::move(line));
            } catch (const std::exception&) {
                // Not found or not runnable: left out.
            }
        }
        return versions;
    });
}

}  // namespace zumbrel
