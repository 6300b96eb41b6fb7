#pragma once

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusVirtualObject>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

namespace zumbrel::testing {

// A notification server on a test's bus that shows notices: it answers the capabilities asked
// of it. Registered at /org/freedesktop/Notifications under org.freedesktop.Notifications.
class ShowingServer final : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() != QStringLiteral("GetCapabilities")) return false;
        connection.send(message.createReply(QVariant(QStringList{QStringLiteral("body")})));
        return true;
    }
};

}  // namespace zumbrel::testing
