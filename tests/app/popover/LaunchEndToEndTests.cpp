// A launch as far as it goes: Launch on the account's card, and the model with its live launchers
// opens the system terminal (xterm) on a virtual display, the command-line helper there launches a
// fake Claude, and the launch log records it; a launch without a project opens in the user's home
// folder, in the user's locale. Skipped when no display server starts or the system terminal isn't
// xterm.

#include <gtest/gtest.h>

#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtWidgets/QMenu>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "app/model/AppModel.hpp"
#include "app/model/Problems.hpp"
#include "app/popover/AccountsList.hpp"
#include "app/popover/ExpandedCard.hpp"
#include "app/popover/LaunchButton.hpp"
#include "app/support/EventLoop.hpp"
#include "core/launch/LaunchLog.hpp"
#include "core/launch/SystemTerminalLauncher.hpp"
#include "core/process/CLILocator.hpp"
#include "core/process/LiveProcessInspector.hpp"
#include "core/process/LiveProcessRunner.hpp"
#include "core/store/ConfigStore.hpp"
#include "core/support/Shell.hpp"
#include "support/SystemText.hpp"
#include "support/TempDir.hpp"

namespace zumbrel {
namespace {

// The terminal that comes with the system, by the name its users know.
const std::string systemTerminal = testing::onThisSystem("Terminal", "System Terminal");

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::spinUntil;
using testing::TempDir;

// The file's bytes; empty when it isn't there (yet).
std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// An Xvfb of the test's own, on a display number it picks itself; ended with the test.
class VirtualDisplay {
public:
    explicit VirtualDisplay(const fs::path& work) {
        const fs::path number = work / "display";
        // Xvfb writes its display number to descriptor 3 once it accepts connections.
        server_.start("/bin/sh", {"-c", "exec Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>\"$0\"",
                                  QString::fromStdString(number.string())});
        if (!server_.waitForStarted(5000)) return;
        spinUntil([&] { return !contents(number).empty() || server_.state() == QProcess::NotRunning; },
                  10s);
        std::string text = contents(number);
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        if (!text.empty()) display_ = ":" + text;
    }
    ~VirtualDisplay() {
        server_.terminate();
        if (!server_.waitForFinished(5000)) server_.kill();
        server_.waitForFinished(5000);
    }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    const std::optional<std::string>& display() const { return display_; }

private:
    QProcess server_;
    std::optional<std::string> display_;
};

TEST(LaunchEndToEnd, LaunchOnTheCardOpensXtermWhereTheHelperRunsTheToolAndTheLaunchIsLogged) {
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) GTEST_SKIP() << "Xvfb is not installed";
    const fs::path terminal(SystemTerminalLauncher::systemTerminal);
    std::error_code error;
    const std::string terminalName = fs::canonical(terminal, error).filename().string();
    if (error || terminalName.find("xterm") == std::string::npos)
        GTEST_SKIP() << terminal.string() << " isn't xterm";

    TempDir dir;
    const RealUser user{dir / "user", "/bin/sh", "tester"};
    const ZumbrelPaths paths(dir / "home", user);
    paths.prepare();
    fs::create_directories(dir / "code");
    const std::string folder = fs::canonical(dir / "code").string();
    const fs::path marker = dir / "claude-ran";

    // The terminal passes on only HOME, USER, TERM, PATH and the display: the login shell's
    // start-up file makes the helper's test build take this home as the real one and find the
    // fake tool first.
    testing::writeFile(user.home / ".profile", "export ZUMBREL_TEST_REAL_HOME=" + Shell::quote(user.home.string()) +
                                                   "\nexport PATH=" + Shell::quote((dir / "bin").string()) +
                                                   ":\"$PATH\"\n");
    testing::makeExecutable(dir / "bin" / "claude",
                            "#!/bin/sh\n{ echo \"pid=$$\"; echo \"cwd=$(pwd)\"; echo \"LANG=$LANG\"; } > " +
                                Shell::quote(marker.string() + ".part") + "\nmv " +
                                Shell::quote(marker.string() + ".part") + " " + Shell::quote(marker.string()) +
                                "\n");

    const fs::path account = paths.profiles() / "claude" / "work";
    fs::create_directories(account);
    fs::permissions(account, fs::perms::owner_all);
    const Profile profile = Profile::make(Provider::claude, "work", "Work", ProfileHome::makePath(account.string()),
                                          ProfileState::active, false, systemNow());
    ConfigStore(paths).update([&](ZumbrelConfig& config) {
        config.profiles.push_back(profile);
        config.settings.terminal = TerminalPreference::terminal;
    });

    const VirtualDisplay server(dir.path());
    if (!server.display()) GTEST_SKIP() << "Xvfb did not start";

    // The app's start-up environment, of which the launchers pass on the display and the locale
    // (C.UTF-8 is there on every system).
    auto runner = std::make_shared<LiveProcessRunner>();
    AdapterContext context(runner,
                           std::make_shared<CLILocator>(runner, std::map<Provider, fs::path>{}, "/bin/sh", user.home,
                                                        user.name),
                           {{"DISPLAY", *server.display()}, {"PATH", "/usr/bin:/bin"}, {"LANG", "C.UTF-8"}}, user.home,
                           systemNow, nullptr, 10s, paths.state() / "poll-cwd");
    AppModel::Ports ports;
    ports.adapters = [](Provider) { return std::shared_ptr<const ProviderAdapter>(); };
    // The bundle's helper would read the real user's home: its test build stands in.
    ports.bundledCLI = ZUMBREL_TEST_HELPER;
    ports.launching.herdrInstalled = [] { return false; };
    {
        AppModel app(paths, std::move(context), systemNow, user.home.string(), std::move(ports));
        // The project holding the folder is what the card's menu launches in.
        ConfigStore(paths).update([&](ZumbrelConfig& config) {
            Project project;
            project.path = folder;
            project.addedAt = systemNow();
            config.projects.push_back(project);
        });
        app.reloadConfig();
        AccountsList list(app);
        ASSERT_NE(list.card(), nullptr);
        QMenu* inProject = nullptr;
        for (QAction* action : list.card()->launchButton()->menu()->actions())
            if (action->text() == QStringLiteral("Launch in Project")) inProject = action->menu();
        ASSERT_NE(inProject, nullptr);
        ASSERT_FALSE(inProject->actions().isEmpty());
        inProject->actions().front()->trigger();
        ASSERT_TRUE(spinUntil([&] { return app.toast().text().has_value(); }, 30s));
        EXPECT_EQ(app.toast().text(), "Opened in " + systemTerminal + ".");
        EXPECT_EQ(app.toast().failure(), std::nullopt);

        ASSERT_TRUE(spinUntil([&] { return fs::exists(marker); }, 30s)) << "the fake claude never ran";
        const std::string ran = contents(marker);
        EXPECT_NE(ran.find("cwd=" + folder + "\n"), std::string::npos) << ran;
        EXPECT_NE(ran.find("LANG=C.UTF-8\n"), std::string::npos) << ran;
        const auto records = LaunchLog(paths, std::make_shared<LiveProcessInspector>()).records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].profileID, profile.id);
        EXPECT_EQ(records[0].folder, folder);
        EXPECT_EQ("pid=" + std::to_string(records[0].process.pid) + "\n", ran.substr(0, ran.find('\n') + 1));

        // Launch itself names no folder: the session starts in the user's home, not in the app's
        // own working folder.
        ASSERT_NE(fs::canonical(fs::current_path()), fs::canonical(user.home));
        fs::remove(marker);
        list.card()->launchButton()->launchHalf()->click();
        ASSERT_TRUE(spinUntil([&] { return fs::exists(marker); }, 30s)) << "the fake claude never ran again";
        EXPECT_EQ(app.toast().failure(), std::nullopt);
        const std::string again = contents(marker);
        EXPECT_NE(again.find("cwd=" + fs::canonical(user.home).string() + "\n"), std::string::npos) << again;
        EXPECT_NE(again.find("LANG=C.UTF-8\n"), std::string::npos) << again;
    }
    Problems::waitUntilDrained();
    Problems::setLog(std::nullopt);
}

}  // namespace
}  // namespace zumbrel
