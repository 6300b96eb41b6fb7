/*
 * Runs the launch settings pane against a configuration file and checks both directions: what the
 * controls show after the stored settings change, and what is stored after a control is used.
 * `edit` changes the configuration from outside the pane, and its effect on the widgets is checked
 * at once. A choice made in the pane is written later, so tests wait for it with spinUntil. Where
 * nothing may be written, they let the event loop run for a while with spinFor and then compare
 * the stored value.
 */
#include <gtest/gtest.h>

#include <QtGui/QWheelEvent>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QLabel>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/kit/PaneControls.hpp"
#include "app/kit/SettingsSwitch.hpp"
#include "app/settings/LaunchPane.hpp"
#include "app/support/EventLoop.hpp"
#include "app/support/SettingsPaneFixture.hpp"
#include "core/platform/SystemWords.hpp"
#include "support/SystemText.hpp"

namespace zumbrel {
namespace {

using namespace std::chrono_literals;
using testing::spinFor;
using testing::spinUntil;

class LaunchPaneTest : public testing::SettingsPaneFixture {
protected:
    AppModel::Ports ports() override {
        AppModel::Ports ports;
        // Asks the fixture's flag at each call, so a test can "install" herdr after the app has
        // been made.
        ports.launching.herdrInstalled = [this] { return herdr; };
        return ports;
    }

    // Adds an account of a provider straight to the configuration, at the end of the list. The
    // slug is passed twice to Profile::make.
    void addProfile(Provider provider, const std::string& slug, bool hidden = false) {
        edit([&](ZumbrelConfig& config) {
            config.profiles.push_back(Profile::make(provider, slug, slug, ProfileHome::makeDefault(),
                                                    ProfileState::active, hidden, start));
        });
    }

    bool herdr = false;
};

TEST_F(LaunchPaneTest, TheTerminalMenuNamesWhatAutomaticPicksAndStoresTheCaseChosen) {
    LaunchPane pane(app->settings(), app->launching());
    SettingsMenu& menu = *pane.terminalMenu();
    // The terminals this system has, by the names its users know.
    const std::vector<QString> offered =
        SystemWords::macOSHere
            ? std::vector<QString>{"Automatic (Terminal)", "—", "herdr", "Ghostty", "iTerm", "Terminal", "—",
                                   "Copy command"}
            : std::vector<QString>{"Automatic (System Terminal)", "—", "herdr", "Ghostty", "System Terminal", "—",
                                   "Copy command"};
    EXPECT_EQ(titles(menu), offered);
    EXPECT_EQ(menu.currentIndex(), 0);
    // Separators count as entries: eight on macOS make this 7, seven elsewhere make it 6.
    const int copyEntry = static_cast<int>(offered.size()) - 1;

    // Installed meanwhile: the menu names herdr when it next opens; nothing is written. A reload
    // that changes nothing the menu shows leaves its open list alone.
    herdr = true;
    menu.showPopup();
    EXPECT_EQ(menu.entries().front().title, QStringLiteral("Automatic (herdr)"));
    int refills = 0;
    // Refilling a menu removes its old rows first, so this signal gives a refill away. It is
    // connected after the popup opened, which keeps the refill made by opening out of the count.
    QObject::connect(menu.model(), &QAbstractItemModel::rowsRemoved, &menu, [&refills] { ++refills; });
    // A setting this menu doesn't show, so the reload gives it no reason to refill.
    edit([](ZumbrelConfig& config) { config.settings.pollIntervalMinutes = 7; });
    EXPECT_EQ(refills, 0);
    EXPECT_TRUE(menu.view()->isVisible());
    menu.hidePopup();
    EXPECT_EQ(settings().terminal, TerminalPreference::automatic);

    choose(menu, copyEntry);
    ASSERT_TRUE(spinUntil([&] { return settings().terminal == TerminalPreference::copy; }));
    EXPECT_EQ(menu.currentIndex(), copyEntry);
    // Ghostty is entry 3 on both systems, after Automatic, a separator and herdr.
    choose(menu, 3);
    ASSERT_TRUE(spinUntil([&] { return settings().terminal == TerminalPreference::ghostty; }));
    // The automatic entry stores `automatic`, never the terminal it names.
    choose(menu, 0);
    ASSERT_TRUE(spinUntil([&] { return settings().terminal == TerminalPreference::automatic; }));
    EXPECT_EQ(menu.currentIndex(), 0);
    EXPECT_FALSE(app->actionError());

    // A choice of iTerm stored on macOS shows here as the terminal that stands for it, and the
    // file keeps it until the user chooses again.
    edit([](ZumbrelConfig& config) { config.settings.terminal = TerminalPreference::iterm; });
    // Opening the menu brings its entries up to date, as it did for herdr above.
    menu.showPopup();
    menu.hidePopup();
    // This is entry 4 either way: iTerm on macOS, System Terminal elsewhere.
    EXPECT_EQ(titles(menu)[static_cast<std::size_t>(menu.currentIndex())],
              SystemWords::macOSHere ? QStringLiteral("iTerm") : QStringLiteral("System Terminal"));
    EXPECT_EQ(settings().terminal, TerminalPreference::iterm);
}

TEST_F(LaunchPaneTest, FallbackMenusListTheChoosableAccountsAndKeepAStoredChoiceInView) {
    add("work");
    add("personal");
    add("secret", /*hidden=*/true);
    // The app was made before these accounts, so it has to read the configuration again to list
    // them.
    app->reloadConfig();
    LaunchPane pane(app->settings(), app->launching());
    SettingsMenu& claude = *pane.fallbackMenu(Provider::claude);
    SettingsMenu& codex = *pane.fallbackMenu(Provider::codex);

    EXPECT_EQ(titles(claude), (std::vector<QString>{"Auto (best account)", "—", "claude-work", "claude-personal"}));
    EXPECT_EQ(claude.currentIndex(), 0);
    // The separator stays even when the provider has no accounts to list.
    EXPECT_EQ(titles(codex), (std::vector<QString>{"Auto (best account)", "—"}));

    choose(claude, 3);
    ASSERT_TRUE(spinUntil([&] {
        return settings().fallbackFor(Provider::claude) == Mapping::makeProfile(ProfileID("claude-personal"));
    }));
    EXPECT_EQ(claude.currentIndex(), 3);

    // Deleted from config.json by hand: shown as removed, and chosen.
    edit([](ZumbrelConfig& config) {
        config.settings.fallback[Provider::claude] = Mapping::makeProfile(ProfileID("claude-gone"));
    });
    EXPECT_EQ(titles(claude), (std::vector<QString>{"Auto (best account)", "—", "claude-work", "claude-personal",
                                                    "claude-gone (removed)"}));
    // The removed account comes after the two real ones at 2 and 3.
    EXPECT_EQ(claude.currentIndex(), 4);
    choose(claude, 0);
    ASSERT_TRUE(spinUntil([&] { return settings().fallbackFor(Provider::claude) == Mapping::makeAuto(); }));
    // The extra entry lasts as long as its choice is stored: five entries become four again.
    EXPECT_EQ(titles(claude).size(), 4u);
    EXPECT_EQ(claude.currentIndex(), 0);

    // A hidden account has no entry: nothing is chosen, and the stored choice stays.
    edit([](ZumbrelConfig& config) {
        config.settings.fallback[Provider::claude] = Mapping::makeProfile(ProfileID("claude-secret"));
    });
    EXPECT_EQ(titles(claude).size(), 4u);
    EXPECT_EQ(claude.currentIndex(), -1);
    // Gives a mistaken write time to land; checked at once, the stored choice would still look
    // right.
    spinFor(50ms);
    EXPECT_EQ(settings().fallbackFor(Provider::claude), Mapping::makeProfile(ProfileID("claude-secret")));
}

TEST_F(LaunchPaneTest, TheAntigravityRowNamesItsOneAccount) {
    const std::string perMachine = testing::onThisSystem(" (one account per Mac)", " (one account per computer)");
    LaunchPane pane(app->settings(), app->launching());
    EXPECT_EQ(pane.antigravityText()->text().toStdString(), "Not added" + perMachine);
    addProfile(Provider::antigravity, "main", /*hidden=*/true);
    EXPECT_EQ(pane.antigravityText()->text().toStdString(), "Not added" + perMachine);
    // The account added above is the last in the list, so back() finds it.
    edit([](ZumbrelConfig& config) { config.profiles.back().hidden = false; });
    EXPECT_EQ(pane.antigravityText()->text().toStdString(), "agy-main" + perMachine);
}

TEST_F(LaunchPaneTest, TheFloorSliderShowsTheStoredShareWithinItsRange) {
    struct Case {
        double stored;
        int step;
        const char* text;
    };
    // A step is 0.05 and the slider ends at 10. A stored 0.125 is 2.5 steps and shows as step 3,
    // with the text rounded to 13%. A stored 0.8 would be step 16, so the slider stops at 10 while
    // the text still says 80%.
    const Case cases[] = {{0.2, 4, "20% left"},  {0.125, 3, "13% left"}, {0, 0, "0% left"},
                          {0.5, 10, "50% left"}, {0.8, 10, "80% left"},  {0.15, 3, "15% left"}};
    LaunchPane pane(app->settings(), app->launching());
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "stored " << c.stored);
        edit([&](ZumbrelConfig& config) { config.settings.minRemainingFraction = c.stored; });
        EXPECT_EQ(pane.floorSlider()->value(), c.step);
        EXPECT_EQ(pane.floorText()->text(), QString::fromUtf8(c.text));
    }
    // Moving the slider to match a stored share must not write the slider's own value back. A late
    // write from the 0.8 case, for instance, would leave 0.5 here.
    spinFor(50ms);
    EXPECT_DOUBLE_EQ(settings().minRemainingFraction, 0.15);
}

// A step is written as the number it stands for: config.json holds 0.15, not 0.15000000000000002.
TEST_F(LaunchPaneTest, ASliderStepStoresTheExactShare) {
    LaunchPane pane(app->settings(), app->launching());
    pane.floorSlider()->setValue(3);
    // Compared exactly on purpose: 3 * 0.05 in doubles is not equal to 0.15, so a share stored
    // that way would never end this wait.
    ASSERT_TRUE(spinUntil([&] { return settings().minRemainingFraction == 0.15; }));
    std::ifstream file(paths.config());
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_NE(text.str().find("\"minRemainingFraction\": 0.15"), std::string::npos) << text.str();
    // Needed beside the search above, which would also find 0.15 at the start of
    // 0.15000000000000002.
    EXPECT_EQ(text.str().find("0.15000"), std::string::npos);
    EXPECT_EQ(pane.floorText()->text(), QStringLiteral("15% left"));
}

TEST_F(LaunchPaneTest, AHeldSliderIsNotMovedByReloadsAndShowsTheStoredShareOnRelease) {
    LaunchPane pane(app->settings(), app->launching());
    StepSlider& slider = *pane.floorSlider();
    // Stands for the user pressing the handle and holding it.
    slider.setSliderDown(true);
    edit([](ZumbrelConfig& config) { config.settings.minRemainingFraction = 0.4; });
    // Still the default of 0.2, four steps, while the text below already follows the new share.
    EXPECT_EQ(slider.value(), 4);
    EXPECT_EQ(pane.floorText()->text(), QStringLiteral("40% left"));
    slider.setSliderDown(false);
    // Eight steps are 0.4. Releasing the handle must take up the stored share, not write the held
    // 0.2 over it.
    EXPECT_EQ(slider.value(), 8);
    spinFor(50ms);
    EXPECT_DOUBLE_EQ(settings().minRemainingFraction, 0.4);
}

// Scrolling the pane over a control moves neither it nor the setting.
TEST_F(LaunchPaneTest, TheWheelChangesNoSetting) {
    LaunchPane pane(app->settings(), app->launching());
    // The element type is spelled out because the two controls are pointers to different classes.
    for (QWidget* control : std::initializer_list<QWidget*>{pane.terminalMenu(), pane.floorSlider()}) {
        // An angle of -120 is one notch of an ordinary wheel towards the user, enough to move a
        // combo box or slider that accepts it.
        QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        // Delivered straight to the control before the call returns, so the pane needn't be shown.
        QCoreApplication::sendEvent(control, &wheel);
    }
    EXPECT_EQ(pane.terminalMenu()->currentIndex(), 0);
    EXPECT_EQ(pane.floorSlider()->value(), 4);
    spinFor(50ms);
    EXPECT_EQ(settings().terminal, TerminalPreference::automatic);
    EXPECT_EQ(settings().minRemainingFraction, 0.2);
}

TEST_F(LaunchPaneTest, TheTipSwitchWritesItsState) {
    LaunchPane pane(app->settings(), app->launching());
    // The tip is on by default; the test stops here if not, since the flip would then turn it on.
    ASSERT_TRUE(pane.tipSwitch()->isOn());
    pane.tipSwitch()->flip();
    ASSERT_TRUE(spinUntil([&] { return !settings().statusLineTip; }));
    EXPECT_FALSE(pane.tipSwitch()->isOn());
}

TEST_F(LaunchPaneTest, AFailedWriteSnapsBackToTheStoredValueAndSaysWhy) {
    add("work");
    app->reloadConfig();
    LaunchPane pane(app->settings(), app->launching());
    // The configuration can't be replaced while its backup's place is taken by a folder.
    std::filesystem::create_directories(paths.config().string() + ".bak/blocked");
    // The last entry: Copy command.
    choose(*pane.terminalMenu(), static_cast<int>(pane.terminalMenu()->entries().size()) - 1);
    ASSERT_TRUE(spinUntil([&] { return app->actionError().has_value(); }));
    // A separate wait, because the menu may return to Automatic on a later turn than the error
    // appears.
    ASSERT_TRUE(spinUntil([&] { return pane.terminalMenu()->currentIndex() == 0; }));
    EXPECT_EQ(settings().terminal, TerminalPreference::automatic);

    pane.floorSlider()->setValue(7);
    // The slider is at 7 as soon as it is set, so reaching 4 again, the stored 0.2, shows that it
    // went back.
    ASSERT_TRUE(spinUntil([&] { return pane.floorSlider()->value() == 4; }));
    EXPECT_DOUBLE_EQ(settings().minRemainingFraction, 0.2);
}

}  // namespace
}  // namespace zumbrel
