// A sign-in finished in a terminal shows at once: the panel row's "Log in" opens the command-line
// helper's terminal sign-in (here in a stand-in for the terminal, which runs the command as the
// terminal would), the real helper signs the account in with a fake Claude and records it in the
// home, and the app, watching the home, checks that account at once: the row stops saying
// "Logged out" long before the next poll would come.

#include <gtest/gtest.h>

#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/kit/ElidedText.hpp"
#include "app/kit/PlainButton.hpp"
#include "app/model/AppModel.hpp"
#include "app/model/PollScheduler.hpp"
#include "app/platform/InotifyWatchPort.hpp"
#include "app/popover/AccountsList.hpp"
#include "app/popover/CompactRow.hpp"
#include "app/popover/PopoverView.hpp"
#include "app/support/EventLoop.hpp"
#include "app/support/ModelFixture.hpp"
#include "core/launch/Launcher.hpp"
#include "core/model/Identity.hpp"
#include "core/store/StateStore.hpp"

namespace zumbrel {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::spinUntil;

// The file's bytes; empty while it isn't there.
std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A fake Claude Code for the helper: its login signs the folder in as $FAKE_STATE/account, its
// check answers from the folder.
constexpr const char* fakeClaude = R"sh(#!/bin/sh
case "$1 $2" in
  'auth login') echo "Open this page to sign in"; cp "$FAKE_STATE/account" "$CLAUDE_CONFIG_DIR/signed-in" ;;
  'auth status')
    if [ -e "$CLAUDE_CONFIG_DIR/signed-in" ]; then cat "$CLAUDE_CONFIG_DIR/signed-in"; else echo '{"loggedIn":false}'; fi ;;
esac
)sh";

// The app's reader of the same accounts: signed in once the fake's login has signed the folder
// in, logged out before. Each poll is counted.
class FolderTool final : public ProviderAdapter {
public:
    explicit FolderTool(Clock clock) : clock_(std::move(clock)) {}
    Provider provider() const override { return Provider::claude; }
    UsageSnapshot fetchUsage(const Profile& profile, const AdapterContext&, std::stop_token) const override {
        const std::lock_guard lock(mutex_);
        polled.push_back(profile.id);
        if (profile.home.path() && fs::exists(fs::path(*profile.home.path()) / "signed-in")) {
            UsageSnapshot snapshot = testing::reading(profile.id, clock_());
            snapshot.identity = Identity{"side@example.com", std::string("max"), std::nullopt};
            return snapshot;
        }
        return loggedOut(profile.id, clock_());
    }
    std::optional<Identity> fetchIdentity(const Profile&, const AdapterContext&, std::stop_token) const override {
        return std::nullopt;
    }
    static UsageSnapshot loggedOut(const ProfileID& id, Time at) {
        UsageSnapshot snapshot = testing::reading(id, at, std::nullopt);
        snapshot.outcome = FetchOutcome::loggedOut();
        return snapshot;
    }
    std::vector<ProfileID> polls() const {
        const std::lock_guard lock(mutex_);
        return polled;
    }

private:
    Clock clock_;
    mutable std::mutex mutex_;
    mutable std::vector<ProfileID> polled;
};

// Stands for the user's terminal: runs the command it is given in a shell, as the terminal would,
// in the environment a terminal's login shell would give it, its output kept in a file.
class TerminalStandIn final : public Launcher {
public:
    TerminalStandIn(QProcessEnvironment environment, fs::path output)
        : environment_(std::move(environment)), output_(std::move(output)) {}
    LauncherKind kind() const override { return LauncherKind::terminal; }
    void open(const TerminalCommand& command, std::stop_token) override {
        QProcess shell;
        shell.setProgram(QStringLiteral("/bin/sh"));
        shell.setArguments({QStringLiteral("-c"), QString::fromStdString(command.rendered())});
        shell.setProcessEnvironment(environment_);
        shell.setStandardInputFile(QProcess::nullDevice());
        shell.setStandardOutputFile(QString::fromStdString(output_.string()));
        shell.setStandardErrorFile(QString::fromStdString(output_.string()), QIODevice::Append);
        if (!shell.startDetached()) throw LaunchError::failed(LauncherKind::terminal, "the stand-in didn't start");
        opened.fetch_add(1);
    }
    std::atomic<int> opened{0};

private:
    QProcessEnvironment environment_;
    fs::path output_;
};

class TerminalSignInTest : public testing::ModelFixture {
protected:
    std::shared_ptr<FolderTool> folders = std::make_shared<FolderTool>(clock);
    fs::path bin = dir / "bin";
    fs::path fake = dir / "fake";
    fs::path output = dir / "terminal.out";
    std::shared_ptr<TerminalStandIn> terminal;
    std::unique_ptr<AppModel> app;
    std::unique_ptr<PopoverView> view;

    void SetUp() override {
        ModelFixture::SetUp();
        for (const auto& folder : {bin, fake}) fs::create_directories(folder);
        testing::makeExecutable(bin / "claude", fakeClaude);
        testing::writeFile(fake / "account",
                           R"({"loggedIn":true,"email":"side@example.com","subscriptionType":"max"})");
        QProcessEnvironment environment;
        for (const auto& [name, value] :
             std::vector<std::pair<std::string, fs::path>>{{"HOME", dir / "user"},
                                                            {"ZUMBREL_TEST_REAL_HOME", dir / "user"},
                                                            {"XDG_CONFIG_HOME", dir / "xdg"},
                                                            {"XDG_DATA_HOME", dir / "data"},
                                                            {"FAKE_STATE", fake}})
            environment.insert(QString::fromStdString(name), QString::fromStdString(value.string()));
        environment.insert(QStringLiteral("PATH"), QString::fromStdString(bin.string()) + QStringLiteral(":/usr/bin:/bin"));
        terminal = std::make_shared<TerminalStandIn>(environment, output);
    }

    void TearDown() override {
        if (app) app->stop();
        view.reset();
        app.reset();
        ModelFixture::TearDown();
    }

    // The app as it runs: the kernel's folder events, the real helper, the terminal stand-in as the
    // chosen terminal, the panel open.
    void open() {
        AppModel::Ports ports;
        ports.watchPort = [] { return std::make_unique<InotifyWatchPort>(); };
        ports.bundledCLI = ZUMBREL_TEST_HELPER;
        ports.launching.makeLauncher = [this](LauncherKind) -> std::shared_ptr<Launcher> { return terminal; };
        ports.adapters = [this](Provider provider) -> std::shared_ptr<const ProviderAdapter> {
            return provider == Provider::claude ? folders : nullptr;
        };
        ports.updates = updates;
        app = std::make_unique<AppModel>(paths, context(), clock, (dir / "user").string(), ports);
        app->commandLine().setResolveCLICommand([](const CLILink&, std::stop_token) { return std::string("zumbrel"); });
        app->start();
        view = std::make_unique<PopoverView>(*app, false);
        view->show();
    }

    CompactRow* rowOf(const char* id) const {
        if (view->accountsList() == nullptr) return nullptr;
        for (CompactRow* row : view->accountsList()->rows())
            if (row->row().profile.id == ProfileID(id)) return row;
        return nullptr;
    }
};

TEST_F(TerminalSignInTest, ASignInFinishedInTheTerminalIsCheckedAtOnceAndTheRowFollows) {
    add("work");
    add("side");
    // The card stays on the pinned account; the other is a row of the list.
    ConfigStore(paths).update([](ZumbrelConfig& config) {
        config.settings.terminal = TerminalPreference::terminal;
        config.settings.pinnedProfile = ProfileID("claude-work");
    });
    measured("work", start - 1min, 0.25);
    const UsageSnapshot out = FolderTool::loggedOut(ProfileID("claude-side"), start - 1min);
    StateStore(paths).snapshots().update([&](AppModel::Snapshots& all) { all.insert_or_assign(out.profileID, out); });
    open();

    ASSERT_TRUE(spinUntil([&] { return rowOf("claude-side") != nullptr && rowOf("claude-side")->logIn() != nullptr; }));
    EXPECT_EQ(static_cast<ElidedText*>(rowOf("claude-side")->subtitleView())->text().endsWith("Logged out"), true);
    // Both accounts were measured a minute ago: the poll loop's first pass finds nothing due.
    ASSERT_TRUE(spinUntil([&] { return app->scheduler().refreshCount() >= 1 && app->refreshing().empty(); }));
    const std::int64_t passes = app->scheduler().refreshCount();
    EXPECT_TRUE(folders->polls().empty());

    rowOf("claude-side")->logIn()->click();
    ASSERT_TRUE(spinUntil([&] { return terminal->opened.load() == 1; }));
    ASSERT_TRUE(spinUntil([&] { return contents(output).find("Logged in") != std::string::npos; }, 30s))
        << contents(output);
    EXPECT_EQ(contents(output).substr(contents(output).find("Logged in")), "Logged in claude-side as side@example.com.\n");

    // Checked at once, through the scheduler, that account alone.
    ASSERT_TRUE(spinUntil([&] { return rowOf("claude-side") != nullptr && rowOf("claude-side")->logIn() == nullptr; },
                          10s));
    EXPECT_EQ(folders->polls(), std::vector<ProfileID>{ProfileID("claude-side")});
    EXPECT_EQ(app->scheduler().refreshCount(), passes + 1);
    EXPECT_FALSE(rowOf("claude-side")->row().isLoggedOut());
    EXPECT_EQ(app->snapshots().at(ProfileID("claude-side")).identity->email, "side@example.com");
    EXPECT_FALSE(static_cast<ElidedText*>(rowOf("claude-side")->subtitleView())->text().contains("Logged out"));
}

}  // namespace
}  // namespace zumbrel
