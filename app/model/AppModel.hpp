#pragma once

#include <QtCore/QFuture>
#include <QtCore/QObject>

#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <variant>

#include "app/model/MenuBarViewModel.hpp"
#include "model/Identity.hpp"
#include "model/ProfileID.hpp"
#include "model/Provider.hpp"
#include "model/Usage.hpp"
#include "platform/RealUser.hpp"
#include "providers/AdapterContext.hpp"
#include "scoring/Scorer.hpp"
#include "store/ZumbrelConfig.hpp"
#include "store/ZumbrelPaths.hpp"
#include "support/Time.hpp"
#include "usage/PollService.hpp"

namespace zumbrel {

class DirectoryWatcher;
class PollScheduler;
class SleepWakeSource;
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

    // The command-line helper inside the running app's bundle: <bundle>/Contents/Helpers/zumbrel.
    static std::string bundledCLI();

    // ---- Observed -------------------------------------------------------------------------------
    const ZumbrelConfig& config() const { return config_; }
    const Snapshots& snapshots() const { return snapshots_; }
    // The accounts whose poll has started and not yet finished.
    const std::set<ProfileID>& refreshing() const { return refreshing_; }
    const DefaultLogins& defaultLogins() const { return defaultLogins_; }
    // Why the configuration could not be read; none after a good read.
    const std::optional<std::string>& loadError() const { return loadError_; }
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

    // ---- Stored ---------------------------------------------------------------------------------
    const ZumbrelPaths& paths() const { return paths_; }
    const AdapterContext& context() const { return context_; }
    const Clock& clock() const { return clock_; }
    // The running folder watcher; none while stopped.
    DirectoryWatcher* watcher() const { return watcher_.get(); }
    PollScheduler& scheduler() const { return *scheduler_; }
    const ConfigRead& firstConfigRead() const { return firstConfigRead_; }
    const std::string& homeDirectory() const { return homeDirectory_; }

    // ---- Actions --------------------------------------------------------------------------------
    // Sets the model running: home privacy, the clean-up of abandoned sign-ins, the folder watcher,
    // the poll loop and the sleep and wake observers. Safe to repeat after stop().
    void start();
    // Stops the folder watcher and the poll loop (cancelling a refresh under way) and removes the
    // sleep and wake observers.
    void stop();
    // Rereads config.json: a good read replaces `config`, clears `loadError` and brings the poll
    // interval up to date (restarting a running loop when it changed); a failed one keeps `config`
    // and sets `loadError`. Sets `now` either way.
    void reloadConfig();
    // Rereads the snapshots and the default-login cache; what can't be read keeps its value.
    void reloadState();
    // Shows the file at `path` in the file manager.
    void revealInFinder(const std::string& path);

    // One refresh: polls the accounts the policy makes due (at most two at a time), merges the
    // snapshots, then rechecks who is signed in to each tool's own setup and advances `now`. The
    // future ends when all that is done, or right after the merge (or the recheck) once `stop`
    // was requested; then nothing after that step changes.
    QFuture<void> refresh(const PollService::Policy& policy, std::stop_token stop = {});

signals:
    void configChanged();
    void snapshotsChanged();
    void refreshingChanged();
    void defaultLoginsChanged();
    void loadErrorChanged();
    void seenThroughChanged();
    void actionErrorChanged();
    void nowChanged();
    void homePrivacyChanged();

private:
    // A refresh's report, on the GUI thread: `refreshing` follows the started and finished polls.
    void apply(const PollService::Event& event);
    void setNow(Time value);
    // Reacts to a watched folder's change: the home folder means the configuration, `state` the
    // snapshots and the default logins.
    void folderChanged(const std::filesystem::path& folder);

    ZumbrelConfig config_;
    Snapshots snapshots_;
    std::set<ProfileID> refreshing_;
    DefaultLogins defaultLogins_;
    std::optional<std::string> loadError_;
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
};

}  // namespace zumbrel
