/*
 * Checks how DBusNotifications talks to a notification server, on a private bus and with a
 * recording server inside the test process. A test registers the server, installs the delivery,
 * posts notices and compares the recorded Notify calls, or sends signals back and looks at the
 * clicks that reach the installed handler. Calls, replies and signals travel asynchronously, so
 * the tests spin the event loop until a result shows, or for a fixed time where nothing should
 * happen. The ids the server hands out tie a posted notice to its later replacement, click or
 * closing.
 */
#include <gtest/gtest.h>

#include <QtCore/QStringList>
#include <QtCore/QVariantMap>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusMetaType>
#include <QtDBus/QDBusVirtualObject>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app/platform/DBusNotifications.hpp"
#include "app/support/EventLoop.hpp"
#include "app/support/PrivateBus.hpp"

namespace zumbrel {
namespace {

using namespace std::chrono_literals;
using testing::PrivateBusTest;
using testing::spinFor;
using testing::spinUntil;

// Serves both as the bus name to own and as the interface name on calls and signals.
const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");

// A notification server on the bus: records each Notify call and answers with a new id (or the
// one to replace), or with an error while `failing` is set.
class RecordingServer : public QDBusVirtualObject {
public:
    explicit RecordingServer(QStringList capabilities) : capabilities_(std::move(capabilities)) {}

    // Holds refused calls too, while ids grows only on success, so the two stop matching by index
    // once failing has been set.
    std::vector<QList<QVariant>> calls;
    std::vector<uint> ids;
    bool failing = false;

    QString introspect(const QString&) const override { return {}; }

    // Returning false leaves a message unhandled, and Qt then answers a method call with a D-Bus
    // error.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != service) return false;
        if (message.member() == QStringLiteral("GetCapabilities")) {
            // The QVariant wraps the whole list as one string-array argument, rather than one
            // argument for each capability.
            connection.send(message.createReply(QVariant(capabilities_)));
            return true;
        }
        if (message.member() != QStringLiteral("Notify")) return false;
        calls.push_back(message.arguments());
        if (failing) {
            connection.send(message.createErrorReply(QDBusError::Failed, QStringLiteral("server full")));
            return true;
        }
        // Argument 1 is the id to replace, and 0 asks for a new notice. From a fresh server two
        // new notices get 7 and 8; a call replacing 8 is answered with 8 again and leaves next_ at
        // 9.
        const uint replaces = message.arguments().value(1).toUInt();
        ids.push_back(replaces != 0 ? replaces : next_++);
        connection.send(message.createReply(QVariant(ids.back())));
        return true;
    }

private:
    QStringList capabilities_;
    uint next_ = 7;
};

// The signal has no destination, so it is broadcast, and receivers can tell senders apart only by
// the connection it came from. A true result from send means the message was queued, not that it
// was received.
void sendSignal(const QDBusConnection& from, const QString& name, const QList<QVariant>& arguments) {
    QDBusMessage message = QDBusMessage::createSignal(path, service, name);
    message.setArguments(arguments);
    ASSERT_TRUE(from.send(message));
}

// Only an actionable notice gets an alternative, a folder and a session. Equal arguments build
// equal notices, which lets a test compare a reported failure with a freshly built one.
PlannedNotification notice(const std::string& window, bool actionable, const std::string& body = "It resets in 3h.") {
    PlannedNotification n;
    n.kind = PlannedNotification::Kind::nearLimit;
    n.profileID = ProfileID("claude-a");
    n.window = window;
    n.period = "100";
    n.title = "claude-a is at 90% for this session";
    n.body = body;
    if (actionable) {
        n.alternative = ProfileID("claude-b");
        n.folder = "/w/app";
        n.session = "sess-1";
    }
    return n;
}

using Click = std::tuple<std::string, std::string, std::string, bool>;

class DBusNotificationsTest : public PrivateBusTest {
protected:
    // A server owning the name on a connection of its own.
    QDBusConnection serve(RecordingServer& server, const QString& role = QStringLiteral("server")) {
        QDBusConnection connection = bus.connect(role);
        // The object is registered before the name, so a client that reacts to the name's new
        // owner finds something there to answer its first call.
        EXPECT_TRUE(connection.registerVirtualObject(path, &server));
        EXPECT_TRUE(connection.registerService(service));
        return connection;
    }

    // The app's delivery, installed, once its probe has been answered.
    std::unique_ptr<DBusNotifications> delivery() {
        auto made = std::make_unique<DBusNotifications>(bus.connect(QStringLiteral("app")));
        bool probed = false;
        QObject::connect(made.get(), &DBusNotifications::probed, [&probed] { probed = true; });
        made->install([this](const ProfileID& profile, const std::string& session, const std::string& folder,
                             bool openTerminal) { clicks.emplace_back(profile.rawValue, session, folder, openTerminal); });
        EXPECT_TRUE(spinUntil([&] { return probed; }));
        return made;
    }

    // Posts and waits for every answer; gives the failures.
    std::vector<NotificationPort::Failure> post(DBusNotifications& to, const std::vector<PlannedNotification>& notices) {
        // The optional tells "not answered yet" from "answered with no failures", which an empty
        // vector alone could not.
        std::optional<std::vector<NotificationPort::Failure>> answered;
        to.post(notices, [&answered](std::vector<NotificationPort::Failure> failures) { answered = failures; });
        EXPECT_TRUE(spinUntil([&] { return answered.has_value(); }));
        // After a timeout this gives an empty list, but the expectation above has already failed
        // the test.
        return answered.value_or(std::vector<NotificationPort::Failure>{});
    }

    // Each entry is profile, session, folder and openTerminal, with the session ahead of the
    // folder.
    std::vector<Click> clicks;
};

TEST_F(DBusNotificationsTest, NoServerIsDeniedAndAServerAppearingIsAllowed) {
    const auto app = delivery();
    EXPECT_FALSE(app->authorised());

    RecordingServer server({QStringLiteral("actions"), QStringLiteral("body")});
    const auto connection = serve(server);
    // The delivery is not installed again: it has to notice the new owner by itself and ask for
    // its capabilities.
    ASSERT_TRUE(spinUntil([&] { return app->authorised(); }));
    EXPECT_TRUE(app->hasActions());
    EXPECT_FALSE(app->hasBodyMarkup());
}

// The exact call, with actions and escaping as the server's capabilities allow.
TEST_F(DBusNotificationsTest, PostsWhatTheServerCanShow) {
    // Two rules are crossed here: buttons need both an actionable notice and the "actions"
    // capability, while escaping depends on "body-markup" alone.
    struct Case {
        QStringList capabilities;
        bool actionable;
        QStringList actions;
        QString body;
    };
    const QStringList both{QStringLiteral("actions"), QStringLiteral("body-markup")};
    // A flat list with each action's id followed by its label, so four strings make two actions.
    const QStringList buttons{QStringLiteral("default"), QString(), QStringLiteral("copy-relaunch"),
                              QStringLiteral("Continue on another account")};
    const Case cases[] = {
        {both, true, buttons, QStringLiteral("claude-b &amp; &lt;b&gt; has room")},
        {both, false, {}, QStringLiteral("claude-b &amp; &lt;b&gt; has room")},
        {{QStringLiteral("actions")}, true, buttons, QStringLiteral("claude-b & <b> has room")},
        {{QStringLiteral("body-markup")}, true, {}, QStringLiteral("claude-b &amp; &lt;b&gt; has room")},
        {{}, true, {}, QStringLiteral("claude-b & <b> has room")},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.capabilities.join(QStringLiteral(",")).toStdString() + (c.actionable ? " actionable" : ""));
        // A new server for each case makes calls[0] that case's own call.
        RecordingServer server(c.capabilities);
        auto connection = serve(server, QStringLiteral("server%1").arg(++round));
        const auto app = delivery();
        ASSERT_TRUE(app->authorised());
        EXPECT_TRUE(post(*app, {notice("five_hour", c.actionable, "claude-b & <b> has room")}).empty());
        ASSERT_EQ(server.calls.size(), 1u);
        // These are Notify's eight arguments in order. The empty map at index 6 only keeps the
        // count and positions right, and -1 leaves the expiry time to the server.
        const QList<QVariant> expected{QStringLiteral("Zumbrel"),
                                       QVariant::fromValue(uint(0)),
                                       QString(),
                                       QStringLiteral("claude-a is at 90% for this session"),
                                       c.body,
                                       c.actions,
                                       QVariantMap(),
                                       -1};
        ASSERT_EQ(server.calls[0].size(), expected.size());
        for (qsizetype i = 0; i < expected.size(); ++i) {
            if (i == 6) continue;  // the hints arrive as a D-Bus argument, compared below
            EXPECT_EQ(server.calls[0][i], expected[i]) << "argument " << i;
        }
        // Every notice asks for the sound theme's new-message sound.
        const QVariantMap sound{{QStringLiteral("sound-name"), QStringLiteral("message-new-instant")}};
        EXPECT_EQ(qdbus_cast<QVariantMap>(server.calls[0][6]), sound);
        // Frees the name for the next round, since registerService in serve() fails while another
        // connection owns it.
        connection.unregisterService(service);
    }
}

TEST_F(DBusNotificationsTest, AKeyPostedAgainReplacesItsNoticeAndAFailureIsReported) {
    RecordingServer server({QStringLiteral("actions")});
    const auto connection = serve(server);
    const auto app = delivery();
    EXPECT_TRUE(post(*app, {notice("five_hour", true), notice("weekly", false)}).empty());
    EXPECT_EQ(server.ids, (std::vector<uint>{7, 8}));
    EXPECT_TRUE(post(*app, {notice("weekly", false)}).empty());
    // The same weekly notice was first answered with 8, so posting it again must carry 8 as the id
    // to replace.
    EXPECT_EQ(server.calls.back().value(1).toUInt(), 8u);

    server.failing = true;
    const auto failures = post(*app, {notice("other", false)});
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].notification, notice("other", false));
    // The text is the D-Bus error name, a colon and the server's message, here the reply
    // RecordingServer sends while failing.
    EXPECT_EQ(failures[0].error, "org.freedesktop.DBus.Error.Failed: server full");
}

TEST_F(DBusNotificationsTest, ClicksContinueOnlyActionableNoticesOfTheNamesOwner) {
    RecordingServer server({QStringLiteral("actions")});
    auto connection = serve(server);
    const auto app = delivery();
    post(*app, {notice("five_hour", true), notice("weekly", false)});  // ids 7 and 8

    sendSignal(connection, QStringLiteral("ActionInvoked"), {uint(7), QStringLiteral("default")});
    sendSignal(connection, QStringLiteral("ActionInvoked"), {uint(7), QStringLiteral("copy-relaunch")});
    ASSERT_TRUE(spinUntil([&] { return clicks.size() == 2; }));
    // Both clicks carry the notice's own profile, claude-a, not the alternative claude-b; the
    // action decides only the last value, false for "default" and true for "copy-relaunch".
    EXPECT_EQ(clicks, (std::vector<Click>{{"claude-a", "sess-1", "/w/app", false}, {"claude-a", "sess-1", "/w/app", true}}));

    // An impostor, an action of no meaning, an id not ours, a notice that isn't actionable.
    const QDBusConnection impostor = bus.connect(QStringLiteral("impostor"));
    // Id and action equal those of the first accepted click, so only the sender can make the
    // delivery ignore it.
    sendSignal(impostor, QStringLiteral("ActionInvoked"), {uint(7), QStringLiteral("default")});
    sendSignal(connection, QStringLiteral("ActionInvoked"), {uint(7), QStringLiteral("dismiss")});
    sendSignal(connection, QStringLiteral("ActionInvoked"), {uint(99), QStringLiteral("default")});
    sendSignal(connection, QStringLiteral("ActionInvoked"), {uint(8), QStringLiteral("default")});
    // Closed: forgotten.
    sendSignal(connection, QStringLiteral("NotificationClosed"), {uint(7), uint(2)});
    // Signals from one connection arrive in the order sent, so the closing is handled before this
    // click on the same id.
    sendSignal(connection, QStringLiteral("ActionInvoked"), {uint(7), QStringLiteral("default")});
    // There is no condition to wait for when nothing should happen, so a fixed time is given for a
    // wrong click to show.
    spinFor(300ms);
    EXPECT_EQ(clicks.size(), 2u);

    // A new owner's ids are not the old one's.
    post(*app, {notice("five_hour", true)});
    connection.unregisterService(service);
    RecordingServer successor({QStringLiteral("actions")});
    const auto next = serve(successor, QStringLiteral("successor"));
    ASSERT_TRUE(spinUntil([&] { return app->authorised(); }));
    // authorised() may still be true on account of the old owner, so this further wait gives the
    // change of owner time to be handled.
    spinFor(200ms);
    // The id comes from the old server but the signal from the new owner, so the sender is right
    // and only a remembered id could produce a click.
    sendSignal(next, QStringLiteral("ActionInvoked"), {server.ids.back(), QStringLiteral("default")});
    spinFor(300ms);
    EXPECT_EQ(clicks.size(), 2u);
}

}  // namespace
}  // namespace zumbrel
