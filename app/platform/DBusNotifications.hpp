#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtDBus/QDBusConnection>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/model/NotificationPort.hpp"

class QDBusServiceWatcher;

namespace zumbrel {

// The freedesktop notification server (org.freedesktop.Notifications) on a bus it is given. Every
// call is asynchronous: the GUI thread never waits on the bus.
//
// Whether notices can be shown is asked with GetCapabilities when installed and whenever the
// name changes hands (which also starts an activatable server): an answer allows them, and its
// list says whether the server shows action buttons and reads markup in bodies; no bus, no
// server or an error denies them. Clicks are taken only from the name's current owner, and only
// for notices this run posted.
class DBusNotifications final : public QObject, public NotificationPort {
    Q_OBJECT

public:
    explicit DBusNotifications(QDBusConnection connection, QObject* parent = nullptr);
    ~DBusNotifications() override;

    void install(Relaunch onRelaunch) override;
    bool authorised() const override { return authorised_; }
    // Asks GetCapabilities again; an older look still under way is dropped.
    void probe() override;
    void post(const std::vector<PlannedNotification>& notifications,
              std::function<void(std::vector<Failure> failures)> done) override;

    // What the last answered probe found.
    bool hasActions() const { return actions_; }
    bool hasBodyMarkup() const { return bodyMarkup_; }

signals:
    // A probe was answered (or failed).
    void probed();

private slots:
    void actionInvoked(uint id, const QString& action);
    void notificationClosed(uint id, uint reason);

private:
    struct Target {
        ProfileID profile;
        std::string session;
        std::string folder;
    };

    void ownerChanged();

    QDBusConnection connection_;
    QDBusServiceWatcher* watcher_ = nullptr;
    Relaunch onRelaunch_;
    bool authorised_ = false;
    bool actions_ = false;
    bool bodyMarkup_ = false;
    // Answers to an older probe, or about an older owner, are dropped.
    unsigned generation_ = 0;
    // The id the server gave each notice key, so the same notice replaces its earlier copy.
    std::map<std::string, uint> ids_;
    // What a click on each actionable notice continues.
    std::map<uint, Target> targets_;
};

}  // namespace zumbrel
