#pragma once

#include <QtCore/QList>
#include <QtCore/QStringList>
#include <QtCore/QVariant>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusError>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusVirtualObject>

#include <vector>

namespace zumbrel::testing {

// A notification server on a bus: records each Notify call and answers with a new id (or the
// one to replace), or with an error while `failing` is set; GetCapabilities answers the
// capabilities it was given.
class RecordingNotificationServer : public QDBusVirtualObject {
public:
    static inline const QString service = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString path = QStringLiteral("/org/freedesktop/Notifications");

    explicit RecordingNotificationServer(QStringList capabilities) : capabilities_(std::move(capabilities)) {}

    std::vector<QList<QVariant>> calls;
    std::vector<uint> ids;
    bool failing = false;

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != service) return false;
        if (message.member() == QStringLiteral("GetCapabilities")) {
            connection.send(message.createReply(QVariant(capabilities_)));
            return true;
        }
        if (message.member() != QStringLiteral("Notify")) return false;
        calls.push_back(message.arguments());
        if (failing) {
            connection.send(message.createErrorReply(QDBusError::Failed, QStringLiteral("server full")));
            return true;
        }
        const uint replaces = message.arguments().value(1).toUInt();
        ids.push_back(replaces != 0 ? replaces : next_++);
        connection.send(message.createReply(QVariant(ids.back())));
        return true;
    }

private:
    QStringList capabilities_;
    uint next_ = 7;
};

}  // namespace zumbrel::testing
