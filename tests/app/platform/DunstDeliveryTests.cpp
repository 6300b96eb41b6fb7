/*
 * Posts one notice through DBusNotifications to a real dunst and asks dunstctl whether it is on
 * display. SetUp starts Xvfb first, because dunst needs its display number, then dunst on the
 * private bus; TearDown stops them in reverse. A missing tool or a server that doesn't come up
 * skips the test rather than failing it.
 */
#include <gtest/gtest.h>

#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QStandardPaths>

#include <sys/prctl.h>

#include <csignal>
#include <optional>
#include <vector>

#include "app/platform/DBusNotifications.hpp"
#include "app/support/EventLoop.hpp"
#include "app/support/PrivateBus.hpp"

namespace zumbrel {
namespace {

using namespace std::chrono_literals;
using testing::PrivateBusTest;
using testing::spinUntil;

// A real notification server: dunst on a virtual display of its own, serving the test's private
// bus.
class DunstDeliveryTest : public PrivateBusTest {
protected:
    void SetUp() override {
        PrivateBusTest::SetUp();
        // A skip in the base SetUp returns only from that function, so it has to be checked here
        // before going on.
        if (IsSkipped()) return;
        for (const char* tool : {"Xvfb", "dunst", "dunstctl"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << tool << " is not installed";
        }
        // Xvfb picks a free display and writes its number to the descriptor given: its output.
        display.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        display.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                               QStringLiteral("0"), QStringLiteral("640x480x24"),
                                               QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        QString number;
        // Loops until a whole line is there, so a number is never read in part. The second
        // condition catches a line already buffered when the wait fails. A line holding 99 gives
        // the display ":99".
        while (display.waitForReadyRead(10000) || display.canReadLine()) {
            if (display.canReadLine()) {
                number = QString::fromUtf8(display.readLine()).trimmed();
                break;
            }
        }
        if (number.isEmpty()) GTEST_SKIP() << "Xvfb did not start: " << display.readAllStandardError().toStdString();

        environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":") + number);
        // Keeps dunst and dunstctl off the user's own session bus.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        server.setProcessEnvironment(environment);
        // Merged so that readAll() in the test's skip message includes what dunst wrote to
        // standard error.
        server.setProcessChannelMode(QProcess::MergedChannels);
        // Runs in the child before exec and stays in force after it, so dunst gets SIGTERM even if
        // the test process dies without reaching TearDown.
        server.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        server.start(QStringLiteral("dunst"), {});
        if (!server.waitForStarted(10000)) GTEST_SKIP() << "dunst did not start: " << server.errorString().toStdString();
    }

    void TearDown() override {
        // This also runs after a skip in SetUp, when either process may never have started. dunst
        // goes first, as it is a client of the display.
        for (QProcess* process : {&server, &display}) {
            if (process->state() == QProcess::NotRunning) continue;
            process->terminate();
            if (!process->waitForFinished(5000)) process->kill();
            process->waitForFinished(5000);
        }
    }

    // What `dunstctl count displayed` says on the private bus.
    QString displayed() {
        QProcess count;
        count.setProcessEnvironment(environment);
        count.start(QStringLiteral("dunstctl"), {QStringLiteral("count"), QStringLiteral("displayed")});
        // If dunstctl fails or takes too long the text is usually empty, which doesn't equal "1",
        // so the polling test simply asks again.
        count.waitForFinished(5000);
        return QString::fromUtf8(count.readAllStandardOutput()).trimmed();
    }

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QProcess display;
    QProcess server;
};

TEST_F(DunstDeliveryTest, ANoticeIsDisplayed) {
    DBusNotifications delivery(bus.connect(QStringLiteral("app")));
    delivery.install([](const ProfileID&, const std::string&, const std::string&, bool) {});
    // A started process may not own the bus name yet; authorised() shows that the delivery has
    // found the server.
    if (!spinUntil([&] { return delivery.authorised(); }, 15s)) {
        GTEST_SKIP() << "dunst did not start: " << QString::fromUtf8(server.readAll()).toStdString();
    }

    PlannedNotification notice;
    notice.kind = PlannedNotification::Kind::reset;
    notice.profileID = ProfileID("claude-a");
    notice.window = "five_hour";
    notice.period = "1";
    notice.title = "claude-a is back in action";
    notice.body = "It has 50% left on this session.";
    std::optional<std::vector<NotificationPort::Failure>> answered;
    delivery.post({notice}, [&](std::vector<NotificationPort::Failure> failures) { answered = failures; });
    ASSERT_TRUE(spinUntil([&] { return answered.has_value(); }));
    EXPECT_TRUE(answered->empty()) << answered->front().error;
    // An answer to Notify only means the notice was accepted, so the display is polled separately,
    // with a new dunstctl process each time.
    EXPECT_TRUE(spinUntil([&] { return displayed() == QStringLiteral("1"); }, 10s)) << displayed().toStdString();
}

}  // namespace
}  // namespace zumbrel
