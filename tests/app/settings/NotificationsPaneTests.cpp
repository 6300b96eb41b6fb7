/*
 * Drives a real notifications pane against a hand-answered port or a desktop service on a private
 * D-Bus, and checks both what it shows and what it stores. Some tests edit the configuration and
 * read the pane's controls; others operate a control and wait with spinUntil until stored() has
 * the new value, since the write arrives through the event loop. Permission has three states,
 * unknown, refused and granted, and the callout belongs to the refused one alone.
 */
#include <gtest/gtest.h>

#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusVirtualObject>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLabel>

#include <memory>
#include <string>
#include <vector>

#include "app/kit/Callout.hpp"
#include "app/kit/PaneControls.hpp"
#include "app/kit/SettingsSwitch.hpp"
#include "app/model/NotificationPort.hpp"
#include "app/platform/DBusNotifications.hpp"
#include "app/settings/NotificationsPane.hpp"
#include "app/support/EventLoop.hpp"
#include "app/support/SettingsPaneFixture.hpp"
#include "app/support/PrivateBus.hpp"
#include "app/support/ShowingServer.hpp"

namespace zumbrel {
namespace {

using namespace std::chrono_literals;
using testing::spinFor;
using testing::spinUntil;

const QString deniedTitle = QStringLiteral("Notifications can't be shown");
const QString deniedDetail = QStringLiteral(
    "No notification service answers in this desktop session, so Zumbrel can't show notifications. Once one runs, "
    "this note goes away by itself.");

// Every text a view shows, its own and its children's.
std::vector<QString> textsIn(const QWidget& view) {
    std::vector<QString> texts;
    for (const QLabel* label : view.findChildren<QLabel*>()) texts.push_back(label->text());
    return texts;
}

// A notification server's port whose answers the test gives, counting the looks asked of it.
class HeldServer final : public NotificationPort {
public:
    void install(Relaunch) override {}
    bool authorised() const override { return allowed; }
    // Reports an empty list of failures before returning, so a caller's callback runs inside the
    // call.
    void post(const std::vector<PlannedNotification>&, std::function<void(std::vector<Failure>)> done) override {
        done({});
    }
    void probe() override { ++probes; }

    // The flag is set before answered() runs, so whoever is told of the answer already reads the
    // new value from authorised().
    void answer(bool shows) {
        allowed = shows;
        answered();
    }

    // This is false even before an answer, so the unknown state at the start can't come from
    // authorised() alone.
    bool allowed = false;
    int probes = 0;
};


class NotificationsPaneTest : public testing::SettingsPaneFixture {
protected:
    // Narrows the fixture's edit() to the notification settings, leaving the rest of the
    // configuration untouched.
    void editNotifications(const std::function<void(Settings::Notifications&)>& change) {
        edit([&](ZumbrelConfig& config) { change(config.settings.notifications); });
    }

    const Settings::Notifications& stored() const { return settings().notifications; }
};

TEST_F(NotificationsPaneTest, TheCalloutShowsOnlyWhileTheServerSaysNo) {
    // The test keeps its own share of the server so that it can answer after handing it over.
    auto server = std::make_shared<HeldServer>();
    app->notifications().install(server);
    NotificationsPane pane(app->settings(), app->notifications());
    pane.show();
    // Asked when shown; unknown until answered: no callout.
    EXPECT_EQ(server->probes, 1);
    // An empty optional is what passes here: a stored "no" would be an engaged optional and count
    // as true. The later checks therefore compare with false by EXPECT_EQ.
    EXPECT_FALSE(pane.allowed());
    EXPECT_FALSE(pane.deniedCallout()->isVisible());

    server->answer(false);
    EXPECT_EQ(pane.allowed(), false);
    ASSERT_TRUE(pane.deniedCallout()->isVisible());
    const auto texts = textsIn(*pane.deniedCallout());
    // Comparing the whole list pins the order, title before detail, and rules out further labels.
    EXPECT_EQ(texts, (std::vector<QString>{deniedTitle, deniedDetail}));
    EXPECT_TRUE(pane.deniedCallout()->findChildren<QAbstractButton*>().empty());

    // Coming back to the app asks again, and the answer is followed.
    emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    // Leaving the app asks nothing; the count rises to 2 only on the return.
    EXPECT_EQ(server->probes, 1);
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(server->probes, 2);
    server->answer(true);
    EXPECT_EQ(pane.allowed(), true);
    EXPECT_FALSE(pane.deniedCallout()->isVisible());
}

TEST_F(NotificationsPaneTest, AServerAppearingOnTheBusHidesTheCalloutWithoutReopening) {
    testing::PrivateBus bus;
    if (!bus.start()) GTEST_SKIP() << bus.problem().toStdString();
    app->notifications().install(std::make_shared<DBusNotifications>(bus.connect(QStringLiteral("app"))));
    NotificationsPane pane(app->settings(), app->notifications());
    pane.show();
    // The first answer comes over the bus, so the pane stays undecided until the event loop has
    // run.
    ASSERT_TRUE(spinUntil([&] { return pane.allowed().has_value(); }));
    EXPECT_EQ(pane.allowed(), false);
    EXPECT_TRUE(pane.deniedCallout()->isVisible());

    testing::ShowingServer server;
    // The server gets a connection of its own, apart from the app's.
    QDBusConnection connection = bus.connect(QStringLiteral("server"));
    // The object goes up before the name is claimed, so a client that reacts to the name finds
    // something there to answer it.
    ASSERT_TRUE(connection.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), &server));
    ASSERT_TRUE(connection.registerService(QStringLiteral("org.freedesktop.Notifications")));
    ASSERT_TRUE(spinUntil([&] { return pane.allowed() == true; }));
    EXPECT_FALSE(pane.deniedCallout()->isVisible());

    // Giving up the name is enough: the object stays registered on the connection, yet the pane
    // must go back to "no".
    connection.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    ASSERT_TRUE(spinUntil([&] { return pane.allowed() == false; }));
    EXPECT_TRUE(pane.deniedCallout()->isVisible());
}

TEST_F(NotificationsPaneTest, TheThresholdShowsItsWholePercentAndTheSliderStaysInRange) {
    struct Case {
        double stored;
        int step;
        const char* text;
    };
    // The slider is clamped to 50 to 99 while the text tells the stored value: 0.3 puts the slider
    // at 50 but reads "30% used". 0.625 is 62.5 percent and rounds up to 63 in both. 1e16 gives
    // 1e18 percent, still written in digits; 1e17 gives 1e19, beyond a signed 64-bit integer
    // (about 9.2e18), and takes the exponent form.
    const Case cases[] = {{0.9, 90, "90% used"},        {0.625, 63, "63% used"},          {0.3, 50, "30% used"},
                          {0.99, 99, "99% used"},       {1e300, 99, "1e+302% used"},     {-1e300, 50, "-1e+302% used"},
                          {1e16, 99, "1000000000000000000% used"}, {1e17, 99, "1e+19% used"}};
    // One pane lives through all cases, so each edit has to reach controls that are already built.
    NotificationsPane pane(app->settings(), app->notifications());
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "stored " << c.stored);
        editNotifications([&](Settings::Notifications& n) { n.nearLimitThreshold = c.stored; });
        EXPECT_EQ(pane.thresholdSlider()->value(), c.step);
        EXPECT_EQ(pane.thresholdText()->text(), QString::fromUtf8(c.text));
    }
    // Showing a value writes nothing.
    spinFor(50ms);
    // The last case left the slider at 99, so a pane that wrote back what it displays would have
    // stored 0.99 here.
    EXPECT_EQ(stored().nearLimitThreshold, 1e17);

    pane.thresholdSlider()->setValue(87);
    // Exact comparison holds for 87 / 100.0, because that division rounds to the same double as
    // the literal 0.87.
    ASSERT_TRUE(spinUntil([&] { return stored().nearLimitThreshold == 0.87; }));
    EXPECT_EQ(pane.thresholdText()->text(), QStringLiteral("87% used"));
}

TEST_F(NotificationsPaneTest, MenusShowAStoredValueThatIsNoneOfTheirEntries) {
    NotificationsPane pane(app->settings(), app->notifications());
    SettingsMenu& percent = *pane.percentMenu();
    SettingsMenu& hours = *pane.hoursMenu();
    EXPECT_EQ(titles(percent), (std::vector<QString>{"25%", "50%", "75%"}));
    EXPECT_EQ(percent.currentIndex(), 1);
    EXPECT_EQ(titles(hours), (std::vector<QString>{"6 hours", "12 hours", "24 hours", "48 hours"}));
    EXPECT_EQ(hours.currentIndex(), 1);

    struct Case {
        double share;
        double within;
        const char* extraShare;
        const char* extraHours;
    };
    // Hours are cut, not rounded: 7.9 reads "7 hours". Huge values of either sign take the
    // exponent form, so none of them may overflow an integer on the way to the text.
    const Case cases[] = {{0.3, 36, "30%", "36 hours"},
                          {0.3, 7.9, "30%", "7 hours"},
                          {1e300, 1e300, "1e+302%", "1e+300 hours"},
                          {-1e300, -1e300, "-1e+302%", "-1e+300 hours"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.share << " " << c.within);
        editNotifications([&](Settings::Notifications& n) {
            n.expiringMinRemaining = c.share;
            n.expiringWithinHours = c.within;
        });
        // Three usual entries plus one extra. The count stays 4 from case to case, so a new odd
        // value replaces the previous extra entry instead of joining it.
        ASSERT_EQ(percent.count(), 4);
        EXPECT_EQ(percent.entries().back().title, QString::fromUtf8(c.extraShare));
        EXPECT_EQ(percent.currentIndex(), 3);
        ASSERT_EQ(hours.count(), 5);
        EXPECT_EQ(hours.entries().back().title, QString::fromUtf8(c.extraHours));
        EXPECT_EQ(hours.currentIndex(), 4);
    }

    // Picking a usual entry, here 50%, makes the extra one disappear, since the stored value is in
    // the list again.
    choose(percent, 1);
    ASSERT_TRUE(spinUntil([&] { return stored().expiringMinRemaining == 0.5; }));
    EXPECT_EQ(titles(percent), (std::vector<QString>{"25%", "50%", "75%"}));
    EXPECT_EQ(percent.currentIndex(), 1);
    // Index 3 is 48 hours; the extra entry stood after it at index 4.
    choose(hours, 3);
    ASSERT_TRUE(spinUntil([&] { return stored().expiringWithinHours == 48; }));
    EXPECT_EQ(hours.count(), 4);
}

TEST_F(NotificationsPaneTest, ASwitchOffDisablesOnlyTheLineUnderItsRow) {
    NotificationsPane pane(app->settings(), app->notifications());
    EXPECT_TRUE(pane.thresholdLine()->isEnabled());
    EXPECT_TRUE(pane.expiryLine()->isEnabled());

    pane.nearLimitSwitch()->flip();
    ASSERT_TRUE(spinUntil([&] { return !stored().nearLimitEnabled; }));
    EXPECT_FALSE(pane.nearLimitSwitch()->isOn());
    EXPECT_FALSE(pane.thresholdLine()->isEnabled());
    // The switch must stay usable while its line is disabled, or it could not be turned on again.
    EXPECT_TRUE(pane.nearLimitSwitch()->isEnabled());
    EXPECT_TRUE(pane.expiryLine()->isEnabled());
    // Turning the warning off keeps its threshold, so turning it on again finds the old value.
    EXPECT_EQ(stored().nearLimitThreshold, 0.9);

    pane.expiringSwitch()->flip();
    ASSERT_TRUE(spinUntil([&] { return !stored().expiringEnabled; }));
    EXPECT_FALSE(pane.expiryLine()->isEnabled());
    pane.resetSwitch()->flip();
    ASSERT_TRUE(spinUntil([&] { return !stored().resetEnabled; }));

    pane.nearLimitSwitch()->flip();
    ASSERT_TRUE(spinUntil([&] { return stored().nearLimitEnabled; }));
    EXPECT_TRUE(pane.thresholdLine()->isEnabled());
    // The two lines follow their own switches: near limit is back on while expiring is still off.
    EXPECT_FALSE(pane.expiryLine()->isEnabled());
}

}  // namespace
}  // namespace zumbrel
