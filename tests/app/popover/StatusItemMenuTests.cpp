#include <gtest/gtest.h>

#include <QtGui/QAction>
#include <QtGui/QActionGroup>
#include <QtCore/QPointer>
#include <QtGui/QFontMetrics>
#include <QtGui/QScreen>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>

#include <atomic>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/model/AppModel.hpp"
#include "app/model/AppVersion.hpp"
#include "app/model/PollScheduler.hpp"
#include "app/platform/PopoverWindow.hpp"
#include "app/platform/TrayIcon.hpp"
#include "app/popover/StatusItemMenu.hpp"
#include "app/support/EventLoop.hpp"
#include "app/support/ModelFixture.hpp"
#include "core/store/ConfigStore.hpp"
#include "support/SystemText.hpp"

namespace zumbrel::testing {
namespace {

// The terminal that comes with the system, by the name its users know.
const std::string systemTerminal = onThisSystem("Terminal", "System Terminal");

// The menu as it reads: each item's text, "-" for a separator.
std::vector<std::string> titles(const QMenu& menu) {
    std::vector<std::string> texts;
    for (const QAction* action : menu.actions())
        texts.push_back(action->isSeparator() ? "-" : action->text().toStdString());
    return texts;
}

QAction* item(const QMenu& menu, const std::string& text) {
    for (QAction* action : menu.actions())
        if (action->text().toStdString() == text) return action;
    ADD_FAILURE() << "no item " << text;
    static QAction none;
    return &none;
}

// Opens the menu as the tray host does: it is filled anew just before it shows.
void aboutToShow(StatusItemMenu& menu) {
    emit menu.menu().aboutToShow();
}

class StatusItemMenuTest : public ModelFixture {
protected:
    std::unique_ptr<AppModel> menuModel() {
        AppModel::Ports ports;
        ports.launching.herdrInstalled = [this] { return herdr; };
        auto made = model(ports);
        made->requests().setOpenSettings([this] { ++settingsOpened; });
        return made;
    }

    void setTerminal(AppModel& app, TerminalPreference preference) {
        ConfigStore(paths).update([&](ZumbrelConfig& c) { c.settings.terminal = preference; });
        app.reloadConfig();
    }

    bool herdr = false;
    int settingsOpened = 0;
};

// Every item in its place, none with a key; the tour and the report only once something opens them.
TEST_F(StatusItemMenuTest, ListsItsItemsAndEnablesWhatCanRun) {
    auto app = menuModel();
    StatusItemMenu menu(*app);
    aboutToShow(menu);
    const std::string terminalLine = "Terminal: Automatic (" + systemTerminal + ")";
    const std::vector<std::string> expected = {"About", "Getting Started\u2026", "Report a Problem\u2026", "-",
                                               "Command Line", "Not Installed", "Click to set it up in Settings",
                                               "-", terminalLine, "-", "Refresh Now",
                                               "Settings\u2026", "Check for Updates\u2026", "-", "Quit"};
    EXPECT_EQ(titles(menu.menu()), expected);
    const std::set<std::string> disabled = {"Getting Started\u2026", "Report a Problem\u2026", "Command Line",
                                            "Click to set it up in Settings", "Check for Updates\u2026"};
    for (const QAction* action : menu.menu().actions()) {
        if (action->isSeparator()) continue;
        SCOPED_TRACE(::testing::Message() << action->text().toStdString());
        EXPECT_EQ(action->isEnabled(), !disabled.contains(action->text().toStdString()));
        EXPECT_TRUE(action->shortcut().isEmpty());
    }
    EXPECT_FALSE(item(menu.menu(), "Not Installed")->icon().isNull());
    EXPECT_EQ(item(menu.menu(), terminalLine.c_str())->menu(), &menu.terminalMenu());

    // Wired, they open the tour and the report with nothing attached.
    int tours = 0;
    std::vector<std::string> reports;
    app->requests().setOpenGettingStarted([&] { ++tours; });
    app->requests().setOpenReport([&](const std::string& error) { reports.push_back(error); });
    aboutToShow(menu);
    item(menu.menu(), "Getting Started\u2026")->trigger();
    item(menu.menu(), "Report a Problem\u2026")->trigger();
    EXPECT_EQ(tours, 1);
    EXPECT_EQ(reports, std::vector<std::string>{""});
    EXPECT_TRUE(item(menu.menu(), "Getting Started\u2026")->isEnabled());
    EXPECT_TRUE(item(menu.menu(), "Report a Problem\u2026")->isEnabled());
}

// The parent item names the terminal and the submenu checks exactly the current preference;
// each opening shows the preference of that moment, in the same menu. It offers the terminals
// this system has: a choice of iTerm, stored on macOS, stands for the system's terminal elsewhere.
TEST_F(StatusItemMenuTest, TheTerminalSubmenuChecksTheCurrentPreference) {
    auto app = menuModel();
    StatusItemMenu menu(*app);
    const QMenu* const sameMenu = &menu.menu();
    struct Case {
        TerminalPreference preference;
        bool herdr;
        std::string parent;
        std::string checked;
    };
    const std::string iterm = onThisSystem("iTerm", systemTerminal);
    const Case cases[] = {
        {TerminalPreference::copy, false, "Terminal: Copy Command", "Copy Command"},
        {TerminalPreference::automatic, true, "Terminal: Automatic (herdr)", "Automatic (herdr)"},
        {TerminalPreference::automatic, false, "Terminal: Automatic (" + systemTerminal + ")",
         "Automatic (" + systemTerminal + ")"},
        {TerminalPreference::iterm, false, "Terminal: " + iterm, iterm},
        {TerminalPreference::terminal, false, "Terminal: " + systemTerminal, systemTerminal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.parent);
        setTerminal(*app, c.preference);
        herdr = c.herdr;
        aboutToShow(menu);
        EXPECT_EQ(&menu.menu(), sameMenu);
        EXPECT_EQ(titles(menu.menu())[8], c.parent);
        const std::string automatic = c.herdr ? "Automatic (herdr)" : "Automatic (" + systemTerminal + ")";
        const std::vector<std::string> expected =
            SystemWords::macOSHere
                ? std::vector<std::string>{automatic, "-", "herdr", "Ghostty", "iTerm", "Terminal", "-", "Copy Command"}
                : std::vector<std::string>{automatic, "-", "herdr", "Ghostty", "System Terminal", "-", "Copy Command"};
        EXPECT_EQ(titles(menu.terminalMenu()), expected);
        std::vector<std::string> checked;
        for (const QAction* action : menu.terminalMenu().actions()) {
            if (action->isSeparator()) continue;
            EXPECT_TRUE(action->isCheckable());
            ASSERT_NE(action->actionGroup(), nullptr);
            EXPECT_TRUE(action->actionGroup()->isExclusive());
            if (action->isChecked()) checked.push_back(action->text().toStdString());
        }
        EXPECT_EQ(checked, std::vector<std::string>{c.checked});
    }
    // Showing a stored choice as the terminal that stands for it leaves the file as the user wrote it.
    EXPECT_EQ(ConfigStore(paths).load().settings.terminal, TerminalPreference::terminal);
    setTerminal(*app, TerminalPreference::iterm);
    aboutToShow(menu);
    EXPECT_EQ(ConfigStore(paths).load().settings.terminal, TerminalPreference::iterm);
}

TEST_F(StatusItemMenuTest, ChoosingATerminalWritesTheSettings) {
    auto app = menuModel();
    StatusItemMenu menu(*app);
    aboutToShow(menu);
    item(menu.terminalMenu(), "Ghostty")->trigger();
    ASSERT_TRUE(spinUntil([&] { return app->config().settings.terminal == TerminalPreference::ghostty; }));
    EXPECT_EQ(ConfigStore(paths).load().settings.terminal, TerminalPreference::ghostty);

    aboutToShow(menu);
    EXPECT_EQ(titles(menu.menu())[8], "Terminal: Ghostty");
    item(menu.terminalMenu(), "Copy Command")->trigger();
    ASSERT_TRUE(spinUntil([&] { return app->config().settings.terminal == TerminalPreference::copy; }));
    aboutToShow(menu);
    item(menu.terminalMenu(), systemTerminal.c_str())->trigger();
    ASSERT_TRUE(spinUntil([&] { return app->config().settings.terminal == TerminalPreference::terminal; }));
    EXPECT_EQ(ConfigStore(paths).load().settings.terminal, TerminalPreference::terminal);
}

// The line opens the Command Line pane: a new request each time, so a second click is seen too.
TEST_F(StatusItemMenuTest, TheCommandLineLineAsksForItsPaneAndOpensSettings) {
    auto app = menuModel();
    StatusItemMenu menu(*app);
    aboutToShow(menu);
    item(menu.menu(), "Not Installed")->trigger();
    ASSERT_TRUE(app->requests().commandLineRequest().has_value());
    const auto first = *app->requests().commandLineRequest();
    EXPECT_EQ(first.reason, std::nullopt);
    EXPECT_EQ(settingsOpened, 1);

    item(menu.menu(), "Not Installed")->trigger();
    ASSERT_TRUE(app->requests().commandLineRequest().has_value());
    EXPECT_NE(app->requests().commandLineRequest()->id, first.id);
    EXPECT_EQ(settingsOpened, 2);

    item(menu.menu(), "Settings\u2026")->trigger();
    EXPECT_EQ(settingsOpened, 3);
}

TEST_F(StatusItemMenuTest, RefreshNowForcesARefreshThatASecondJoins) {
    add("work");
    measured("work", start);
    auto app = menuModel();
    StatusItemMenu menu(*app);
    aboutToShow(menu);
    item(menu.menu(), "Refresh Now")->trigger();
    item(menu.menu(), "Refresh Now")->trigger();
    // A third request joins too, and gives the moment the refresh under way has ended.
    const QFuture<void> joined = app->refreshNow();
    ASSERT_TRUE(spinUntil([&] { return joined.isFinished(); }));
    EXPECT_EQ(tool->polls.load(), 1);
    EXPECT_EQ(app->scheduler().refreshCount(), 0);

    // Fresh data are polled again: the refresh is forced.
    item(menu.menu(), "Refresh Now")->trigger();
    EXPECT_TRUE(spinUntil([&] { return tool->polls.load() == 2; }));
}

// A tool whose poll runs until it is asked to stop (or, at the latest, until the test ends).
class StoppableTool final : public ProviderAdapter {
public:
    Provider provider() const override { return Provider::claude; }
    UsageSnapshot fetchUsage(const Profile& profile, const AdapterContext&, std::stop_token stop) const override {
        polls.fetch_add(1);
        while (!stop.stop_requested() && !released.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (stop.stop_requested()) stopped.fetch_add(1);
        return testing::reading(profile.id, systemNow(), std::nullopt);
    }
    std::optional<Identity> fetchIdentity(const Profile&, const AdapterContext&, std::stop_token) const override {
        return std::nullopt;
    }
    mutable std::atomic<int> polls{0};
    mutable std::atomic<int> stopped{0};
    std::atomic<bool> released{false};
};

TEST_F(StatusItemMenuTest, StoppingTheModelCancelsRefreshNow) {
    add("work");
    auto stoppable = std::make_shared<StoppableTool>();
    struct Release {
        std::shared_ptr<StoppableTool> tool;
        ~Release() { tool->released = true; }
    } release{stoppable};
    AppModel::Ports ports;
    ports.adapters = [stoppable](Provider provider) -> std::shared_ptr<const ProviderAdapter> {
        return provider == Provider::claude ? stoppable : nullptr;
    };
    auto app = std::make_unique<AppModel>(paths, context(), clock, (dir / "user").string(), ports);
    StatusItemMenu menu(*app);
    aboutToShow(menu);

    item(menu.menu(), "Refresh Now")->trigger();
    ASSERT_TRUE(spinUntil([&] { return stoppable->polls.load() == 1; }));
    app->stop();
    ASSERT_TRUE(spinUntil([&] { return stoppable->stopped.load() == 1; }));
    ASSERT_TRUE(waitFor(app->scheduler().stopAndWait()));

    // Ended: the next Refresh Now polls anew instead of joining it.
    stoppable->released = true;
    item(menu.menu(), "Refresh Now")->trigger();
    EXPECT_TRUE(spinUntil([&] { return stoppable->polls.load() == 2; }));
}

// The menu is the icon's context menu; a click with Control held opens it at the pointer, not
// the popover. A plain click still opens the popover.
TEST_F(StatusItemMenuTest, AControlClickOpensTheMenuInsteadOfThePopover) {
    auto app = menuModel();
    StatusItemMenu menu(*app);
    PopoverWindow popover;
    Qt::KeyboardModifiers held = Qt::ControlModifier;
    TrayIconOptions options;
    options.trayAvailable = [] { return true; };
    options.modifiers = [&] { return held; };
    TrayIcon tray(popover, options);
    menu.install(tray.icon());
    menu.install(tray.icon());
    EXPECT_EQ(tray.icon().contextMenu(), &menu.menu());

    // Filled as it opens: the preference changed meanwhile shows.
    setTerminal(*app, TerminalPreference::copy);
    emit tray.icon().activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(menu.menu().isVisible());
    EXPECT_FALSE(popover.isVisible());
    EXPECT_EQ(titles(menu.menu())[8], "Terminal: Copy Command");
    menu.menu().hide();

    held = Qt::NoModifier;
    emit tray.icon().activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(popover.isVisible());
    EXPECT_FALSE(menu.menu().isVisible());
    popover.hide();
}

// About shows the app's name and version whole, in a box wide enough for its title, inside the
// screen; asking again brings the same box forward.
TEST_F(StatusItemMenuTest, AboutShowsTheNameAndVersionWhole) {
    auto app = menuModel();
    StatusItemMenu menu(*app);
    aboutToShow(menu);
    item(menu.menu(), "About")->trigger();
    QPointer<QDialog> box = menu.aboutBox();
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(spinUntil([&] { return box->isVisible(); }));
    EXPECT_EQ(box->windowTitle(), "About Zumbrel");
    // Room for the title and the title bar's buttons; far from the 140 points that cut it.
    EXPECT_GE(box->width(), QFontMetrics(QApplication::font()).horizontalAdvance(box->windowTitle()) + 120);
    std::vector<QString> shown;
    for (const QLabel* label : box->findChildren<QLabel*>()) {
        shown.push_back(label->text());
        EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
    }
    EXPECT_EQ(shown, (std::vector<QString>{QStringLiteral("Zumbrel"), AppVersion::currentLine()}));
    EXPECT_TRUE(box->screen()->availableGeometry().contains(box->frameGeometry()));

    item(menu.menu(), "About")->trigger();
    EXPECT_EQ(menu.aboutBox(), box);
    // OK closes it, and the box goes.
    auto* ok = box->findChild<QAbstractButton*>();
    ASSERT_NE(ok, nullptr);
    ok->click();
    ASSERT_TRUE(spinUntil([&] { return box.isNull(); }));
}

}  // namespace
}  // namespace zumbrel::testing
