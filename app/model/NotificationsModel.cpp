#include "app/model/NotificationsModel.hpp"

#include <QtCore/QPointer>
#include <QtCore/QPromise>

#include <exception>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/model/AppModel.hpp"
#include "app/model/Jobs.hpp"
#include "app/model/Launching.hpp"
#include "app/model/NotificationPort.hpp"
#include "app/model/Problems.hpp"
#include "app/model/Toast.hpp"
#include "core/launch/LaunchCommand.hpp"
#include "core/launch/LaunchLog.hpp"
#include "core/notify/NotificationPlanner.hpp"
#include "core/platform/TimeZone.hpp"
#include "core/process/LiveProcessInspector.hpp"
#include "core/projects/LaunchFolders.hpp"
#include "core/resolution/IdentityState.hpp"
#include "core/sessions/SessionFolders.hpp"
#include "core/store/ConfigStore.hpp"
#include "core/store/StateStore.hpp"

namespace zumbrel {

namespace {

// What the blocking part of a run gives the GUI thread.
struct Planned {
    // Why nothing was planned or recorded, for `actionError`.
    std::optional<std::string> error;
    // Recorded, to be posted.
    std::vector<PlannedNotification> notifications;
    Time at{};
};

// Where the conversation of a session started; none when that can't be told for sure.
std::optional<std::string> originOf(const SessionFolders& folders, Provider provider, const std::string& session,
                                    Time now) {
    try {
        const auto lookup = folders.origin(provider, session, now);
        if (lookup.kind == SessionFolders::Lookup::Kind::found) return lookup.folders.front();
    } catch (const std::exception&) {
        // An unreadable index tells nothing.
    }
    return std::nullopt;
}

// The running session of each profile: the log gives the newest first, and the newest wins.
std::map<ProfileID, ActiveSession> activeSessions(const ZumbrelPaths& paths, Time now) {
    const SessionFolders folders(paths);
    const LaunchLog log(paths, std::make_shared<LiveProcessInspector>());
    std::map<ProfileID, ActiveSession> sessions;
    for (const LaunchRecord& record : log.active(std::nullopt)) {
        if (sessions.contains(record.profileID)) continue;
        std::optional<std::string> origin;
        if (record.sessionID) origin = originOf(folders, record.provider, *record.sessionID, now);
        sessions.emplace(record.profileID, ActiveSession{record.sessionID, record.folder, std::move(origin)});
    }
    return sessions;
}

// Reads the ledger, plans against it and records the plan. Runs as a job.
Planned planAndRecord(const ZumbrelPaths& paths, const ZumbrelConfig& current,
                      const std::map<ProfileID, UsageSnapshot>& snapshots, Time now) {
    const NotifiedLedger ledger(paths);
    NotifiedLedger::State state;
    try {
        state = ledger.read();
    } catch (const std::exception& error) {
        // Only a record rewrites the ledger: left silent, notifications would end for good.
        return {"Couldn't read notification state: " + std::string(error.what()), {}, now};
    }
    std::optional<ZumbrelConfig> loaded;
    try {
        loaded = ConfigStore(paths).load();
    } catch (const std::exception&) {
        // The configuration shown serves, without the running sessions.
    }
    const IdentityState identities = IdentityState::read(paths);
    std::map<ProfileID, ActiveSession> sessions;
    if (loaded && identities.records()) sessions = activeSessions(paths, now);
    const ZumbrelConfig& config = loaded ? *loaded : current;

    const NotificationPlanner planner(config.settings, now, TimeZone::current(), paths.user());
    const auto plan =
        planner.plan(config.profiles, snapshots, sessions, config.projects,
                     identities.records() ? *identities.records() : std::map<ProfileID, IdentityRecord>{}, state);
    if (plan.notifications.empty() && plan.below == state.below) return {std::nullopt, {}, now};
    // Recorded before posted: a notice is never shown twice.
    try {
        ledger.record(plan, now);
    } catch (const std::exception& error) {
        return {"Couldn't save notification state: " + std::string(error.what()), {}, now};
    }
    return {std::nullopt, plan.notifications, now};
}

// What a click's blocking part decides: a toast, nothing, or the account to continue on.
struct Continuation {
    std::optional<std::string> toast;
    std::optional<ProfileID> alternative;
    Provider provider = Provider::claude;
    std::string origin;
};

Continuation findAlternative(const ZumbrelPaths& paths, const std::map<ProfileID, UsageSnapshot>& shown,
                             const ProfileID& id, const std::string& session, const std::string& folder, Time now) {
    ZumbrelConfig config;
    try {
        config = ConfigStore(paths).load();
    } catch (const std::exception&) {
        return {"Couldn't read Zumbrel's settings, so nothing was opened or copied.", {}, {}, {}};
    }
    // Removed meanwhile: nothing to say.
    const auto profile = config.profile(id);
    if (!profile) return {};
    const auto origin = originOf(SessionFolders(paths), profile->provider, session, now);
    if (!origin) {
        return {"Zumbrel can't tell where this conversation started, so it can't continue it on another account.",
                {},
                {},
                {}};
    }
    std::map<ProfileID, UsageSnapshot> snapshots = shown;
    try {
        snapshots = StateStore(paths).snapshots().read();
    } catch (const std::exception&) {
        // The snapshots shown serve as well.
    }
    // The identities the refusal check will use, so the choice is one it lets through.
    const IdentityState identities = IdentityState::read(paths);
    const NotificationPlanner planner(config.settings, now, TimeZone::current(), paths.user());
    const auto best =
        planner.bestAlternative(*profile, config.profiles, snapshots, LaunchFolders{folder, origin}, config.projects,
                                identities.records() ? *identities.records() : std::map<ProfileID, IdentityRecord>{});
    if (!best) {
        return {"No other " + std::string(provider::displayName(profile->provider)) +
                    " account allowed here has room right now. Nothing was copied.",
                {},
                {},
                {}};
    }
    return {std::nullopt, best->profileID, profile->provider, *origin};
}

}  // namespace

struct NotificationsModel::NotifyRun {
    QPromise<void> promise;
    QFuture<void> future = promise.future();

    NotifyRun() { promise.start(); }
};

NotificationsModel::NotificationsModel(AppModel& app, Launching& launching, Toast& toast, QObject* parent)
    : QObject(parent), app_(app), launching_(launching), toast_(toast) {}

NotificationsModel::~NotificationsModel() = default;

void NotificationsModel::install(std::shared_ptr<NotificationPort> port) {
    port_ = std::move(port);
    if (!port_) return;
    port_->watchAnswers([self = QPointer<NotificationsModel>(this)] {
        if (self) emit self->answered();
    });
    port_->install([self = QPointer<NotificationsModel>(this)](const ProfileID& profile, const std::string& session,
                                                               const std::string& folder, bool openTerminal) {
        // After an uninstall an action would write a new home: nothing happens.
        if (self && !self->app_.uninstalled()) self->continueElsewhere(profile, session, folder, openTerminal);
    });
}

bool NotificationsModel::authorised() const {
    return port_ && port_->authorised();
}

QFuture<bool> NotificationsModel::requestAuthorisation() const {
    return QtFuture::makeReadyFuture(authorised());
}

void NotificationsModel::requestPermission() const {}

void NotificationsModel::probe() {
    if (port_) port_->probe();
}

// Each run records into the home: the uninstall waits for it (`homeJobs`).
QFuture<void> NotificationsModel::notify() {
    if (notifyRun_) {
        if (!notifyNext_) {
            notifyNext_ = std::make_shared<NotifyRun>();
            app_.homeJobs().join(notifyNext_->future);
        }
        return notifyNext_->future;
    }
    notifyRun_ = std::make_shared<NotifyRun>();
    QFuture<void> future = notifyRun_->future;
    app_.homeJobs().join(future);
    startNotifyRun();
    return future;
}

void NotificationsModel::endNotifyRun() {
    const auto ended = std::exchange(notifyRun_, nullptr);
    if (notifyNext_) {
        notifyRun_ = std::exchange(notifyNext_, nullptr);
        startNotifyRun();
    }
    if (ended) ended->promise.finish();
}

void NotificationsModel::startNotifyRun() {
    // Nobody to show them to: nothing is recorded, so the next refresh plans them again.
    if (!port_ || !port_->authorised()) {
        endNotifyRun();
        return;
    }
    auto planned = runJob([paths = app_.paths(), config = app_.config(), snapshots = app_.snapshots(),
                           now = app_.now()] { return planAndRecord(paths, config, snapshots, now); });
    onGuiThread(this, planned, [this](const Planned& planned) {
        if (planned.error) app_.setActionError(planned.error);
        if (planned.notifications.empty()) {
            endNotifyRun();
            return;
        }
        const QPointer<NotificationsModel> self(this);
        port_->post(planned.notifications, [self, at = planned.at](std::vector<NotificationPort::Failure> failures) {
            if (!self) return;
            if (failures.empty()) {
                self->endNotifyRun();
                return;
            }
            std::vector<PlannedNotification> lost;
            for (const auto& failure : failures) {
                lost.push_back(failure.notification);
                if (self->notifyErrors_.insert(failure.error).second) Problems::record("notifications", failure.error);
            }
            // Taken back, so the next refresh plans them again.
            auto withdrawn = runJob([paths = self->app_.paths(), lost = std::move(lost), at] {
                try {
                    NotifiedLedger(paths).withdraw(lost, at);
                } catch (const std::exception&) {
                    // They stay recorded: lost, as when the ledger can't be read.
                }
            });
            onGuiThread(self.data(), withdrawn, [self] { self->endNotifyRun(); });
        });
    });
}

QFuture<void> NotificationsModel::continueElsewhere(const ProfileID& profile, const std::string& session,
                                                    const std::string& folder, bool openTerminal) {
    auto found =
        runJob([paths = app_.paths(), snapshots = app_.snapshots(), profile, session, folder, now = app_.now()] {
            return findAlternative(paths, snapshots, profile, session, folder, now);
        });
    // A launch it opens is logged into the home: the uninstall waits for it.
    QFuture<void> continued =
        onGuiThread(this, found, [this, session, folder, openTerminal](const Continuation& found) -> QFuture<void> {
            if (found.toast) toast_.show(*found.toast);
            if (!found.alternative) return QtFuture::makeReadyFuture();
            const ProfileID alternative = *found.alternative;
            const Provider provider = found.provider;
            const std::string origin = found.origin;
            Launching::Authorize authorize = [self = QPointer<const Launching>(&launching_), provider, alternative,
                                              folder, origin]() -> std::optional<std::string> {
                if (!self) return std::nullopt;
                return self->refusal(provider, alternative, folder, origin);
            };
            Launching::MakeCommand make = [provider, alternative, folder, session,
                                           home = launching_.commandHome()](const std::string& executable) {
                return LaunchCommand::relaunch(executable, provider, alternative, folder, session, home).terminal();
            };
            return launching_
                .open("Command to continue on " + alternative.rawValue + " copied. Paste it in a terminal.",
                      !openTerminal, std::move(authorize), std::move(make))
                .then([](bool) {});
        }).unwrap();
    app_.homeJobs().join(continued);
    return continued;
}

}  // namespace zumbrel
