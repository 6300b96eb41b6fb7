/*
 * Shows notices through the desktop's notification server and turns clicks on them into relaunch
 * calls. install() subscribes to the server's signals and starts a probe, whose answer sets the
 * permission and the capabilities that post() then uses to shape each notice. Answers to post()
 * fill two maps, from notice key to server id and from id to click target, which the signal slots
 * read and prune. A generation number, raised by every probe, lets late answers be recognised and
 * kept out of this state.
 */
#include "app/platform/DBusNotifications.hpp"

#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusPendingReply>
#include <QtDBus/QDBusServiceWatcher>

#include <memory>
#include <utility>

namespace zumbrel {

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");

// The protocol reserves this key for a click on the notice itself, not on a button.
const QString clickAction = QStringLiteral("default");
const QString relaunchAction = QStringLiteral("copy-relaunch");

// Every notice asks for the sound theme's sound for a new message; servers that play sounds play
// it, the others ignore the hint.
QVariantMap hints() {
    return {{QStringLiteral("sound-name"), QStringLiteral("message-new-instant")}};
}

// A body that the server reads as markup: account and folder names are text, not tags.
QString escaped(const std::string& text) {
    // Built character by character into a new string, so an ampersand just written is never
    // escaped again: "a<b" becomes "a&lt;b".
    QString out;
    for (const QChar c : QString::fromStdString(text)) {
        if (c == u'&') out += QStringLiteral("&amp;");
        else if (c == u'<') out += QStringLiteral("&lt;");
        else if (c == u'>') out += QStringLiteral("&gt;");
        else out += c;
    }
    return out;
}

}  // namespace

DBusNotifications::DBusNotifications(QDBusConnection connection, QObject* parent)
    : QObject(parent), connection_(std::move(connection)) {
    connect(this, &DBusNotifications::probed, this, [this] { answered(); });
}

DBusNotifications::~DBusNotifications() = default;

void DBusNotifications::install(Relaunch onRelaunch) {
    onRelaunch_ = std::move(onRelaunch);
    // A second install only swaps the handler; connecting again would deliver each click twice.
    if (watcher_) return;
    watcher_ = new QDBusServiceWatcher(service, connection_, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this, &DBusNotifications::ownerChanged);
    // Given the well-known name, the bus delivers only signals its current owner sends.
    connection_.connect(service, path, interface, QStringLiteral("ActionInvoked"), this,
                        SLOT(actionInvoked(uint, QString)));
    connection_.connect(service, path, interface, QStringLiteral("NotificationClosed"), this,
                        SLOT(notificationClosed(uint, uint)));
    probe();
}

void DBusNotifications::ownerChanged() {
    // Ids belong to the server that gave them.
    ids_.clear();
    // Cleared together with the ids: a new server may hand out the same numbers, and a click would
    // then continue the wrong session.
    targets_.clear();
    probe();
}

void DBusNotifications::probe() {
    // The lambda below keeps its own copy of this number, to compare when the answer arrives.
    const unsigned generation = ++generation_;
    if (!connection_.isConnected()) {
        authorised_ = false;
        // Without a bus the signal is emitted before probe() returns, unlike the asynchronous path
        // below.
        emit probed();
        return;
    }
    const auto call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("GetCapabilities"));
    auto* pending = new QDBusPendingCallWatcher(connection_.asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this, generation](QDBusPendingCallWatcher* answer) {
        answer->deleteLater();
        if (generation != generation_) return;
        const QDBusPendingReply<QStringList> reply = *answer;
        authorised_ = !reply.isError();
        // An error leaves the list empty, so both capabilities are switched off along with the
        // permission.
        const QStringList capabilities = reply.isError() ? QStringList() : reply.value();
        actions_ = capabilities.contains(QStringLiteral("actions"));
        bodyMarkup_ = capabilities.contains(QStringLiteral("body-markup"));
        emit probed();
    });
}

// Sends one Notify call per notice and calls `done` once, after the last answer, with the notices
// that failed.
void DBusNotifications::post(const std::vector<PlannedNotification>& notifications,
                             std::function<void(std::vector<Failure> failures)> done) {
    struct Batch {
        std::size_t waiting = 0;
        std::vector<Failure> failures;
        std::function<void(std::vector<Failure>)> done;
    };
    // Shared by all the answer lambdas, as it must outlive this function. The count is set in full
    // before any call is sent.
    auto batch = std::make_shared<Batch>(Batch{notifications.size(), {}, std::move(done)});
    if (notifications.empty()) {
        // With no calls there would be no answer to trigger `done`, so it is called here, before
        // post() returns.
        batch->done({});
        return;
    }
    const unsigned generation = generation_;
    for (const auto& notification : notifications) {
        const std::string key = notification.key();
        const auto known = ids_.find(key);
        // Zero asks the server for a new notice; a known id makes it replace the one on show.
        const uint replaces = known == ids_.end() ? 0 : known->second;
        const bool actionable = actions_ && notification.isActionable();
        QStringList actions;
        // The list alternates key and label, so these four strings make two actions; the first has
        // an empty label.
        if (actionable) actions = {clickAction, QString(), relaunchAction, QStringLiteral("Continue on another account")};
        auto call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
        // Order and types must match Notify's signature: app name, replaced id, icon, title, body,
        // actions, hints, timeout. The -1 leaves the timeout to the server.
        call << QStringLiteral("Zumbrel") << replaces << QString() << QString::fromStdString(notification.title)
             << (bodyMarkup_ ? escaped(notification.body) : QString::fromStdString(notification.body)) << actions
             << hints() << -1;

        auto* pending = new QDBusPendingCallWatcher(connection_.asyncCall(call), this);
        connect(pending, &QDBusPendingCallWatcher::finished, this,
                [this, batch, notification, key, actionable, generation](QDBusPendingCallWatcher* answer) {
                    answer->deleteLater();
                    const QDBusPendingReply<uint> reply = *answer;
                    if (reply.isError()) {
                        const QDBusError error = reply.error();
                        batch->failures.push_back(
                            {notification, (error.name() + QStringLiteral(": ") + error.message()).toStdString()});
                    } else if (generation == generation_) {
                        // An id from a server that has since gone means nothing to the new one.
                        const uint id = reply.value();
                        ids_[key] = id;
                        if (actionable) {
                            // Dereferencing both relies on isActionable() holding only for a
                            // notice with a session and a folder.
                            targets_[id] = {notification.profileID, *notification.session, *notification.folder};
                        } else {
                            // A replacement may keep the id of an earlier actionable notice, whose
                            // target must not survive it.
                            targets_.erase(id);
                        }
                    }
                    // Failed calls count down too, so one refused notice doesn't hold back the
                    // report.
                    if (--batch->waiting == 0) batch->done(std::move(batch->failures));
                });
    }
}

void DBusNotifications::actionInvoked(uint id, const QString& action) {
    if (action != clickAction && action != relaunchAction) return;
    const auto target = targets_.find(id);
    // An id without a target belongs to another app's notice or to one without actions, as the
    // signal reaches every listener.
    if (target == targets_.end() || !onRelaunch_) return;
    // Copied: the handler may post, which changes the map.
    const Target chosen = target->second;
    onRelaunch_(chosen.profile, chosen.session, chosen.folder, action == relaunchAction);
}

void DBusNotifications::notificationClosed(uint id, uint) {
    targets_.erase(id);
    // With the key forgotten, the next post of the same notice sends 0 and appears as new.
    std::erase_if(ids_, [id](const auto& entry) { return entry.second == id; });
}

}  // namespace zumbrel
