#pragma once

#include <QtCore/QFuture>
#include <QtCore/QObject>
#include <QtCore/QPromise>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/model/CommandLineLinkModel.hpp"
#include "app/model/DerivedValues.hpp"
#include "app/model/GettingStartedPresenter.hpp"
#include "app/model/HomeJobs.hpp"
#include "app/model/Jobs.hpp"
#include "app/model/KeyBilling.hpp"
#include "app/model/Launching.hpp"
#include "app/model/LoginItemService.hpp"
#include "app/model/MenuBarViewModel.hpp"
#include "app/model/NotificationsModel.hpp"
#include "app/model/Posting.hpp"
#include "app/model/ProjectsViewModel.hpp"
#include "app/model/ReportModel.hpp"
#include "app/model/ReportPresenter.hpp"
#include "app/model/UsageReporter.hpp"
#include "app/model/SettingsModel.hpp"
#include "app/model/SheetDependencies.hpp"
#include "app/model/Toast.hpp"
#include "app/model/UpdateFramework.hpp"
#include "app/model/WindowRequests.hpp"
#include "core/model/Identity.hpp"
#include "core/model/Mapping.hpp"
#include "core/model/Profile.hpp"
#include "core/model/ProfileID.hpp"
#include "core/model/Project.hpp"
#include "core/model/Provider.hpp"
#include "core/model/Usage.hpp"
#include "core/onboarding/GettingStarted.hpp"
#include "core/platform/RealUser.hpp"
#include "core/platform/SystemWords.hpp"
#include "core/process/ProcessInspecting.hpp"
#include "core/providers/AdapterContext.hpp"
#include "core/reports/AnonymousReport.hpp"
#include "core/scoring/Scorer.hpp"
#include "core/store/Preferences.hpp"
#include "core/store/ZumbrelConfig.hpp"
#include "core/store/ZumbrelPaths.hpp"
#include "core/support/Time.hpp"
#include "core/usage/PollService.hpp"

namespace zumbrel {

class DirectoryWatcher;
class NotificationPort;
class PollScheduler;
class SchedulerTimer;
class SleepWakeSource;
class Updater;
struct SleepWakeObservation;
class WatchPort;

// What the model takes from the desktop and the tools; `main` wires the live ones, tests fakes.
struct AppModelPorts {
    // Watches folders for changed entries; none watches nothing.
    std::function<std::unique_ptr<WatchPort>()> watchPort;
    // The system's sleep and wake; none: the poll loop runs through sleeps.
    std::shared_ptr<SleepWakeSource> sleepWake;
    // Shows a file in the file manager.
    std::function<void(const std::string& path)> reveal;
    // Each tool's reader of usage and identity.
    PollService::Adapters adapters;
    // The one-shot timer that takes the toast away; none: a live one.
    std::function<std::unique_ptr<SchedulerTimer>()> toastTimer;
    // The command-line helper a terminal runs; none: bundledCLI().
    std::optional<std::string> bundledCLI;
    // How the app updates itself; none of it: updates stay off.
    UpdateSetup updates;
    // The desktop's side of launching: the pasteboard, the folder panel and the terminals.
    Launching::Ports launching;
    // The popover, as launching, the tour and the reports step it aside. Each default does no
    // harm without a desktop; a tour without `reopenPopover` can't bring the panel back.
    std::function<void()> reopenPopover = [] {};
    std::function<bool()> popoverVisible = [] { return false; };
    std::function<void()> closePopover = [] {};
    // Puts the tray icon away once an uninstall has removed the home; none leaves it.
    std::function<void()> hideStatusItem;
    // Asks the user for project folders; the future always ends with the folders chosen, none
    // when the user cancelled. None: the user chooses none.
    std::function<QFuture<std::vector<QString>>()> pickFolders;
    // The process table the removal's session checks read; none: the live one.
    std::shared_ptr<const ProcessInspecting> inspector;
    // The login item the uninstall turns off; none leaves it alone.
    std::shared_ptr<LoginItemService> loginItemService;
    // Where both reports go; none in a development build and in the test build, which send
    // nothing: a problem report then fails with a sentence that points at Copy Report, no
    // usage report is ever due and the popover announces no sharing.
    std::optional<QUrl> reportServer;
    // Posts a problem report's body; none fails at once with the development build's sentence.
    Post postReport;
    // Posts a usage report; none fails at once.
    Post postUsage;
    // Builds the report window around its model; none: the window is not wired.
    ReportPresenter::MakeWindow makeReportWindow;
    // Where the usage reporter keeps its keys; none: the app's preferences of the real user.
    std::optional<Preferences> usagePreferences;
};

// The one model of the running app, on the GUI thread: what the home folder holds (configuration,
// usage snapshots, who is signed in to each tool's own setup), which accounts are being polled,
// and the services that keep it current: the folder watcher that rereads the documents when the
// command-line helper (or anything else) changes them, and the poll scheduler. It owns the small
// models that read it: the settings, launching, the toast, notifications, the command-line link
// and the windows' requests. Each observed member has a getter and a …Changed signal, emitted
// only when the value really changed.
class AppModel : public QObject {
    Q_OBJECT

public:
    using Snapshots = std::map<ProfileID, UsageSnapshot>;
    using DefaultLogins = std::map<Provider, Identity>;
    // The first configuration read: the configuration, or what it threw.
    using ConfigRead = std::variant<ZumbrelConfig, std::exception_ptr>;
    // How a change the user asked for ended: the sentence it was refused with; none when it was
    // made.
    using Refusal = std::optional<std::string>;

    // What the model takes from the desktop and the tools (see AppModelPorts).
    using Ports = AppModelPorts;

    // Builds the model, reads the configuration once into `firstConfigRead`, installs the problem
    // log, builds the scheduler, then reads the configuration and the state. Starts nothing.
    // `clock` is the wall clock unless given; empty ports' adapters are the tools' own.
    AppModel(ZumbrelPaths paths, AdapterContext context, Clock clock, std::string homeDirectory, Ports ports = {},
             QObject* parent = nullptr);
    ~AppModel() override;

    // The model of this process: prepares the home folder and builds the live tool context (tools
    // found on `environment`'s PATH, the usual folders and `user`'s login shell).
    static std::unique_ptr<AppModel> live(const ZumbrelPaths& paths, const RealUser& user,
                                          const std::map<std::string, std::string>& environment, Ports ports);

    // The home folder paths are shown against: $HOME when it is an absolute path, else `user`'s.
    static std::string homeDirectoryOf(const RealUser& user, const std::map<std::string, std::string>& environment);

    // The command-line helper inside the running app's bundle (see BundleLayout).
    static std::string bundledCLI();

    // ---- Observed -------------------------------------------------------------------------------
    const ZumbrelConfig& config() const { return config_; }
    const Snapshots& snapshots() const { return snapshots_; }
    // The accounts whose poll has started and not yet finished.
    const std::set<ProfileID>& refreshing() const { return refreshing_; }
    const DefaultLogins& defaultLogins() const { return defaultLogins_; }
    // Why the configuration could not be read; none after a good read. Each new, different text
    // is also recorded as a problem.
    const std::optional<std::string>& loadError() const { return loadError_; }
    // Why the usage snapshots document could not be read; none after a good read. Polls go on, but
    // what they measure can't be stored until it reads again, so the figures shown stay as they
    // were. Each new, different text is also recorded as a problem.
    const std::optional<std::string>& snapshotsError() const { return snapshotsError_; }
    // The newest data the user has seen.
    const std::optional<Time>& seenThrough() const { return seenThrough_; }
    void setSeenThrough(std::optional<Time> value);
    // The last failed action's sentence, or why the last poll couldn't write into the home. A
    // failure to write into the home (a lock file or a document that couldn't be made, opened or
    // replaced) goes once a later change or poll has written there. Each new, different text is
    // also recorded as a problem.
    const std::optional<std::string>& actionError() const { return actionError_; }
    void setActionError(std::optional<std::string> value);
    // The time relative texts are computed against; moves on reloads and completed refreshes.
    Time now() const { return now_; }
    // What is wrong with the home folder's permissions, when anything is.
    const std::optional<ZumbrelPaths::PrivacyIssue>& homePrivacy() const { return homePrivacy_; }

    // ---- Derived (computed on every read; readers follow the signals of what each reads) ------

    // What the menu bar shows, in the configured mode or in `mode`, with the pinned account when
    // the configuration gives one. Reads `config`, `snapshots`, `now`.
    MenuBarContent menuBarContent() const;
    MenuBarContent menuBarContent(Settings::MenuBarMode mode) const;

    // The visible accounts ranked. Reads `config`, `snapshots`, `now`.
    Scorer::Ranking ranking() const;
    // The profiles not hidden, in configuration order. Reads `config`.
    std::vector<Profile> visibleProfiles() const;
    // The accounts list's order: ranked best first, then the excluded. Reads as `ranking`.
    std::vector<Profile> orderedProfiles() const;
    // The account whose card is open for `selected` (else the pin, else the first in order).
    // Reads as `ranking`.
    std::optional<Profile> cardProfile(const std::optional<ProfileID>& selected) const;
    // Whether data newer than `seenThrough` arrived. Reads `snapshots`, `seenThrough`.
    bool hasUnseenData() const;
    // Who the profile's folder is signed in as instead of its account. Reads `snapshots`.
    std::optional<Account> drift(const Profile& profile) const;
    // One key-billing warning per tool. Reads `config`, `snapshots`, `now` (and the real home).
    std::vector<KeyBilling> keyBilling() const;
    // The account's status now; none without a snapshot. Reads `snapshots`, `now`, `config`.
    std::optional<UsageStatus> status(const ProfileID& id) const;
    // The settings file Claude reads for the profile; reads no model state.
    static std::filesystem::path claudeSettings(const Profile& profile, const RealUser& user);
    // The default logins no profile tracks, by tool name. Reads `defaultLogins`, `config`,
    // `snapshots`.
    std::vector<derived::UntrackedLogin> untrackedDefaultLogins() const;
    // The projects' rows, paths shortened by `homeDirectory`. Reads `config`, `snapshots`, `now`.
    std::vector<ProjectsViewModel::Row> projectRows() const;
    // The accounts a tool's fallback may name. Reads `config`.
    std::vector<Profile> choosableProfiles(Provider provider) const;

    // ---- Stored ---------------------------------------------------------------------------------
    const ZumbrelPaths& paths() const { return paths_; }
    const AdapterContext& context() const { return context_; }
    const Clock& clock() const { return clock_; }
    // The running folder watcher; none while stopped.
    DirectoryWatcher* watcher() const { return watcher_.get(); }
    PollScheduler& scheduler() const { return *scheduler_; }
    const ConfigRead& firstConfigRead() const { return firstConfigRead_; }
    const std::string& homeDirectory() const { return homeDirectory_; }
    // Zumbrel's home folder as the views name it: "~/.zumbrel", or the folder ZUMBREL_HOME names,
    // written with a leading tilde when it lies under `homeDirectory`, cleaned of control characters.
    std::string shownHome() const;
    // The user running the app, as the password database knows them (the paths carry it).
    const RealUser& realUser() const { return paths_.user(); }

    // ---- Actions --------------------------------------------------------------------------------
    // Sets the model running: home privacy, the clean-up of abandoned sign-ins, the folder watcher,
    // the poll loop, the command-line link's state and the sleep and wake observers. Safe to
    // repeat after stop().
    void start();
    // Stops the folder watcher and the poll loop (cancelling a refresh under way) and removes the
    // sleep and wake observers.
    void stop();
    // Rereads config.json: a good read replaces `config`, clears `loadError` (and an `actionError`
    // that names the same failure) and brings the poll interval up to date (restarting a running
    // loop when it changed); a failed one keeps `config` and sets `loadError`. Sets `now` either
    // way.
    void reloadConfig();
    // Rereads the snapshots and the default-login cache; what can't be read keeps its value, and
    // `snapshotsError` says why the snapshots couldn't be read. An account whose sign-in in a
    // terminal (opened by Log in) has gone through since is then checked through the scheduler.
    void reloadState();
    // Rereads the configuration, then the state: what a refresh the user asks for does first, so
    // that a file put back unseen by the folder watcher is taken at once.
    void reload();
    // Looks at the home folder's permissions again (`homePrivacy`).
    void recheckHomePrivacy();

    // Shows the file at `path` in the file manager.
    void revealInFinder(const std::string& path);

    // One refresh: polls the accounts the policy makes due (at most two at a time), merges the
    // snapshots, then rechecks who is signed in to each tool's own setup and advances `now`. The
    // future ends when all that is done, or right after the merge (or the recheck) once `stop`
    // was requested; then nothing after that step changes.
    QFuture<void> refresh(const PollService::Policy& policy, std::stop_token stop = {});
    // A refresh's report, on the GUI thread: `refreshing` follows the started and finished polls.
    void apply(const PollService::Event& event);

    // ---- The small models it owns ------------------------------------------------------------------
    // The configuration as the settings pages read and write it.
    SettingsModel& settings() const { return *settings_; }
    // From a Launch click to a terminal or the pasteboard.
    Launching& launching() const { return *launching_; }
    // The footer's confirmation line of the last launch or copy.
    Toast& toast() const { return *toast_; }
    // Planning, posting and the clicks on notices; whether notices may be shown.
    NotificationsModel& notifications() const { return *notifications_; }
    // The link to the helper and the name a new terminal knows it by.
    CommandLineLinkModel& commandLine() const { return *commandLine_; }
    // What the views ask of the settings window, the problem report and the tour.
    WindowRequests& requests() const { return *requests_; }

    // The popover, through the ports: whether it shows, closing it, and bringing it back (which
    // the tour offers only when there is a way to).
    bool popoverVisible() const;
    void closePopover() const;
    void reopenPopover() const;
    bool canReopenPopover() const { return static_cast<bool>(ports_.reopenPopover); }

    // ---- Account and project actions ---------------------------------------------------------
    // Each hands its change to the core on the serial job queue, then, on the GUI thread, puts the
    // failure's sentence in `actionError` (a success clears it) and rereads the configuration,
    // success or failure. The future ends after that, with the failure's sentence for the view
    // the change was made in.
    QFuture<Refusal> pin(const Profile& profile);
    QFuture<Refusal> unpin();
    QFuture<Refusal> setHidden(const Profile& profile, bool hidden);
    // Fails when the project changed elsewhere since `registration` was read.
    QFuture<Refusal> removeProject(const Project::Registration& registration);
    QFuture<Refusal> setMapping(const Mapping& mapping, Provider provider,
                                const Project::Registration& registration);
    QFuture<Refusal> updateSettings(std::function<void(Settings&)> change);
    // Stores the tool's fallback; `auto` is stored as such.
    QFuture<Refusal> setFallback(const Mapping& mapping, Provider provider);
    // Removes the account (signing it out, its folder to the Trash). Gives none when it is gone,
    // else why not, for the caller to show; `actionError` is left alone. Rereads either way.
    QFuture<std::optional<std::string>> remove(const Profile& profile);
    // Asks for folders (the popover steps aside), then registers each in order: `actionError` is
    // the failures' sentences, one a line, none when all were added; one reread after. The future
    // ends with those sentences too.
    QFuture<Refusal> chooseProjectFolders();
    // Rereads the home's files, then refreshes every account now, beside the scheduler's gate; a
    // second call while one runs joins it. stop() and the system's sleep cancel it.
    QFuture<void> refreshNow();
    // Polls an account that has just signed in, so that its state shows now rather than at the
    // next poll: rereads the configuration, then refreshes that account through the scheduler's
    // gate once a refresh under way (planned without it) has ended.
    QFuture<void> refreshSignedIn(const ProfileID& id);
    // Stops the watcher, the poll loop and the observers, then ends when every refresh and every
    // job writing into the home has ended. start() sets the model running again.
    QFuture<void> stopAndWait();
    // The jobs writing into the home outside the scheduler; such a job joins with its future, so
    // that stopAndWait() waits for it.
    HomeJobs& homeJobs() const { return *homeJobs_; }
    // Each installed tool's `--version` line by its command name, asked one after another.
    Job<std::map<std::string, std::string>> toolVersions() const;

    // What the add and sign-in sheet and the uninstall sheet are given, read at this moment.
    ProfileSheetDependencies sheetDependencies();
    UninstallDependencies uninstallDependencies();
    // The uninstall's step that turns Open at Login off through `service`; when the service could
    // not, it fails with "macOS didn't turn off Open at Login.", or elsewhere with "its autostart
    // entry couldn't be removed" (what stands for the login item there).
    static std::function<void()> uninstallLoginItem(std::shared_ptr<LoginItemService> service,
                                                    SystemWords words = {});
    // The bundle the uninstall moves to the Trash for a helper at `cli`: the bundle the helper
    // really lies in (links resolved), when it is installed in an applications folder and still
    // there; none otherwise.
    static std::optional<std::filesystem::path> installedBundle(const std::string& cli,
                                                                const std::filesystem::path& home);

    // ---- After an uninstall ------------------------------------------------------------------------
    // Set once an uninstall has removed the home. The popover closes, `hideStatusItem` puts the
    // tray icon away, and notification actions are ignored: quitting is what is left.
    bool uninstalled() const { return uninstalled_; }
    void markUninstalled();

    // The process table the removal's session checks read.
    const std::shared_ptr<const ProcessInspecting>& inspector() const { return ports_.inspector; }
    // The login item the uninstall turns off; none leaves it alone.
    const std::shared_ptr<LoginItemService>& loginItemService() const { return ports_.loginItemService; }

private:
    // Runs `change` on the serial job queue as a home job; its failure's sentence, or none, goes
    // to `actionError`, then the configuration is reread. The future ends with that sentence.
    QFuture<Refusal> configure(std::function<void()> change);
    void initActions();
    // Links every active profile into the session hub and the shared setup, at start.
    void linkSessionHub();
    std::unique_ptr<HomeJobs> homeJobs_;
    // Those waiting for the Refresh Now under way; none while none runs.
    std::vector<std::shared_ptr<QPromise<void>>> refreshNowWaiters_;

public:
    // ---- Updates -----------------------------------------------------------------------------------
    // Self-updating: its state, the popover's callout and the probe.
    Updater& updater() const { return *updater_; }

    // ---- The getting-started tour ---------------------------------------------------------------
    // The tour's one presenter, made on first use: its popover is this model's, its models come
    // from makeTourInstall and makeTourAlerts, and it opens the panel through reopenPopover.
    // `main` gives it the window factory and the alert sound.
    GettingStartedPresenter& gettingStarted();
    // A new notification row model: the server's answer to the last probe as the status, and a
    // request that asks nothing. It hears when another server takes over.
    std::unique_ptr<TourAlertsModel> makeTourAlerts();
    // A new install model reading this model's link state.
    std::unique_ptr<TourInstallModel> makeTourInstall();
    // Whether this home gets the tour, decided once per model (later calls give none at once) as
    // a home job, then acted on: the tour opens unless the presenter already has a model; when
    // it does not open, permission is requested; an error goes to `actionError`. Call it only
    // once the window factory is wired: the record it writes is never written again.
    QFuture<std::optional<GettingStarted::Decision>> openGettingStartedIfNew();

private:
    std::unique_ptr<GettingStartedPresenter> gettingStarted_;
    bool gettingStartedDecided_ = false;

signals:
    void uninstalledChanged();

public:
    // ---- Problem reports and usage sharing ---------------------------------------------------
    // Where the usage reporter keeps its keys, when the ports give them.
    const std::optional<Preferences>& usagePreferences() const { return ports_.usagePreferences; }

    // The one report presenter, made on first use.
    ReportPresenter& report();
    // A report model for a new window, with `attaching` as its error.
    std::unique_ptr<ReportModel> makeReportModel(const std::optional<std::string>& attaching);
    // The diagnostics document for a report about `attaching`: the tools' versions, then (once the
    // problems queued are written) the recent problems, with the model's configuration and
    // snapshots as they are then. Never fails.
    QFuture<std::string> reportDiagnostics(const std::optional<std::string>& attaching);
    // The one usage reporter, made on first use.
    UsageReporter& usage();
    // Whether the popover shows the sharing notice: sharing on, notice not answered, and a build
    // that sends.
    bool usageNoticeDue();
    // The anonymous report of the model's data now.
    AnonymousReport anonymousReport(AnonymousReport::Reason reason);
    // The report of an empty configuration, for a model that is gone.
    static AnonymousReport emptyReport(AnonymousReport::Reason reason, Time now);
    // The sharing switch, and the notice's OK: a failed write shows in `actionError`, and the
    // switch's sentence is also given to the view it was flipped in.
    Refusal setUsageSharing(bool on);
    void acknowledgeUsageNotice();
    // The development build's sentence for a problem report that can't go.
    static constexpr std::string_view noReportServer =
        "This build of Zumbrel has no report server; Copy Report puts the report on the clipboard.";

signals:
    // The usage reporter's observed values changed.
    void usageChanged();

private:
    // Ends a pass with the usage tick, once `pass` has ended, unless `stop` was requested.
    QFuture<void> tickUsageAfter(QFuture<void> pass, std::stop_token stop);
    std::unique_ptr<UsageReporter> usage_;
    std::unique_ptr<ReportPresenter> report_;

signals:
    void configChanged();
    void snapshotsChanged();
    void refreshingChanged();
    void defaultLoginsChanged();
    void loadErrorChanged();
    void snapshotsErrorChanged();
    void seenThroughChanged();
    void actionErrorChanged();
    void nowChanged();
    void homePrivacyChanged();

private:
    void setNow(Time value);
    // Sets `actionError`; `writingHome` tells that it says why the home couldn't be written.
    void setActionError(std::optional<std::string> value, bool writingHome);
    // Sets one of the observed errors, telling `changed`; a new, different text is also recorded
    // as a problem of the app.
    void assignRecorded(std::optional<std::string>& error, std::optional<std::string> value,
                        void (AppModel::*changed)());
    // Reacts to a watched folder's change: the home folder means the configuration, `state` the
    // snapshots and the default logins.
    void folderChanged(const std::filesystem::path& folder);

    ZumbrelConfig config_;
    Snapshots snapshots_;
    std::set<ProfileID> refreshing_;
    DefaultLogins defaultLogins_;
    std::optional<std::string> loadError_;
    std::optional<std::string> snapshotsError_;
    std::optional<Time> seenThrough_;
    std::optional<std::string> actionError_;
    // `actionError_` says why the home couldn't be written.
    bool actionErrorWritesHome_ = false;
    Time now_;
    ZumbrelPaths paths_;
    AdapterContext context_;
    Clock clock_;
    std::unique_ptr<DirectoryWatcher> watcher_;
    std::unique_ptr<PollScheduler> scheduler_;
    std::unique_ptr<SleepWakeObservation> observers_;
    ConfigRead firstConfigRead_;
    std::string homeDirectory_;
    std::optional<ZumbrelPaths::PrivacyIssue> homePrivacy_;
    Ports ports_;

    bool uninstalled_ = false;

    // Each reads what comes before it; they go in the reverse order, so no job of one can reach
    // another that is gone.
    std::unique_ptr<SettingsModel> settings_;
    std::unique_ptr<Toast> toast_;
    std::unique_ptr<CommandLineLinkModel> commandLine_;
    std::unique_ptr<Launching> launching_;
    std::unique_ptr<NotificationsModel> notifications_;
    std::unique_ptr<WindowRequests> requests_;
    std::unique_ptr<Updater> updater_;
    // Last: the model's jobs have ended before the rest of it goes.
    OwnJobs jobs_{this};
};

}  // namespace zumbrel
