#pragma once

#include <QtCore/QFuture>
#include <QtCore/QObject>
#include <QtCore/QUuid>
#include <QtCore/QPromise>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <exception>
#include <filesystem>
#include <functional>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/model/DerivedValues.hpp"
#include "app/model/GettingStartedPresenter.hpp"
#include "app/model/HomeJobs.hpp"
#include "app/model/Jobs.hpp"
#include "app/model/KeyBilling.hpp"
#include "app/model/LoginItemService.hpp"
#include "app/model/MenuBarViewModel.hpp"
#include "app/model/Posting.hpp"
#include "app/model/ProjectsViewModel.hpp"
#include "app/model/ReportModel.hpp"
#include "app/model/ReportPresenter.hpp"
#include "app/model/UsageReporter.hpp"
#include "app/model/SheetDependencies.hpp"
#include "app/model/UpdateFramework.hpp"
#include "core/launch/Launcher.hpp"
#include "core/launch/LauncherKind.hpp"
#include "core/launch/TerminalCommand.hpp"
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
#include "core/uninstall/CLILink.hpp"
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

// The one model of the running app, on the GUI thread: what the home folder holds (configuration,
// usage snapshots, who is signed in to each tool's own setup), which accounts are being polled,
// and the services that keep it current: the folder watcher that rereads the documents when the
// command-line helper (or anything else) changes them, and the poll scheduler. Every window reads
// it and calls it. Each observed member has a getter and a …Changed signal, emitted only when the
// value really changed.
class AppModel : public QObject {
    Q_OBJECT

public:
    using Snapshots = std::map<ProfileID, UsageSnapshot>;
    using DefaultLogins = std::map<Provider, Identity>;
    // The first configuration read: the configuration, or what it threw.
    using ConfigRead = std::variant<ZumbrelConfig, std::exception_ptr>;

    // What the model takes from the desktop and the tools; `main` wires the live ones, tests fakes.
    struct Ports {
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
    };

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
    // The last failed action's sentence. Each new, different text is also recorded as a problem.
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
    // `snapshotsError` says why the snapshots couldn't be read.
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

    // ---- Launching: from a Launch click to a terminal or the pasteboard ------------------------
    // A reason nothing may be launched (one sentence); none lets the launch go ahead.
    using Authorize = std::function<std::optional<std::string>()>;
    // The terminal command that runs the command-line helper named by `executable`: the name users
    // type for what is copied, the bundle's helper for what a terminal runs.
    using MakeCommand = std::function<TerminalCommand(const std::string& executable)>;

    // Observed. A terminal launch is under way: set before the launcher is asked, cleared when it
    // has answered.
    bool opening() const { return opening_; }
    // Observed. The confirmation line of the last launch or copy, and its failure detail; both go
    // 2.5 seconds after the last one was shown.
    const std::optional<std::string>& toast() const { return toast_; }
    const std::optional<std::string>& toastFailure() const { return toastFailure_; }
    // Observed. What every shown or copied command starts with: the helper as a new terminal
    // finds it. Until the link state says otherwise, the bundle's helper.
    const std::string& cliCommand() const { return cliCommand_; }
    void setCliCommand(std::string value);
    // The helper inside the bundle, which commands opened in a terminal run.
    const std::string& bundledCLIPath() const { return bundledCLIPath_; }
    // The folder last chosen in Launch in Folder…; the next panel starts there.
    const std::optional<QString>& lastPickedFolder() const { return lastPickedFolder_; }

    // The home folder commands must name (as a ZUMBREL_HOME prefix); none for the default home.
    std::optional<std::string> commandHome() const;
    // Whether `provider` (with `profile`, or the account the helper would choose) may be used in
    // `folder`: the first line of the resolver's sentence when not, none when it may, or when the
    // resolver found no allowed account at all (the helper then decides). Reads the files without
    // their locks.
    std::optional<std::string> refusal(Provider provider, const std::optional<ProfileID>& profile,
                                       const std::string& folder, const std::optional<std::string>& origin) const;
    // Copies the launch command of `profile`, in `folder` when given (after the refusal check).
    void copyLaunchCommand(const Profile& profile, const std::optional<std::string>& folder);
    // The one road to a terminal: the refusal check, the unsafe-home check, the copy (preference
    // "copy" or `copyOnly`), the busy check, the missing-folder check, then the launcher, as a job.
    // A failed launcher copies the command instead, unless the check now refuses. Gives true when
    // a terminal opened the command; toasts every outcome except a launch dropped while busy.
    QFuture<bool> open(std::string copied, bool copyOnly, Authorize authorize, MakeCommand make);
    // A session on `profile`, in `folder` when given (checked against the project rules).
    QFuture<bool> launch(const Profile& profile, std::optional<std::string> folder);
    // A project's tool line: the helper chooses the account in the project's folder itself.
    QFuture<void> launch(const ProjectsViewModel::Row& row, const ProjectsViewModel::ToolLine& line);
    // Asks for a folder (the popover steps aside meanwhile), then launches there; when that didn't
    // open a terminal, the popover comes back to show why.
    QFuture<void> launchInFolder(const Profile& profile);
    // The profile's sign-in in a terminal.
    QFuture<void> logIn(const Profile& profile);
    // Puts `text` on the pasteboard and says so with `toast`.
    void copy(const std::string& text, const std::string& toast);

    // The desktop's side of launching; `main` wires the live ones, tests fakes. Each has a default
    // that does no harm without a desktop (the launchers are the live ones).
    std::function<void(const std::string& text)> writePasteboard;
    // Asks the user for a launch folder for `profile`, starting in `start`. The future always ends
    // with one result: the folder, or none when the user cancelled.
    std::function<QFuture<std::optional<QString>>(const ProfileID& profile, const QString& start)> pickFolder;
    std::function<void()> reopenPopover;
    std::function<bool()> popoverVisible;
    std::function<void()> closePopover;
    std::function<std::shared_ptr<Launcher>(LauncherKind kind)> makeLauncher;
    std::function<bool()> herdrInstalled;

    // ---- Account and project actions ---------------------------------------------------------
    // Each hands its change to the core on the serial job queue, then, on the GUI thread, puts the
    // failure's sentence in `actionError` (a success clears it) and rereads the configuration,
    // success or failure. The future ends after that.
    QFuture<void> pin(const Profile& profile);
    QFuture<void> unpin();
    QFuture<void> setHidden(const Profile& profile, bool hidden);
    // Fails when the project changed elsewhere since `registration` was read.
    QFuture<void> removeProject(const Project::Registration& registration);
    QFuture<void> setMapping(const Mapping& mapping, Provider provider, const Project::Registration& registration);
    QFuture<void> updateSettings(std::function<void(Settings&)> change);
    // Stores the tool's fallback; `auto` is stored as such.
    QFuture<void> setFallback(const Mapping& mapping, Provider provider);
    // Removes the account (signing it out, its folder to the Trash). Gives none when it is gone,
    // else why not, for the caller to show; `actionError` is left alone. Rereads either way.
    QFuture<std::optional<std::string>> remove(const Profile& profile);
    // Asks for folders (the popover steps aside), then registers each in order: `actionError` is
    // the failures' sentences, one a line, none when all were added; one reread after.
    QFuture<void> chooseProjectFolders();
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

    // ---- Requests to the settings window ---------------------------------------------------------
    // Set by a view that wants a given settings page, which then opens the settings window; the
    // pane that serves a request empties it. Nothing in the model clears them.
    struct AddProfileRequest {
        std::optional<Provider> provider;
        std::optional<std::string> name;
        bool operator==(const AddProfileRequest&) const = default;
    };
    // A fresh `id` each time, so that a repeated reason is still a new request.
    struct CommandLineRequest {
        QUuid id = QUuid::createUuid();
        std::optional<std::string> reason;
        bool operator==(const CommandLineRequest&) const = default;
    };
    const std::optional<AddProfileRequest>& addProfileRequest() const { return addProfileRequest_; }
    void setAddProfileRequest(std::optional<AddProfileRequest> request);
    bool usageSheetRequested() const { return usageSheetRequested_; }
    void setUsageSheetRequested(bool requested);
    const std::optional<CommandLineRequest>& commandLineRequest() const { return commandLineRequest_; }
    void setCommandLineRequest(std::optional<CommandLineRequest> request);
    const std::optional<Project::Registration>& projectPageRequest() const { return projectPageRequest_; }
    void setProjectPageRequest(std::optional<Project::Registration> request);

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
    std::function<void()> hideStatusItem;

    // Asks the user for project folders; the future always ends with the folders chosen, none
    // when the user cancelled.
    std::function<QFuture<std::vector<QString>>()> pickFolders;
    // The process table the removal's session checks read; the live one unless replaced.
    std::shared_ptr<const ProcessInspecting> inspector;
    // The login item the uninstall turns off; none leaves it alone.
    std::shared_ptr<LoginItemService> loginItemService;

private:
    // Runs `change` on the serial job queue as a home job; its failure's sentence, or none, goes
    // to `actionError`, then the configuration is reread.
    QFuture<void> configure(std::function<void()> change);
    void initActions();
    // Links every active profile into the session hub and the shared setup, at start.
    void linkSessionHub();
    std::unique_ptr<HomeJobs> homeJobs_;
    // Those waiting for the Refresh Now under way; none while none runs.
    std::vector<std::shared_ptr<QPromise<void>>> refreshNowWaiters_;

public:

    // ---- Settings window and updates --------------------------------------------------------------
    // Opens, or brings forward, the settings window: what every settings button, link and menu
    // item calls. It runs `openSettingsAction`; without one it does nothing (the model has no
    // windows of its own).
    void openSettingsWindow();
    // What opening the settings window does; `main` sets it to the settings window's placement.
    std::function<void()> openSettingsAction;
    // Self-updating: its state, the popover's callout and the probe.
    Updater& updater() const { return *updater_; }

signals:
    void openingChanged();
    void toastChanged();
    void toastFailureChanged();
    void cliCommandChanged();

public:
    // ---- Notifications: planning after each refresh, posting, and clicks on near-limit notices -
    // Hands the model its notification server and listens for clicks on its notices. Without
    // one, nothing is planned nor posted.
    void installNotifications(std::shared_ptr<NotificationPort> port);
    // Plans the notices the model's data calls for, records them in the notified ledger, then
    // posts them; notices the server did not take are taken back out of the ledger. Runs never
    // overlap: a call during a run asks for one more run after it. The future ends with the run
    // that serves this call.
    QFuture<void> notify();
    // Continues the conversation `session` of `profile`, running in `folder`, on the best other
    // account the folder allows: copies the resume command, or opens it in a terminal.
    QFuture<void> continueElsewhere(const ProfileID& profile, const std::string& session, const std::string& folder,
                                    bool openTerminal);

private:
    struct NotifyRun;
    void startNotifyRun();
    void endNotifyRun();
    std::shared_ptr<NotificationPort> notifications_;
    // The run under way, and the run asked for meanwhile.
    std::shared_ptr<NotifyRun> notifyRun_;
    std::shared_ptr<NotifyRun> notifyNext_;
    // Post errors already recorded as problems: each distinct text once.
    std::set<std::string> notifyErrors_;

public:
    // ---- Command line: the link to the helper and the name a new terminal knows it by --------
    // Which command text works for `link` in a new terminal of the real user: "zumbrel" or the
    // helper's full path. Runs on a job thread; `stop` asks it to give up early (a newer refresh
    // started).
    using ResolveCLICommand = std::function<std::string(const CLILink& link, std::stop_token stop)>;
    // What installing the link gave: the failure's sentence, or where a replaced item was kept.
    struct CLIInstall {
        std::optional<std::string> error;
        std::optional<std::string> note;
        bool operator==(const CLIInstall&) const = default;
    };

    // Where the link lives: the real home's .local/bin/zumbrel.
    std::filesystem::path cliLinkLocation() const;
    // The link between the two: `cliLinkLocation` to `bundledCLIPath`.
    CLILink cliLink() const;
    // Observed. The link's state at the last refresh.
    const CLILink::Status& cliStatus() const { return cliStatus_; }
    // Observed. A login shell has answered since the last refresh started.
    bool cliResolved() const { return cliResolved_; }
    // The link is in place, but a new terminal would not find it: its folder is not on PATH.
    bool cliNeedsPath() const;
    // The link is in place and a new terminal runs it as "zumbrel".
    bool cliWorks() const;
    // Built on first read: the link's own answer, with a live runner, the real user and what the
    // helper last recorded about its PATH. Tests set their own.
    const ResolveCLICommand& resolveCLICommand();
    void setResolveCLICommand(ResolveCLICommand resolve) { resolveCLICommand_ = std::move(resolve); }

    // Reads the link's state now and asks, off the GUI thread, for the shell fingerprint and the
    // working name; only the newest refresh writes what comes back.
    void refreshCLICommand();
    // The cheap check at each opening of the popover or the status menu: refreshes only when the
    // link changed or the shell start-up files did (those are read off the GUI thread).
    void refreshCLICommandIfStale();
    // Makes the link (replacing someone else's file when `replacing`), then refreshes either way.
    // Shows nothing: the caller shows the error or the note.
    CLIInstall installCLI(bool replacing);
    // Removes the link, then refreshes either way; gives the failure's sentence.
    std::optional<std::string> removeCLI();
    // Copies the command that adds a first account, naming the helper as a terminal knows it.
    void copyFirstRunCommand();

    // Opens the problem report with `error` attached (an empty text attaches nothing); none while
    // no report window is wired (the links that would open it are hidden then).
    std::function<void(const std::string& error)> openReport;

    // ---- Hooks of the tour, the problem report and the status menu ---------------------------
    // Opens the getting-started tour; none while no tour window is wired (the status menu's
    // Getting Started… is disabled then).
    std::function<void()> openGettingStarted;
    // Whether notices may be shown: this desktop asks the user nothing, so the notification
    // server's answer to the last probe decides (no server installed: not allowed).
    bool notificationsAuthorised() const;
    // The tour's request for permission: answers at once with `notificationsAuthorised`.
    QFuture<bool> requestNotificationAuthorisation() const;
    // The permission request made when the tour does not open. Nothing to ask here: the server
    // is probed when installed and again whenever it changes hands.
    void requestNotificationPermission() const;

    // ---- Notification permission, as the settings window follows it ---------------------------
    // Asks the notification server again whether it shows notices; the answer comes as
    // notificationsAnswered(). Without a server nothing is asked and nothing answers.
    void probeNotifications();

signals:
    // The server answered a look at it, asked for here or taken when another server took over;
    // notificationsAuthorised() holds the answer.
    void notificationsAnswered();

public:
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
    void cliStatusChanged();
    void uninstalledChanged();
    void cliResolvedChanged();
    // The requests' signals carry the value that was set: a receiver that answers the request
    // during the emission does not hide it from those after it.
    void addProfileRequestChanged(const std::optional<AppModel::AddProfileRequest>& request);
    void usageSheetRequestedChanged(bool requested);
    void commandLineRequestChanged(const std::optional<AppModel::CommandLineRequest>& request);
    void projectPageRequestChanged(const std::optional<Project::Registration>& request);

private:
    void setCliStatus(CLILink::Status value);
    void setCliResolved(bool value);
    // Requests stop of the login-shell probe it holds when it is replaced or the model goes.
    struct CLIProbeStop {
        std::stop_source source;
        ~CLIProbeStop() { source.request_stop(); }
    };
    std::optional<AddProfileRequest> addProfileRequest_;
    bool usageSheetRequested_ = false;
    std::optional<CommandLineRequest> commandLineRequest_;
    std::optional<Project::Registration> projectPageRequest_;
    CLILink::Status cliStatus_;
    bool cliResolved_ = false;
    std::int64_t cliCheck_ = 0;
    std::optional<std::string> cliShells_;
    ResolveCLICommand resolveCLICommand_;
    CLIProbeStop cliProbe_;

public:
    // ---- Problem reports and usage sharing ---------------------------------------------------
    // Where both reports go; none in a development build and in the test build, which send
    // nothing: a problem report then fails with a sentence that points at Copy Report, no usage
    // report is ever due and the popover announces no sharing.
    std::optional<QUrl> reportServer;
    // Posts a problem report's body; `main` sets the live one when there is a server. Without one
    // it fails at once with the development build's sentence.
    Post postReport;
    // Posts a usage report; none fails at once.
    Post postUsage;
    // Builds the report window around its model; none: the window is not wired.
    ReportPresenter::MakeWindow makeReportWindow;
    // Where the usage reporter keeps its keys; none: the app's preferences of the real user.
    std::optional<Preferences> usagePreferences;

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
    // The sharing switch, and the notice's OK: a failed write shows in `actionError`.
    void setUsageSharing(bool on);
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

public:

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

    // Launching.
    void initLaunching();
    // Said instead of copying or opening a command that would have to name an unsafe home folder.
    static constexpr std::string_view unsafeHomeToast =
        "Zumbrel's home folder name can't be pasted into a terminal safely, so nothing was opened or copied.";
    // Shows `text` (and `failure`) in the footer until 2.5 seconds after the last show.
    void show(std::string text, std::optional<std::string> failure = std::nullopt);
    void setOpening(bool value);
    bool opening_ = false;
    std::optional<std::string> toast_;
    std::optional<std::string> toastFailure_;
    std::unique_ptr<SchedulerTimer> toastTimer_;
    std::string bundledCLIPath_;
    bool uninstalled_ = false;
    std::string cliCommand_;
    std::optional<QString> lastPickedFolder_;

    std::unique_ptr<Updater> updater_;
    // Last: the model's jobs have ended before the rest of it goes.
    OwnJobs jobs_{this};
};

}  // namespace zumbrel
