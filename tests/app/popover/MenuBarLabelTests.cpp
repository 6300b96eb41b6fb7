#include <gtest/gtest.h>

#include <QtGui/QIcon>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/model/AppModel.hpp"
#include "app/model/Problems.hpp"
#include "app/popover/MenuBarLabel.hpp"
#include "app/support/EventLoop.hpp"
#include "core/process/CLILocator.hpp"
#include "core/process/LiveProcessRunner.hpp"
#include "core/store/ConfigStore.hpp"
#include "core/store/StateStore.hpp"
#include "support/TempDir.hpp"

namespace zumbrel {
namespace {

using namespace std::chrono_literals;
using testing::spinFor;
using testing::spinUntil;

const ProfileID work("claude-work");

// The tray as the label sees it: it counts what it is given.
struct FakeTray {
    int icons = 0;
    QIcon icon;
    std::vector<QString> toolTips;

    MenuBarLabel::Tray tray() {
        return {[this](const QIcon& given) {
                    ++icons;
                    icon = given;
                },
                [this](const QString& text) { toolTips.push_back(text); }};
    }
};

class MenuBarLabelTest : public ::testing::Test {
protected:
    testing::TempDir dir;
    ZumbrelPaths paths{dir / "home", RealUser{dir / "user", "/bin/sh", "tester"}};
    Time now = std::chrono::time_point_cast<Duration>(std::chrono::floor<std::chrono::seconds>(systemNow()));
    Clock clock = [this] { return now; };

    void SetUp() override {
        paths.prepare();
        ConfigStore(paths).update([&](ZumbrelConfig& config) {
            config.profiles.push_back(Profile::make(Provider::claude, "work", "work", ProfileHome::makeDefault(),
                                                    ProfileState::active, false, now - 48h));
            config.settings.menuBarMode = Settings::MenuBarMode::meter;
        });
        measure(0.5);
    }

    void TearDown() override {
        Problems::waitUntilDrained();
        Problems::setLog(std::nullopt);
    }

    std::unique_ptr<AppModel> model() {
        auto runner = std::make_shared<LiveProcessRunner>();
        auto locator = std::make_shared<CLILocator>(runner, std::map<Provider, std::filesystem::path>{}, "/bin/sh",
                                                    dir / "user", "tester");
        AdapterContext context(runner, locator, {}, dir / "user", clock, nullptr, 10s, paths.state() / "poll-cwd");
        return std::make_unique<AppModel>(paths, context, clock, "/home/tester");
    }

    // A poll of claude-work measured now, its week resetting in four days.
    void measure(double used) {
        UsageSnapshot snapshot;
        snapshot.profileID = work;
        snapshot.fetchedAt = now;
        snapshot.windows = {LimitWindow::make("week-all", std::nullopt, "Week", used, now + 96h, 604800,
                                              LimitWindow::Kind::longWindow)};
        snapshot.outcome = FetchOutcome::ok();
        StateStore(paths).snapshots().update(
            [&](AppModel::Snapshots& all) { all.insert_or_assign(snapshot.profileID, snapshot); });
    }
};

TEST_F(MenuBarLabelTest, TheTrayIsGivenANewIconOnlyWhenTheContentOrTheSchemeChanges) {
    auto app = model();
    FakeTray fake;
    MenuBarLabel label(*app, ColorScheme::light, fake.tray());
    EXPECT_EQ(fake.icons, 1);
    EXPECT_EQ(fake.toolTips, std::vector<QString>{QStringLiteral("claude-work: 50% left")});
    EXPECT_FALSE(fake.icon.availableSizes().isEmpty());

    // A new poll with the same figures, a later time and an unrelated setting: nothing to redraw.
    now += 1min;
    measure(0.5);
    app->reloadState();
    ConfigStore(paths).update([](ZumbrelConfig& config) { config.settings.pollIntervalMinutes = 10; });
    app->reloadConfig();
    spinFor(100ms);
    EXPECT_EQ(fake.icons, 1);
    EXPECT_EQ(fake.toolTips.size(), 1u);

    // Figures that change what is shown: one new icon, drawn on the next turn of the event loop
    // once the reread has told all it changed.
    measure(0.97);
    app->reloadState();
    EXPECT_EQ(fake.icons, 1);
    ASSERT_TRUE(spinUntil([&] { return fake.icons == 2; }));
    spinFor(100ms);
    EXPECT_EQ(fake.icons, 2);
    EXPECT_EQ(label.content(), app->menuBarContent());
    EXPECT_EQ(fake.toolTips.back(), QStringLiteral("claude-work: 3% left"));

    // The same scheme again draws nothing; the other scheme draws the same content anew.
    label.setColorScheme(ColorScheme::light);
    spinFor(100ms);
    EXPECT_EQ(fake.icons, 2);
    label.setColorScheme(ColorScheme::dark);
    ASSERT_TRUE(spinUntil([&] { return fake.icons == 3; }));
    EXPECT_EQ(fake.toolTips.size(), 2u);

    // The configured mode decides what the tray says.
    ConfigStore(paths).update([](ZumbrelConfig& config) { config.settings.menuBarMode = Settings::MenuBarMode::iconOnly; });
    app->reloadConfig();
    ASSERT_TRUE(spinUntil([&] { return fake.icons == 4; }));
    EXPECT_EQ(fake.toolTips.back(), QStringLiteral("Zumbrel"));
}

// A tray icon has room for the mark only: the tooltip carries what the label would say, the text
// first, then what the accessibility text adds; each mode, switched live.
TEST_F(MenuBarLabelTest, TheTooltipSaysWhatEachModeShows) {
    auto app = model();
    FakeTray fake;
    MenuBarLabel label(*app, ColorScheme::light, fake.tray());
    struct Case {
        Settings::MenuBarMode mode;
        QString toolTip;
    };
    const Case cases[] = {
        // The text of the account to use next, then which account and how much is left.
        {Settings::MenuBarMode::useItOrLoseIt,
         QStringLiteral("Claude\u00b7W 50% \u00b7 4d\nUse claude-work next: 50% left")},
        // The gauge's figure is in the accessibility text with the account's id.
        {Settings::MenuBarMode::meter, QStringLiteral("claude-work: 50% left")},
        {Settings::MenuBarMode::iconOnly, QStringLiteral("Zumbrel")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        ConfigStore(paths).update([&](ZumbrelConfig& config) { config.settings.menuBarMode = c.mode; });
        app->reloadConfig();
        ASSERT_TRUE(spinUntil([&] { return !fake.toolTips.empty() && fake.toolTips.back() == c.toolTip; }))
            << fake.toolTips.back().toStdString();
    }
}

}  // namespace
}  // namespace zumbrel
