#include <gtest/gtest.h>

#include "app/kit/Callout.hpp"
#include "app/kit/Environment.hpp"
#include "app/kit/PaletteTone.hpp"
#include "app/kit/PercentText.hpp"
#include "app/kit/SettingsBlocks.hpp"
#include "app/kit/Theme.hpp"
#include "app/platform/Appearance.hpp"
#include "app/popover/CompactRow.hpp"
#include "app/support/EventLoop.hpp"
#include "app/support/PrivateBus.hpp"

#include <QtCore/QMap>
#include <QtDBus/QDBusContext>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusVariant>
#include <QtGui/QImage>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

namespace zumbrel {
namespace {

using namespace std::chrono_literals;
using testing::PrivateBusTest;
using testing::spinFor;
using testing::spinUntil;

const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString gnomeGroup = QStringLiteral("org.gnome.desktop.interface");

// The settings portal, holding the settings a test gives it. `Read` answers as the portal does,
// the value in a variant inside a variant; a key it doesn't hold is an error.
class FakePortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    FakePortal(QDBusConnection connection, QMap<QString, QVariant> settings)
        : connection_(std::move(connection)), settings_(std::move(settings)) {
        EXPECT_TRUE(connection_.registerObject(portalPath, this, QDBusConnection::ExportAllSlots));
        EXPECT_TRUE(connection_.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    }

    // Leaves the name, so the next portal of a test can take it.
    ~FakePortal() override {
        connection_.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        connection_.unregisterObject(portalPath);
    }

    int reads = 0;
    // While true, questions are kept unanswered until `answerHeld()`.
    bool holding = false;

    // Answers the kept questions with the settings as they were when asked.
    void answerHeld() {
        for (const auto& [call, answer] : held_) connection_.send(call.createReply(QVariant::fromValue(answer)));
        held_.clear();
    }

    // Changes a setting and announces it.
    void change(const QString& group, const QString& key, const QVariant& value) {
        settings_[group + QLatin1Char(' ') + key] = value;
        QDBusMessage signal = QDBusMessage::createSignal(portalPath, settingsInterface, QStringLiteral("SettingChanged"));
        signal << group << key << QVariant::fromValue(QDBusVariant(value));
        ASSERT_TRUE(connection_.send(signal));
    }

public slots:
    QDBusVariant Read(const QString& group, const QString& key) {
        ++reads;
        const auto found = settings_.constFind(group + QLatin1Char(' ') + key);
        if (found == settings_.constEnd()) {
            sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("Requested setting not found"));
            return {};
        }
        const QDBusVariant answer(QVariant::fromValue(QDBusVariant(*found)));
        if (holding) {
            setDelayedReply(true);
            held_.emplace_back(message(), answer);
        }
        return answer;
    }

private:
    std::vector<std::pair<QDBusMessage, QDBusVariant>> held_;
    QDBusConnection connection_;
    QMap<QString, QVariant> settings_;
};

QString keyOf(const QString& group, const char* key) { return group + QLatin1Char(' ') + QLatin1String(key); }

// The app palette is the other source of the scheme; each test starts light and ends as it began.
class AppearanceTest : public PrivateBusTest {
protected:
    void SetUp() override {
        PrivateBusTest::SetUp();
        saved_ = QApplication::palette();
        QApplication::setPalette(Appearance::palette(ColorScheme::light));
    }
    void TearDown() override { QApplication::setPalette(saved_); }

    QDBusConnection appBus() { return bus.connect(QStringLiteral("app")); }

    // Waits until the portal has answered all three questions of a new appearance.
    static bool answered(const FakePortal& portal, int reads = 3) {
        return spinUntil([&] { return portal.reads >= reads; }) && (spinFor(50ms), true);
    }

private:
    QPalette saved_;
};

TEST_F(AppearanceTest, ThePortalsColourSchemeDecidesOverThePalette) {
    struct Row {
        std::optional<unsigned> portal;  // none: the key is missing
        ColorScheme palette;
        ColorScheme expected;
    };
    const Row rows[] = {
        {1u, ColorScheme::light, ColorScheme::dark},  {2u, ColorScheme::dark, ColorScheme::light},
        {0u, ColorScheme::dark, ColorScheme::dark},   {0u, ColorScheme::light, ColorScheme::light},
        {7u, ColorScheme::dark, ColorScheme::dark},   {std::nullopt, ColorScheme::dark, ColorScheme::dark},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.portal ? int(*row.portal) : -1);
        QApplication::setPalette(Appearance::palette(row.palette));
        QMap<QString, QVariant> settings;
        if (row.portal) settings[keyOf(appearanceGroup, "color-scheme")] = *row.portal;
        FakePortal portal(bus.connect(QStringLiteral("portal")), settings);
        Appearance appearance(appBus(), QString());
        ASSERT_TRUE(answered(portal));
        EXPECT_EQ(appearance.colorScheme(), row.expected);
    }
}

TEST_F(AppearanceTest, ReducedMotionComesFromThePortalElseFromAnimations) {
    struct Row {
        std::optional<unsigned> reducedMotion;
        std::optional<bool> animations;
        bool expected;
    };
    const Row rows[] = {
        {1u, std::nullopt, true},         {0u, std::nullopt, false},  {1u, true, true},
        {0u, false, false},               {std::nullopt, false, true}, {std::nullopt, true, false},
        {std::nullopt, std::nullopt, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << (row.reducedMotion ? int(*row.reducedMotion) : -1) << " "
                                          << (row.animations ? int(*row.animations) : -1));
        QMap<QString, QVariant> settings;
        if (row.reducedMotion) settings[keyOf(appearanceGroup, "reduced-motion")] = *row.reducedMotion;
        if (row.animations) settings[keyOf(gnomeGroup, "enable-animations")] = *row.animations;
        FakePortal portal(bus.connect(QStringLiteral("portal")), settings);
        Appearance appearance(appBus(), QString());
        ASSERT_TRUE(answered(portal));
        EXPECT_EQ(appearance.reducedMotion(), row.expected);
    }
}

// The variable wins over the portal, also when the portal changes its mind; anything but
// "light" or "dark" in it counts for nothing.
TEST_F(AppearanceTest, TheVariableWins) {
    FakePortal portal(bus.connect(QStringLiteral("portal")), {{keyOf(appearanceGroup, "color-scheme"), 1u}});
    Appearance light(appBus(), QStringLiteral("light"));
    Appearance other(appBus(), QStringLiteral("purple"));
    QApplication::setPalette(Appearance::palette(ColorScheme::dark));
    Appearance dark(appBus(), QStringLiteral("dark"));
    ASSERT_TRUE(spinUntil([&] { return other.colorScheme() == ColorScheme::dark; }));
    portal.change(appearanceGroup, QStringLiteral("color-scheme"), 2u);
    ASSERT_TRUE(spinUntil([&] { return other.colorScheme() == ColorScheme::light; }));
    EXPECT_EQ(light.colorScheme(), ColorScheme::light);
    EXPECT_EQ(dark.colorScheme(), ColorScheme::dark);
}

// Without a portal the schemes are the palette's and motion is on; nothing waits for an answer.
TEST_F(AppearanceTest, WithoutAPortalThePaletteDecides) {
    QApplication::setPalette(Appearance::palette(ColorScheme::dark));
    Appearance appearance(appBus(), QString());
    EXPECT_EQ(appearance.colorScheme(), ColorScheme::dark);
    spinFor(100ms);
    EXPECT_EQ(appearance.colorScheme(), ColorScheme::dark);
    EXPECT_FALSE(appearance.reducedMotion());

    Appearance unconnected(QDBusConnection(QStringLiteral("zumbrel-test-never-connected")), QString());
    EXPECT_EQ(unconnected.colorScheme(), ColorScheme::dark);
}

// The desktop's changes are followed: each is told once, the app's palette follows the scheme and
// windows repaint in it.
TEST_F(AppearanceTest, ChangesAreFollowedAndRepaint) {
    class Probe : public QWidget {
    public:
        int paints = 0;
        ColorScheme painted = ColorScheme::light;

    protected:
        void paintEvent(QPaintEvent*) override {
            ++paints;
            painted = environment::colorScheme(this);
        }
    };

    FakePortal portal(bus.connect(QStringLiteral("portal")),
                      {{keyOf(appearanceGroup, "color-scheme"), 2u}, {keyOf(gnomeGroup, "enable-animations"), true}});
    Appearance appearance(appBus(), QString());
    ASSERT_TRUE(answered(portal, 3));
    appearance.applyToApplication();
    std::vector<ColorScheme> schemes;
    std::vector<bool> motions;
    QObject::connect(&appearance, &Appearance::colorSchemeChanged, [&](ColorScheme s) { schemes.push_back(s); });
    QObject::connect(&appearance, &Appearance::reducedMotionChanged, [&](bool r) { motions.push_back(r); });

    Probe probe;
    probe.resize(20, 20);
    probe.show();
    ASSERT_TRUE(spinUntil([&] { return probe.paints > 0; }));
    EXPECT_EQ(probe.painted, ColorScheme::light);

    portal.change(appearanceGroup, QStringLiteral("color-scheme"), 1u);
    ASSERT_TRUE(spinUntil([&] { return probe.painted == ColorScheme::dark; }));
    EXPECT_EQ(schemeOf(QApplication::palette()), ColorScheme::dark);

    portal.change(gnomeGroup, QStringLiteral("enable-animations"), false);
    ASSERT_TRUE(spinUntil([&] { return appearance.reducedMotion(); }));
    // The portal's own key, once it exists, overrides the desktop's animations setting.
    portal.change(appearanceGroup, QStringLiteral("reduced-motion"), 0u);
    ASSERT_TRUE(spinUntil([&] { return !appearance.reducedMotion(); }));
    // A value the portal doesn't define counts as no preference.
    portal.change(appearanceGroup, QStringLiteral("color-scheme"), 0u);
    ASSERT_TRUE(spinUntil([&] { return probe.painted == ColorScheme::light; }));

    EXPECT_EQ(schemes, (std::vector<ColorScheme>{ColorScheme::dark, ColorScheme::light}));
    EXPECT_EQ(motions, (std::vector<bool>{true, false}));
}

// Whether some pixel of `view` drawn on a clear ground as strongly as the colour's own opacity
// allows is in `colour`.
bool draws(QWidget& view, const QColor& colour) {
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (const QColor pixel = image.pixelColor(x, y); pixel.alpha() >= colour.alpha() - 8 &&
                std::abs(pixel.red() - colour.red()) + std::abs(pixel.green() - colour.green()) +
                        std::abs(pixel.blue() - colour.blue()) <= 12)
                return true;
    return false;
}

// A live switch of the desktop's scheme reaches the colours views keep outside their paint
// events: a callout's texts, a settings row's title, the figure of an account row and the tick of
// a tinted check box all take the new scheme's colours, and take them back.
TEST_F(AppearanceTest, ALiveSwitchRecoloursWhatViewsKeep) {
    FakePortal portal(bus.connect(QStringLiteral("portal")), {{keyOf(appearanceGroup, "color-scheme"), 2u}});
    Appearance appearance(appBus(), QString());
    ASSERT_TRUE(answered(portal));
    appearance.applyToApplication();

    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* callout = new Callout(Callout::Tone::info, QStringLiteral("Title"), QStringLiteral("Detail"));
    auto* row = new SettingsRow(QStringLiteral("Row"), std::nullopt, nullptr);
    Profile profile = Profile::make(Provider::claude, "work", "work", ProfileHome::makeDefault(), ProfileState::active,
                                    false, Time{});
    UsageSnapshot usage;
    usage.profileID = profile.id;
    usage.windows = {LimitWindow::make("week-all", std::nullopt, "Week", 0.4, std::nullopt, 604800,
                                       LimitWindow::Kind::longWindow)};
    auto* account = new CompactRow(profile, usage, UsageStatus{UsageStatus::Ok{}}, false, std::nullopt, 0.1, Time{},
                                   false, nullptr);
    environment::setPanelMotion(account, {.still = true});
    auto* box = new QCheckBox(QStringLiteral("Include"));
    followTone(box, QPalette::Text, Theme::violet);
    for (QWidget* view : std::initializer_list<QWidget*>{callout, row, account, box}) column->addWidget(view);
    window.resize(360, window.sizeHint().height());
    window.show();
    ASSERT_NE(account->figure(), nullptr);

    const auto text = [](const QLabel* label) { return label->palette().color(QPalette::WindowText); };
    const auto title = [&] { return callout->findChildren<QLabel*>().at(0); };
    const auto detail = [&] { return callout->findChildren<QLabel*>().at(1); };
    for (const ColorScheme scheme : {ColorScheme::dark, ColorScheme::light}) {
        SCOPED_TRACE(scheme == ColorScheme::dark ? "dark" : "light");
        portal.change(appearanceGroup, QStringLiteral("color-scheme"), scheme == ColorScheme::dark ? 1u : 2u);
        ASSERT_TRUE(spinUntil([&] { return schemeOf(QApplication::palette()) == scheme; }));
        QApplication::processEvents();
        EXPECT_EQ(text(title()), Theme::primary(scheme));
        EXPECT_EQ(text(detail()), Theme::secondary(scheme));
        EXPECT_EQ(text(row->titleLabel()), Theme::primary(scheme));
        EXPECT_EQ(box->palette().color(QPalette::Text), Theme::violet(scheme));
        // The figure is drawn in this scheme's primary colour, not the other's.
        const ColorScheme other = scheme == ColorScheme::dark ? ColorScheme::light : ColorScheme::dark;
        EXPECT_TRUE(draws(*account->figure(), Theme::primary(scheme)));
        EXPECT_FALSE(draws(*account->figure(), Theme::primary(other)));
    }
}

// A change announced while the first question is under way is newer than its answer.
TEST_F(AppearanceTest, AnAnswerOlderThanAChangeIsIgnored) {
    FakePortal portal(bus.connect(QStringLiteral("portal")),
                      {{keyOf(appearanceGroup, "color-scheme"), 1u}, {keyOf(appearanceGroup, "reduced-motion"), 1u}});
    portal.holding = true;
    Appearance appearance(appBus(), QString());
    ASSERT_TRUE(spinUntil([&] { return portal.reads == 3; }));
    portal.change(appearanceGroup, QStringLiteral("color-scheme"), 2u);
    ASSERT_TRUE(spinUntil([&] { return appearance.colorScheme() == ColorScheme::light; }));
    portal.answerHeld();
    // The unchanged key's answer still counts.
    ASSERT_TRUE(spinUntil([&] { return appearance.reducedMotion(); }));
    spinFor(50ms);
    EXPECT_EQ(appearance.colorScheme(), ColorScheme::light);
}

}  // namespace
}  // namespace zumbrel

#include "AppearanceTests.moc"
