#include "app/model/AppModel.hpp"

#include <QtCore/QCoreApplication>

#include <chrono>
#include <utility>

#include "app/model/DerivedValues.hpp"
#include "app/model/DirectoryWatcher.hpp"
#include "app/model/Jobs.hpp"
#include "app/model/Observed.hpp"
#include "app/model/PollScheduler.hpp"
#include "app/model/Problems.hpp"
#include "app/model/SchedulerTimer.hpp"
#include "app/model/SleepWake.hpp"
#include "app/model/Updater.hpp"
#include "app/model/WatchPort.hpp"
#include "core/platform/BundleLayout.hpp"
#include "core/platform/TimeZone.hpp"
#include "core/process/CLILocator.hpp"
#include "core/process/LiveProcessInspector.hpp"
#include "core/process/LiveProcessRunner.hpp"
#include "core/profiles/DefaultLoginCheck.hpp"
#include "core/profiles/LoginFlow.hpp"
#include "core/profiles/ProfileManager.hpp"
#include "core/profiles/ProfileOnboarding.hpp"
#include "core/store/ConfigStore.hpp"
#include "core/store/Preferences.hpp"
#include "core/store/ProblemLog.hpp"
#include "core/store/StateStore.hpp"
#include "core/support/Redactor.hpp"
#include "core/support/Shell.hpp"
#include "core/support/TerminalText.hpp"

namespace zumbrel {

namespace {

using namespace std::chrono_literals;

// A tool command of a poll, a sign-in check or a logout may run this long.
constexpr Duration toolTimeout = 30s;
// How long a folder must stay quiet before its change is reported.
constexpr std::chrono::milliseconds watchDebounce{150};
// Sign-ins abandoned this long ago (in seconds) are cleared at start-up.
constexpr double stalePendingAge = 86'400;

Duration pollInterval(const Settings& settings) {
    return std::chrono::minutes(settings.pollIntervalMinutes.value());
}

}  // namespace

AppModel::AppModel(ZumbrelPaths paths, AdapterContext context, Clock clock, std::string homeDirectory, Ports ports,
                   QObject* parent)
    : QObject(parent),
      paths_(std::move(paths)),
      context_(std::move(context)),
      clock_(clock ? std::move(clock) : Clock(systemNow)),
      homeDirectory_(std::move(homeDirectory)),
      ports_(std::move(ports)) {
    if (!ports_.adapters) ports_.adapters = PollService::defaultAdapters();

    // From here on every problem recorded anywhere in the app goes to this home's problem log.
    Problems::setLog(ProblemLog(paths_, Redactor(Redactor::defaultHomes(paths_.user()), {}, {}), systemNow));

    try {
        firstConfigRead_ = ConfigStore(paths_).load();
    } catch (...) {
        firstConfigRead_ = std::current_exception();
    }
    now_ = clock_();

    // The refresh and the next reset hold the model weakly: the scheduler may outlive a pass.
    QPointer<AppModel> self(this);
    scheduler_ = std::make_unique<PollScheduler>(
        pollInterval(Settings{}), [self](const PollService::Policy& policy, std::stop_token stop) {
            return self ? self->refresh(policy, std::move(stop)) : QtFuture::makeReadyFuture();
        });
    scheduler_->setNextReset([self]() -> std::optional<Time> {
        if (!self) return std::nullopt;
        return NextReset::after(self->clock_(), self->config_.profiles, self->snapshots_);
    });

    updater_ = std::make_unique<Updater>(ports_.updates.framework ? ports_.updates.framework() : nullptr,
                                         Preferences::forApp(context_.baseEnvironment, paths_.user()),
                                         ports_.updates.underTests, clock_);
    settings_ = std::make_unique<SettingsModel>(*this);
    toast_ = std::make_unique<Toast>(ports_.toastTimer ? ports_.toastTimer() : nullptr);
    commandLine_ = std::make_unique<CommandLineLinkModel>(paths_, ports_.bundledCLI.value_or(bundledCLI()));
    launching_ = std::make_unique<Launching>(*this, *commandLine_, *toast_, ports_.launching);
    notifications_ = std::make_unique<NotificationsModel>(*this, *launching_, *toast_);
    requests_ = std::make_unique<WindowRequests>();
    initActions();

    reloadConfig();
    reloadState();
}

AppModel::~AppModel() {
    // What runs in the background is asked to end; the jobs are waited for as the model goes.
    stop();
}

std::unique_ptr<AppModel> AppModel::live(const ZumbrelPaths& paths, const RealUser& user,
                                         const std::map<std::string, std::string>& environment, Ports ports) {
    paths.prepare();
    auto runner = std::make_shared<LiveProcessRunner>();
    // The tools are looked up on the session's PATH, then in the usual folders and through the
    // user's login shell (whose start-up files may put them elsewhere).
    std::optional<std::string> searchPath;
    if (const auto path = environment.find("PATH"); path != environment.end()) searchPath = path->second;
    auto locator = std::make_shared<CLILocator>(runner, std::map<Provider, std::filesystem::path>{}, user.shell,
                                                user.home, user.name, std::nullopt, std::move(searchPath));
    AdapterContext context(runner, std::move(locator), environment, user.home, TimeZone::current(), toolTimeout,
                           paths.state() / "poll-cwd");
    return std::make_unique<AppModel>(paths, std::move(context), systemNow, homeDirectoryOf(user, environment),
                                      std::move(ports));
}

std::string AppModel::homeDirectoryOf(const RealUser& user, const std::map<std::string, std::string>& environment) {
    if (const auto home = environment.find("HOME"); home != environment.end() && !home->second.empty() &&
                                                    std::filesystem::path(home->second).is_absolute()) {
        return home->second;
    }
    return user.home.string();
}

std::string AppModel::shownHome() const {
    return TerminalText::clean(HomePath::abbreviate(paths_.root().string(), homeDirectory_));
}

std::string AppModel::bundledCLI() {
    return BundleLayout::helperBesideApp(QCoreApplication::applicationDirPath().toStdString()).string();
}

void AppModel::setSeenThrough(std::optional<Time> value) {
    assignObserved(seenThrough_, std::move(value), [this] { emit seenThroughChanged(); });
}

void AppModel::setActionError(std::optional<std::string> value) {
    setActionError(std::move(value), false);
}

void AppModel::setActionError(std::optional<std::string> value, bool writingHome) {
    actionErrorWritesHome_ = value && writingHome;
    assignRecorded(actionError_, std::move(value), &AppModel::actionErrorChanged);
}

void AppModel::assignRecorded(std::optional<std::string>& error, std::optional<std::string> value,
                              void (AppModel::*changed)()) {
    // A new, different sentence is worth a problem report; clearing or repeating it is not.
    const bool record = value && value != error;
    if (assignObserved(error, std::move(value), [this, changed] { (this->*changed)(); }) && record) {
        Problems::record("app", *error);
    }
}

void AppModel::setNow(Time value) {
    assignObserved(now_, value, [this] { emit nowChanged(); });
}

void AppModel::recheckHomePrivacy() {
    assignObserved(homePrivacy_, paths_.privacy(), [this] { emit homePrivacyChanged(); });
}

void AppModel::start() {
    linkSessionHub();
    recheckHomePrivacy();

    // Sign-ins abandoned a day ago or more: their tools are signed out (which waits on the tools),
    // so this runs as a job; the configuration is reread when it removed any. It signs folders out
    // and rewrites the configuration, so it is one of the home's jobs that stopAndWait() awaits.
    auto cleanup = runJob([paths = paths_, context = context_, clock = clock_] {
        ProfileManager manager(paths, std::make_shared<LiveProcessInspector>(), clock);
        const ProfileOnboarding onboarding(manager, LoginFlow(context, manager, LoginFlow::attachedProcess));
        return onboarding.cleanupStalePending(stalePendingAge);
    });
    homeJobs_->join(onGuiThread(this, cleanup, [this](const std::vector<ProfileID>& removed) {
        if (!removed.empty()) reloadConfig();
    }));

    if (ports_.watchPort && !watcher_) {
        watcher_ = std::make_unique<DirectoryWatcher>(
            std::vector<std::filesystem::path>{paths_.root(), paths_.state()}, watchDebounce,
            [this](const std::filesystem::path& folder) { folderChanged(folder); }, ports_.watchPort());
        watcher_->start();
    }

    scheduler_->start();
    commandLine_->refreshCLICommand();

    if (ports_.sleepWake && !observers_) {
        QPointer<PollScheduler> scheduler(scheduler_.get());
        observers_ = ports_.sleepWake->observe(
            [scheduler] {
                if (scheduler) scheduler->systemWillSleep();
            },
            [scheduler] {
                if (scheduler) scheduler->systemDidWake();
            });
    }
}

void AppModel::stop() {
    if (watcher_) {
        watcher_->stop();
        watcher_.reset();
    }
    scheduler_->stop();
    observers_.reset();
    if (usage_) usage_->stop();
}

void AppModel::folderChanged(const std::filesystem::path& folder) {
    if (folder == paths_.root()) {
        reloadConfig();
    } else {
        reloadState();
    }
}

void AppModel::reloadConfig() {
    try {
        ZumbrelConfig loaded = ConfigStore(paths_).load();
        const Duration interval = pollInterval(loaded.settings);
        // The errors go first, so that views made for the new configuration don't show them. A
        // failure that names the file's trouble (a change the store refused, a check that couldn't
        // read it) is over once it reads: what the footer says follows the file as it is now.
        if (loadError_ && actionError_ && actionError_->find(*loadError_) != std::string::npos)
            setActionError(std::nullopt);
        assignRecorded(loadError_, std::nullopt, &AppModel::loadErrorChanged);
        assignObserved(config_, std::move(loaded), [this] { emit configChanged(); });
        if (interval != scheduler_->interval()) {
            scheduler_->setInterval(interval);
            // The new interval takes effect at once, with a refresh when data are older than it.
            if (scheduler_->isRunning()) {
                scheduler_->stop();
                scheduler_->start();
            }
        }
    } catch (const std::exception& error) {
        assignRecorded(loadError_, std::string(error.what()), &AppModel::loadErrorChanged);
    }
    setNow(clock_());
}

void AppModel::reloadState() {
    try {
        assignObserved(snapshots_, StateStore(paths_).snapshots().read(), [this] { emit snapshotsChanged(); });
        assignRecorded(snapshotsError_, std::nullopt, &AppModel::snapshotsErrorChanged);
    } catch (const std::exception& error) {
        // The snapshots shown stay. Polls can't store into a document they can't read, so it stays
        // as it is until the user restores it (the store's sentence says how).
        assignRecorded(snapshotsError_, std::string(error.what()), &AppModel::snapshotsErrorChanged);
    }
    try {
        assignObserved(defaultLogins_, DefaultLoginCheck(paths_, context_, ports_.adapters).cache().read(),
                       [this] { emit defaultLoginsChanged(); });
    } catch (const std::exception&) {
        // The logins shown stay; the next refresh rechecks them.
    }
    setNow(clock_());
    // A sign-in opened in a terminal from the app that went through there is checked now, as one
    // in the sign-in sheet is.
    for (const ProfileID& id : launching_->finishedSignIns()) refreshSignedIn(id);
}

void AppModel::reload() {
    reloadConfig();
    reloadState();
}

bool AppModel::popoverVisible() const {
    return ports_.popoverVisible && ports_.popoverVisible();
}

void AppModel::closePopover() const {
    if (ports_.closePopover) ports_.closePopover();
}

void AppModel::reopenPopover() const {
    if (ports_.reopenPopover) ports_.reopenPopover();
}

void AppModel::revealInFinder(const std::string& path) {
    if (ports_.reveal) ports_.reveal(path);
}

MenuBarContent AppModel::menuBarContent() const { return menuBarContent(config_.settings.menuBarMode); }

MenuBarContent AppModel::menuBarContent(Settings::MenuBarMode mode) const {
    const auto pinned = config_.pinned();
    return MenuBarViewModel::content(mode, pinned ? std::optional(pinned->id) : std::nullopt, config_, snapshots_,
                                     ranking(), now_);
}

Scorer::Ranking AppModel::ranking() const { return derived::ranking(config_, snapshots_, now_); }

std::vector<Profile> AppModel::visibleProfiles() const { return derived::visibleProfiles(config_); }

std::vector<Profile> AppModel::orderedProfiles() const { return derived::orderedProfiles(config_, snapshots_, now_); }

std::optional<Profile> AppModel::cardProfile(const std::optional<ProfileID>& selected) const {
    return derived::cardProfile(config_, snapshots_, now_, selected);
}

bool AppModel::hasUnseenData() const { return derived::hasUnseenData(snapshots_, seenThrough_); }

std::optional<Account> AppModel::drift(const Profile& profile) const { return derived::drift(profile, snapshots_); }

std::vector<KeyBilling> AppModel::keyBilling() const {
    return derived::keyBilling(config_, snapshots_, now_, realUser());
}

std::optional<UsageStatus> AppModel::status(const ProfileID& id) const {
    return derived::status(id, config_, snapshots_, now_);
}

std::filesystem::path AppModel::claudeSettings(const Profile& profile, const RealUser& user) {
    return derived::claudeSettings(profile, user);
}

std::vector<derived::UntrackedLogin> AppModel::untrackedDefaultLogins() const {
    return derived::untrackedDefaultLogins(defaultLogins_, config_, snapshots_);
}

std::vector<ProjectsViewModel::Row> AppModel::projectRows() const {
    return ProjectsViewModel::rows(config_, snapshots_, now_, homeDirectory_, realUser());
}

std::vector<Profile> AppModel::choosableProfiles(Provider provider) const {
    return derived::choosableProfiles(config_, provider);
}

}  // namespace zumbrel
