#include <gtest/gtest.h>

#include "app/platform/LogindSleepWake.hpp"
#include "app/support/EventLoop.hpp"
#include "app/support/PrivateBus.hpp"

#include <QtDBus/QDBusMessage>

#include <string>
#include <vector>

namespace zumbrel {
namespace {

using namespace std::chrono_literals;
using testing::PrivateBusTest;
using testing::spinUntil;

const QString login1 = QStringLiteral("org.freedesktop.login1");

void sendPrepareForSleep(const QDBusConnection& from, bool sleeping) {
    QDBusMessage message = QDBusMessage::createSignal(
        QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"),
        QStringLiteral("PrepareForSleep"));
    message << sleeping;
    ASSERT_TRUE(from.send(message));
}

// Returns once the bus has routed everything `from` sent so far: it answers a call only after.
void settle(const QDBusConnection& from) {
    const QDBusMessage reply = from.call(QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
}

// What one observation saw, in order.
struct Seen {
    std::vector<std::string> events;
    std::unique_ptr<SleepWakeObservation> observe(SleepWakeSource& source) {
        return source.observe([this] { events.emplace_back("sleep"); }, [this] { events.emplace_back("wake"); });
    }
};

class LogindSleepWakeTest : public PrivateBusTest {
protected:
    // A new connection that owns logind's name, as logind's own would.
    QDBusConnection takeLogindName(const QString& role) {
        QDBusConnection connection = bus.connect(role);
        EXPECT_TRUE(connection.registerService(login1));
        return connection;
    }

    // The app's side, on a connection of its own.
    LogindSleepWake appSource() { return LogindSleepWake(bus.connect(QStringLiteral("app"))); }
};

// logind's announcements reach the observer in order, on the GUI thread.
TEST_F(LogindSleepWakeTest, TellsSleepAndWakeFromLogind) {
    const QDBusConnection logind = takeLogindName(QStringLiteral("login1"));
    LogindSleepWake source = appSource();
    Seen seen;
    const auto observation = seen.observe(source);

    sendPrepareForSleep(logind, true);
    sendPrepareForSleep(logind, false);
    ASSERT_TRUE(spinUntil([&] { return seen.events.size() == 2; }));
    EXPECT_EQ(seen.events, (std::vector<std::string>{"sleep", "wake"}));
}

// Anyone on the bus can send the signal; only the name's owner is logind. And an observation that
// is gone hears nothing.
TEST_F(LogindSleepWakeTest, HearsOnlyTheNamesOwnerAndOnlyWhileObserving) {
    const QDBusConnection logind = takeLogindName(QStringLiteral("login1"));
    const QDBusConnection stranger = bus.connect(QStringLiteral("stranger"));
    LogindSleepWake source = appSource();
    Seen kept;
    Seen ended;
    const auto keptObservation = kept.observe(source);
    auto endedObservation = ended.observe(source);
    endedObservation.reset();

    sendPrepareForSleep(stranger, true);
    settle(stranger);
    // Signals reach the app in the order the bus routed them: once logind's has arrived, the
    // stranger's would have too.
    sendPrepareForSleep(logind, false);
    ASSERT_TRUE(spinUntil([&] { return !kept.events.empty(); }));
    EXPECT_EQ(kept.events, (std::vector<std::string>{"wake"}));
    EXPECT_TRUE(ended.events.empty());
}

// When logind restarts, the new owner of the name is listened to and the old connection no more.
TEST_F(LogindSleepWakeTest, FollowsANewOwnerOfTheName) {
    QDBusConnection first = takeLogindName(QStringLiteral("login1-first"));
    LogindSleepWake source = appSource();
    Seen seen;
    const auto observation = seen.observe(source);

    ASSERT_TRUE(first.unregisterService(login1));
    const QDBusConnection second = takeLogindName(QStringLiteral("login1-second"));
    sendPrepareForSleep(first, true);
    settle(first);
    sendPrepareForSleep(second, false);
    ASSERT_TRUE(spinUntil([&] { return !seen.events.empty(); }));
    EXPECT_EQ(seen.events, (std::vector<std::string>{"wake"}));
}

// Without a system bus there is nothing to hear, and observing still works.
TEST(LogindSleepWake, WithoutABusObservationsStaySilent) {
    LogindSleepWake source(QDBusConnection(QStringLiteral("zumbrel-test-never-connected")));
    Seen seen;
    const auto observation = seen.observe(source);
    EXPECT_NE(observation, nullptr);
    testing::spinFor(50ms);
    EXPECT_TRUE(seen.events.empty());
}

}  // namespace
}  // namespace zumbrel
