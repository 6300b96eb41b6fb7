/*
 * Drives the app model's launching from a request to what the user gets: the toast, the failure
 * detail, the pasteboard, the launcher asked and the problem log. World builds a throwaway user,
 * home and configuration, and a model whose ports lead to fakes. The fake launchers write to the
 * shared Launches on the job's thread, and the toast's timer runs on a clock moved by hand. A test
 * sets World's hooks, makes a call, waits for its future with the event loop turning and then
 * compares; a gate keeps a launch half done where that matters. The last two tests use the live
 * launchers instead.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/model/AppModel.hpp"
#include "app/model/Problems.hpp"
#include "app/model/SchedulerTimer.hpp"
#include "app/support/EventLoop.hpp"
#include "core/launch/HerdrLauncher.hpp"
#include "core/launch/LaunchCommand.hpp"
#include "core/launch/LaunchError.hpp"
#include "core/launch/SystemTerminalLauncher.hpp"
#include "core/process/CLILocator.hpp"
#include "core/process/LiveProcessRunner.hpp"
#include "core/process/ProcessError.hpp"
#include "core/profiles/LoginAttempts.hpp"
#include "core/resolution/ProfileResolver.hpp"
#include "core/store/ConfigStore.hpp"
#include "core/store/ProblemLog.hpp"
#include "support/Gate.hpp"
#include "core/support/Shell.hpp"
#include "support/SystemText.hpp"
#include "support/TempDir.hpp"

namespace zumbrel {
namespace {

// The terminal that comes with the system, by the name its users know.
const std::string systemTerminal = testing::onThisSystem("Terminal", "System Terminal");

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::Gate;
using testing::TempDir;
using testing::waitFor;

// Opened commands carry this path, while copied ones say plain zumbrel, so a comparison tells the
// two forms apart.
constexpr const char* bundled = "/opt/Zumbrel.app/Contents/Helpers/zumbrel";
// The ID that World's profile gets from its provider, claude, and its name, work. World looks the
// stored profile up by it.
const ProfileID work("claude-work");

// What the fake launchers were asked, and how they answer (on the job's thread).
struct Launches {
    // Guards opened, which the job's thread appends to while the test's thread may read it. The
    // answer and the gate aren't guarded: a test sets them before the launch that uses them.
    std::mutex mutex;
    // In the order asked. An entry is added before the gate and the answer, so a launch that is
    // held or fails is recorded too.
    std::vector<std::pair<LauncherKind, TerminalCommand>> opened;
    // Throws to fail the launch.
    std::function<void(LauncherKind)> answer;
    // When set, a launcher goes through it after recording its command, which lets a test keep the
    // launch unfinished. Null lets launches straight through.
    std::shared_ptr<Gate> gate;

    // Gives a copy made under the lock, so a test can go on reading it while a job adds more.
    std::vector<std::pair<LauncherKind, TerminalCommand>> asked() {
        std::lock_guard lock(mutex);
        return opened;
    }
};

// Plays the terminal kind it is made for. The factory makes a new one for each request, so what a
// test reads afterwards is in the shared Launches and not here.
class FakeLauncher final : public Launcher {
public:
    FakeLauncher(LauncherKind kind, std::shared_ptr<Launches> launches) : kind_(kind), launches_(std::move(launches)) {}
    LauncherKind kind() const override { return kind_; }
    void open(const TerminalCommand& command, std::stop_token) override {
        {
            // The lock covers the recording alone. Held across the gate, it would block asked()
            // for as long as the launch is kept waiting.
            std::lock_guard lock(launches_->mutex);
            launches_->opened.emplace_back(kind_, command);
        }
        if (launches_->gate) launches_->gate->enter();
        // Last, so that an exception thrown here leaves open as the launcher's own failure, with
        // the request already recorded.
        if (launches_->answer) launches_->answer(kind_);
    }

private:
    LauncherKind kind_;
    std::shared_ptr<Launches> launches_;
};

// The toast's timer on a clock the test moves.
struct ToastTime {
    // Starts at zero and moves only in advance, so no test has to sleep through a toast.
    Duration now{};
    // Stays set after a cancel, which clears fire instead: whether the timer is running depends on
    // fire.
    std::optional<Duration> due;
    std::function<void()> fire;

    void advance(Duration by) {
        now += by;
        // The moment itself counts: started at 0 with 2500 ms, the callback stays at 2499 ms and
        // runs at 2500 ms. It is taken out before it runs, so a callback that starts the timer
        // again doesn't have its new one wiped.
        if (fire && due && now >= *due) std::exchange(fire, nullptr)();
    }
};

// Keeps its state in ToastTime, which World shares: the model owns the timer, yet the test can
// move its clock.
class FakeToastTimer final : public SchedulerTimer {
public:
    explicit FakeToastTimer(std::shared_ptr<ToastTime> time) : time_(std::move(time)) {}
    // Drops the callback with the timer, so moving the clock afterwards can't call into an owner
    // that is gone.
    ~FakeToastTimer() override { time_->fire = nullptr; }
    void start(Duration delay, std::function<void()> fire) override {
        // A second start replaces the first: the time counts anew from now, and the older callback
        // is lost.
        time_->due = time_->now + delay;
        time_->fire = std::move(fire);
    }
    void cancel() override { time_->fire = nullptr; }

private:
    std::shared_ptr<ToastTime> time_;
};

// A tool context that runs nothing of its own here, and ports without tools.
AdapterContext quietContext(const RealUser& user, const ZumbrelPaths& paths) {
    auto runner = std::make_shared<LiveProcessRunner>();
    auto locator = std::make_shared<CLILocator>(runner, std::map<Provider, fs::path>{}, "/bin/sh", user.home,
                                                user.name);
    // The environment holds a PATH and nothing else. The locale test fills baseEnvironment itself
    // to see what is passed on.
    return AdapterContext(runner, locator, {{"PATH", "/usr/bin:/bin"}}, user.home, systemNow, nullptr, 10s,
                          paths.state() / "poll-cwd");
}

// The adapters port gives null for whichever provider is asked. The other ports keep their
// defaults until a caller sets them, which the live launcher tests rely on.
AppModel::Ports noTools() {
    AppModel::Ports ports;
    ports.adapters = [](Provider) { return std::shared_ptr<const ProviderAdapter>(); };
    return ports;
}

// A user, a Zumbrel home (not the default one) with the active account claude-work, a folder to
// launch in, and a model whose pasteboard, launchers, folder panel, popover and toast timer are
// the test's.
struct World {
    // Declared first and so destroyed last: the folder outlasts the model that works in it.
    TempDir dir;
    RealUser user{dir / "user", "/bin/sh", "tester"};
    // Initialized from dir and user, which must therefore stay declared above it.
    ZumbrelPaths paths;
    std::string folder;
    Profile profile;
    std::shared_ptr<Launches> launches = std::make_shared<Launches>();
    std::shared_ptr<ToastTime> toastTime = std::make_shared<ToastTime>();
    // Each text written to the pasteboard, oldest first, so the last one is what a user would
    // paste.
    std::vector<std::string> pasted;
    // The folder panel and the popover, as each test sets them.
    std::function<QFuture<std::optional<QString>>(const ProfileID&, const QString&)> pickFolder =
        [](const ProfileID&, const QString&) { return QtFuture::makeReadyFuture(std::optional<QString>()); };
    std::function<bool()> popoverVisible = [] { return false; };
    std::function<void()> closePopover = [] {};
    std::function<void()> reopenPopover = [] {};
    // Declared last and so destroyed first, while the hooks and the list of pasted texts that its
    // ports reach are still there.
    std::unique_ptr<AppModel> app;

    // Goes in a fixed order: folders, the account in the configuration, beforeModel, then the
    // model. What beforeModel changes is on disk when the model is built; what a test changes
    // later comes after that.
    explicit World(TerminalPreference preference = TerminalPreference::terminal, const std::string& home = "home",
                   std::function<void(World&)> beforeModel = {})
        : paths(dir / home, user) {
        paths.prepare();
        fs::create_directories(user.home);
        fs::create_directories(dir / "code" / "app");
        // Canonical, because the temporary folder can lie behind a symlink, as /tmp does on macOS,
        // and the commands and toasts are compared as plain text.
        folder = fs::canonical(dir / "code" / "app").string();
        const fs::path account = paths.profiles() / "claude" / "work";
        fs::create_directories(account);
        profile = Profile::make(Provider::claude, "work", "Work", ProfileHome::makePath(account.string()),
                                ProfileState::active, false, systemNow());
        ConfigStore(paths).update([&](ZumbrelConfig& config) {
            config.profiles.push_back(profile);
            config.settings.terminal = preference;
        });
        // Read back, so that tests hold the profile as it was stored. The dereference relies on
        // the profile's ID being the one in work.
        profile = *ConfigStore(paths).load().profile(work);
        if (beforeModel) beforeModel(*this);

        AppModel::Ports ports = noTools();
        ports.toastTimer = [time = toastTime] { return std::make_unique<FakeToastTimer>(time); };
        ports.bundledCLI = bundled;
        // Captures this, as the hooks below do, so a World must stay where it was built.
        ports.launching.writePasteboard = [this](const std::string& text) { pasted.push_back(text); };
        // The factory and its launchers share ownership of Launches, so a job that outlasts the
        // World still has somewhere to write.
        ports.launching.makeLauncher = [launches = launches](LauncherKind kind) -> std::shared_ptr<Launcher> {
            return std::make_shared<FakeLauncher>(kind, launches);
        };
        // Looks the hook up at each call instead of copying it now, so a test can replace it after
        // the model is built.
        ports.launching.pickFolder = [this](const ProfileID& profile, const QString& start) {
            return pickFolder(profile, start);
        };
        ports.popoverVisible = [this] { return popoverVisible(); };
        ports.closePopover = [this] { closePopover(); };
        ports.reopenPopover = [this] { reopenPopover(); };
        app = std::make_unique<AppModel>(paths, quietContext(user, paths), systemNow, user.home.string(),
                                         std::move(ports));
        // Fixes the name that copied commands begin with; copied() below expects this one.
        app->commandLine().setCliCommand("zumbrel");
    }

    // The gate opens first, so a test that ended early doesn't leave a job waiting in its
    // launcher. The queue is drained while the home still exists, and the log is then taken away:
    // Problems is reached through static functions and outlasts this World, so the next test would
    // find it pointing here.
    ~World() {
        if (launches->gate) launches->gate->open();
        Problems::waitUntilDrained();
        Problems::setLog(std::nullopt);
    }

    // Saves the project straight to the configuration on disk and doesn't ask the model to reload.
    void addProject(Provider provider, Rule rule) const {
        Project project;
        project.path = folder;
        project.rules.emplace(provider, std::move(rule));
        ConfigStore(paths).update([&](ZumbrelConfig& config) { config.projects.push_back(project); });
    }

    // The resolver's first line for claude-work (or for Claude without an account named) in the
    // folder once Claude is off there.
    std::string claudeOffLine(const std::optional<std::string>& named = work.rawValue) const {
        // Built in memory, apart from the file on disk, so the expected line can be had whether or
        // not a test has turned Claude off there or spoilt the file.
        ZumbrelConfig config;
        config.profiles = {profile};
        Project project;
        project.path = folder;
        project.rules.emplace(Provider::claude, Rule::off());
        config.projects.push_back(project);
        try {
            ProfileResolver(config, {}, systemNow(), user).resolve(Provider::claude, folder, named);
        } catch (const ResolutionError& error) {
            // Toasts show the first line alone: "a\nb" gives "a". Without a line break find gives
            // npos, and substr keeps the whole text.
            return error.description().substr(0, error.description().find('\n'));
        }
        ADD_FAILURE() << "Claude isn't off in the folder";
        return {};
    }

    std::optional<std::string> home() const { return paths.root().string(); }

    // The command as copied: the name users type, the folder and the home.
    std::string copied(const std::optional<std::string>& in) const {
        // The home's prefix comes after the &&, so that it belongs to the zumbrel command and not
        // to cd.
        return (in ? "cd " + Shell::quote(*in) + " && " : std::string()) + Shell::homePrefix(home()) +
               "zumbrel claude --profile claude-work";
    }
    // The command as a terminal opens it: the bundle's helper.
    TerminalCommand opened(const std::optional<ProfileID>& account, const std::optional<std::string>& in) const {
        // Built by LaunchCommand itself: these tests check which command was asked for, not how it
        // is spelled.
        return LaunchCommand{bundled, Provider::claude, account, in, {}, home()}.terminal();
    }

    std::vector<std::string> problems() const {
        // Problems reach the log through a queue. Read before the queue has drained, the log could
        // still lack the entry a test expects.
        if (!waitFor(Problems::drained())) ADD_FAILURE() << "the problem queue did not drain";
        std::vector<std::string> lines;
        // A new log on the same paths reads what was really stored. Each entry becomes its area
        // and message, such as "launch: Ghostty isn't installed."
        for (const auto& problem : ProblemLog(paths, Redactor({}, {}, {}), systemNow).recent())
            lines.push_back(problem.area + ": " + problem.message);
        return lines;
    }
};

template <class T>
T result(const QFuture<T>& future) {
    // The wait turns the event loop, because launches finish on the GUI thread, and calling
    // result() at once would block the very thread that has to deliver the answer. EXPECT and not
    // ASSERT, as ASSERT can't be used in a function that returns a value.
    EXPECT_TRUE(waitFor(future));
    return future.result();
}

// ---- The one road to a terminal -----------------------------------------------------------------

TEST(AppModelLaunching, EveryBranchOfOpenToastsCopiesAndLaunchesAsItShould) {
    // Placeholders in the expected texts: <folder>, <off> (the resolver's first line once Claude
    // is off in the folder), <config> (the configuration's read error).
    struct Case {
        const char* name;
        TerminalPreference preference = TerminalPreference::terminal;
        const char* home = "home";
        // Runs before the model is built.
        std::function<void(World&)> arrange{};
        // Runs once the model is built, before the launch.
        std::function<void(World&)> meanwhile{};
        // Runs in the launcher, on the job's thread: throws to fail.
        std::function<void(World&, LauncherKind)> answer{};
        // Whether the launch names claude-work (else the tool is launched for the helper to choose).
        bool named = true;
        std::string toast{};
        std::optional<std::string> failure{};
        bool copies = false;
        // Nullopt means that no launcher may be asked, as when a refusal ends the launch first. A
        // launch that fails in its launcher still names the kind.
        std::optional<LauncherKind> asked{};
        // What the launch's future must give. A command that was copied as asked counts as false
        // too, since no terminal opened.
        bool opened = false;
        // Expected where a launcher was asked and failed. A refusal or a deleted folder shows in
        // the toast and isn't logged.
        std::optional<std::string> problem{};
    };
    // Throws the error with its own type, so a LaunchError and a ProcessError reach the launching
    // code as different exceptions.
    const auto throwing = [](auto error) { return [error](World&, LauncherKind) { throw error; }; };
    const std::vector<Case> cases = {
        {.name = "the preference copy",
         .preference = TerminalPreference::copy,
         .toast = "Launch command copied. Paste it in a terminal.",
         .copies = true},
        {.name = "automatic with an executable herdr",
         .preference = TerminalPreference::automatic,
         .arrange = [](World& w) { testing::makeExecutable(w.user.home / ".local/bin/herdr"); },
         .toast = "Opened in herdr.",
         .asked = LauncherKind::herdr,
         .opened = true},
        {.name = "automatic with a herdr that isn't executable",
         .preference = TerminalPreference::automatic,
         .arrange =
             [](World& w) {
                 // The file is there but may only be read, so a check for mere existence would
                 // wrongly pick herdr here.
                 testing::writeFile(w.user.home / ".local/bin/herdr", "");
                 fs::permissions(w.user.home / ".local/bin/herdr", fs::perms::owner_read);
             },
         .toast = "Opened in " + systemTerminal + ".",
         .asked = LauncherKind::terminal,
         .opened = true},
        {.name = "Claude off in the folder's project",
         .arrange = [](World& w) { w.addProject(Provider::claude, Rule::off()); },
         .toast = "<off> Nothing was opened or copied."},
        {.name = "no allowed account at all goes ahead",
         .arrange =
             [](World& w) {
                 // The one account the project allows is still signing in.
                 const auto pending = Profile::make(Provider::claude, "pending", "Pending",
                                                    ProfileHome::makePath((w.dir / "pending").string()),
                                                    ProfileState::pending, false, systemNow());
                 ConfigStore(w.paths).update([&](ZumbrelConfig& config) { config.profiles.push_back(pending); });
                 w.addProject(Provider::claude, Rule::only({pending.id}));
                 // Checks the premise first: the resolver does refuse this folder, with
                 // noAllowedProfile. The launch must go ahead all the same, unlike one where the
                 // tool is off.
                 try {
                     ProfileResolver(ConfigStore(w.paths).load(), {}, systemNow(), w.user)
                         .resolve(Provider::claude, w.folder, std::nullopt);
                     ADD_FAILURE() << "the resolver found an account";
                 } catch (const ResolutionError& error) {
                     EXPECT_EQ(error.errorCase(), ResolutionError::Case::noAllowedProfile);
                 }
             },
         .named = false,
         .toast = "Opened in " + systemTerminal + ".",
         .asked = LauncherKind::terminal,
         .opened = true},
        {.name = "config.json unreadable",
         .meanwhile = [](World& w) { std::ofstream(w.paths.config(), std::ios::trunc) << "{ not json"; },
         .toast = "Couldn't read Zumbrel's settings (<config>), so nothing was launched or copied. Nothing was "
                  "opened or copied."},
        {.name = "a home name with a control character",
         .home = "home\x1b[2Jx",
         .toast = "Zumbrel's home folder name can't be pasted into a terminal safely, so nothing was opened or "
                  "copied."},
        {.name = "the folder deleted before the launch",
         .meanwhile = [](World& w) { fs::remove_all(w.folder); },
         .toast = "<folder> no longer exists. Copied the command instead.",
         .failure = "The launch folder no longer exists.",
         .copies = true},
        {.name = "Ghostty missing",
         .preference = TerminalPreference::ghostty,
         .answer = throwing(LaunchError::notInstalled(LauncherKind::ghostty)),
         .toast = "Ghostty isn't installed. Copied the command instead.",
         .failure = "Ghostty isn't installed.",
         .copies = true,
         .asked = LauncherKind::ghostty,
         .problem = "launch: Ghostty isn't installed."},
        {.name = "a terminal that can't be started",
         .answer = throwing(ProcessError::spawnFailed("/usr/bin/x-terminal-emulator", ENOENT)),
         .toast = systemTerminal + " didn't open: Could not start /usr/bin/x-terminal-emulator: No such file or directory "
                  "Copied the command instead.",
         .failure = systemTerminal + " didn't open: Could not start /usr/bin/x-terminal-emulator: No such file or directory",
         .copies = true,
         .asked = LauncherKind::terminal,
         .problem = "launch: " + systemTerminal + " didn't open: Could not start /usr/bin/x-terminal-emulator: No such file or "
                    "directory"},
        {.name = "a terminal's raw output in the failure",
         .preference = TerminalPreference::herdr,
         .answer = throwing(LaunchError::failed(LauncherKind::herdr, "no pane\x1b]0;owned\x07\nnext")),
         .toast = "herdr didn't open the session: no pane?]0;owned??next Copied the command instead.",
         .failure = "herdr didn't open the session: no pane?]0;owned??next",
         .copies = true,
         .asked = LauncherKind::herdr,
         .problem = "launch: herdr didn't open the session: no pane?]0;owned??next"},
        {.name = "a failure after which the project refuses",
         .answer =
             [](World& w, LauncherKind) {
                 // Runs after the launch passed its check and before it fails, so copying the
                 // command instead needs a check of its own, which now refuses.
                 w.addProject(Provider::claude, Rule::off());
                 throw LaunchError::notRunning(LauncherKind::terminal);
             },
         .toast = systemTerminal + " isn't running. Open it, then try again. <off> Nothing was copied.",
         .failure = systemTerminal + " isn't running. Open it, then try again.",
         .asked = LauncherKind::terminal,
         .problem = "launch: " + systemTerminal + " isn't running. Open it, then try again."},
        {.name = "success",
         .toast = "Opened in " + systemTerminal + ".",
         .asked = LauncherKind::terminal,
         .opened = true},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w(c.preference, c.home, c.arrange);
        // Worked out while the folder still exists, since one case deletes it in meanwhile.
        const std::string off = w.claudeOffLine();
        const std::string launchFolder = w.folder;
        if (c.meanwhile) c.meanwhile(w);
        // Loads the file as the launch will, to learn the error's exact words. It stays empty
        // where the configuration can be read.
        std::string configError;
        try {
            ConfigStore(w.paths).load();
        } catch (const std::exception& error) {
            configError = error.what();
        }
        // The reference to the world holds because the launch is awaited before the world goes out
        // of scope.
        if (c.answer) w.launches->answer = [&w, answer = c.answer](LauncherKind kind) { answer(w, kind); };

        QFuture<bool> launched;
        if (c.named) {
            launched = w.app->launching().launch(w.profile, launchFolder);
        } else {
            // Launching a profile names its account, so the case without one calls open itself,
            // with the account left out of both the check and the command. The builder is given
            // the executable, as copied and opened commands name different ones.
            launched = w.app->launching().open(
                "Launch command copied. Paste it in a terminal.", false,
                [&w] { return w.app->launching().refusal(Provider::claude, std::nullopt, w.folder, std::nullopt); },
                [&w](const std::string& executable) {
                    return LaunchCommand{executable, Provider::claude, std::nullopt, w.folder, {}, w.home()}
                        .terminal();
                });
        }
        EXPECT_EQ(result(launched), c.opened);

        std::string toast = c.toast;
        for (const auto& [mark, text] : {std::pair<std::string, std::string>{"<folder>", launchFolder},
                                         {"<off>", off}, {"<config>", configError}}) {
            // Replaces the first place alone, which is enough: no expected text has the same mark
            // twice.
            if (const auto at = toast.find(mark); at != std::string::npos) toast.replace(at, mark.size(), text);
        }
        EXPECT_EQ(w.app->toast().text(), toast);
        EXPECT_EQ(w.app->toast().failure(), c.failure);
        // copied() names claude-work, which fits because the one case without an account opens a
        // terminal and copies nothing.
        EXPECT_EQ(w.pasted, c.copies ? std::vector<std::string>{w.copied(launchFolder)} : std::vector<std::string>{});
        const auto asked = w.launches->asked();
        if (c.asked) {
            // Exactly one: after a failure no other terminal is tried. The entry is read next, so
            // a wrong count has to end the test here.
            ASSERT_EQ(asked.size(), 1u);
            EXPECT_EQ(asked[0].first, *c.asked);
            EXPECT_EQ(asked[0].second, w.opened(c.named ? std::optional(work) : std::nullopt, launchFolder));
        } else {
            EXPECT_TRUE(asked.empty());
        }
        // Holds after refusals and failures as well: a launch left marked as opening would turn
        // the following ones away.
        EXPECT_FALSE(w.app->launching().opening());
        const auto problems = w.problems();
        if (c.problem) {
            EXPECT_EQ(problems, std::vector<std::string>{*c.problem});
        } else {
            // The message is put together only when the check fails, so front() isn't called on an
            // empty list.
            EXPECT_TRUE(problems.empty()) << problems.front();
        }
    }
}

TEST(AppModelLaunching, WhileOneLaunchIsOpeningAnotherDoesNothingButCopyingWorks) {
    World w;
    // Set before the launch, so its launcher stops halfway and the model stays in its opening
    // state during the calls that follow.
    w.launches->gate = std::make_shared<Gate>();
    int openingChanges = 0;
    QObject::connect(&w.app->launching(), &Launching::openingChanged, [&] { ++openingChanges; });
    int pickers = 0;
    w.pickFolder = [&](const ProfileID&, const QString&) {
        ++pickers;
        return QtFuture::makeReadyFuture(std::optional<QString>());
    };

    const QFuture<bool> first = w.app->launching().launch(w.profile, w.folder);
    // True as soon as the call returns, before the launcher is known to have been reached, so a
    // second launch finds no gap to slip into.
    EXPECT_TRUE(w.app->launching().opening());
    ASSERT_TRUE(w.launches->gate->waitEntered());

    // Turned away on the spot: the future is already finished with false, and no toast says why.
    const QFuture<bool> second = w.app->launching().launch(w.profile, std::nullopt);
    ASSERT_TRUE(second.isFinished());
    EXPECT_FALSE(second.result());
    EXPECT_EQ(w.app->toast().text(), std::nullopt);

    // Turned away before the panel is shown, and this time with a toast that gives the reason.
    w.app->launching().launchInFolder(w.profile);
    EXPECT_EQ(pickers, 0);
    EXPECT_EQ(w.app->toast().text(), "Still opening the last session. Try again once it's open.");

    w.app->launching().copyLaunchCommand(w.profile, std::nullopt);
    EXPECT_EQ(w.pasted, std::vector<std::string>{w.copied(std::nullopt)});
    EXPECT_EQ(w.app->toast().text(), "Launch command copied. Paste it in a terminal.");

    w.launches->gate->open();
    EXPECT_TRUE(result(first));
    EXPECT_EQ(w.app->toast().text(), "Opened in " + systemTerminal + ".");
    EXPECT_FALSE(w.app->launching().opening());
    // Once to opening and once back. The requests that were turned away changed nothing.
    EXPECT_EQ(openingChanges, 2);
    EXPECT_EQ(w.launches->asked().size(), 1u);
}

// ---- Launch in Folder… --------------------------------------------------------------------------

TEST(AppModelLaunching, LaunchInFolderStepsThePopoverAsideAndBringsItBackOnlyToShowWhyNothingOpened) {
    struct Case {
        const char* name;
        TerminalPreference preference = TerminalPreference::terminal;
        bool cancel = false;
        bool refuse = false;
        // Another launch starts while the panel is open.
        bool busyMeanwhile = false;
        std::optional<std::string> toast{};
        bool reopened = false;
        size_t launched = 0;
    };
    const std::vector<Case> cases = {
        {.name = "cancelled", .cancel = true},
        {.name = "copied", .preference = TerminalPreference::copy,
         .toast = "Launch command copied. Paste it in a terminal.", .reopened = true},
        {.name = "refused", .refuse = true, .toast = "<off> Nothing was opened or copied.", .reopened = true},
        {.name = "opened", .toast = "Opened in " + systemTerminal + ".", .launched = 1},
        {.name = "a launch started while the panel was open", .busyMeanwhile = true,
         .toast = "Still opening the last session. Try again once it's open.", .reopened = true, .launched = 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w(c.preference);
        if (c.refuse) w.addProject(Provider::claude, Rule::off());
        std::vector<std::string> calls;
        // Plays the popover: shown at first, hidden from the close until the reopen. While the
        // panel is up the last call is the pick, which counts as hidden.
        w.popoverVisible = [&] { return calls.empty() || calls.back() == "reopen"; };
        w.closePopover = [&] { calls.push_back("close"); };
        w.reopenPopover = [&] { calls.push_back("reopen"); };
        // Finished by hand below, so the panel stays open while the test does what has to happen
        // in between.
        QPromise<std::optional<QString>> panel;
        w.pickFolder = [&](const ProfileID& profile, const QString& start) {
            calls.push_back("pick " + profile.rawValue + " in " + start.toStdString());
            return panel.future();
        };
        if (c.busyMeanwhile) w.launches->gate = std::make_shared<Gate>();

        const QFuture<void> done = w.app->launching().launchInFolder(w.profile);
        ASSERT_EQ(calls, (std::vector<std::string>{"close", "pick claude-work in " + w.user.home.string()}));
        QFuture<bool> other;
        // Comes after launchInFolder found nothing opening and before a folder is picked, so the
        // same question has to be asked again once the panel answers.
        if (c.busyMeanwhile) other = w.app->launching().launch(w.profile, std::nullopt);
        panel.start();
        // An empty optional is a panel that was cancelled.
        panel.addResult(c.cancel ? std::nullopt : std::optional(QString::fromStdString(w.folder)));
        panel.finish();
        ASSERT_TRUE(waitFor(done));

        std::optional<std::string> toast = c.toast;
        if (toast && toast->starts_with("<off>")) toast->replace(0, 5, w.claudeOffLine());
        EXPECT_EQ(w.app->toast().text(), toast);
        // The full run is close, pick, reopen. A cancelled panel and an opened terminal have
        // nothing to explain, so they don't bring the popover back.
        EXPECT_EQ(calls.size() == 3 && calls[2] == "reopen", c.reopened);
        EXPECT_LE(calls.size(), 3u);
        // The pick is remembered even when the launch is then refused, copied or turned away.
        EXPECT_EQ(w.app->launching().lastPickedFolder(),
                  c.cancel ? std::nullopt : std::optional(QString::fromStdString(w.folder)));
        if (c.busyMeanwhile) {
            // Opened only after the toast was compared, because the other launch's success would
            // put its own text there.
            w.launches->gate->open();
            EXPECT_TRUE(result(other));
        }
        EXPECT_EQ(w.launches->asked().size(), c.launched);
        // In the busy case the one recorded launch is the other one, which was made without a
        // folder.
        if (c.launched == 1 && !c.busyMeanwhile) {
            EXPECT_EQ(w.launches->asked()[0].second.directory, w.folder);
        }
    }
}

TEST(AppModelLaunching, TheNextPanelStartsAtTheLastFolderAndATildeInAFolderNameIsLiteral) {
    World w;
    // Named after the test's user, so a tilde that was expanded could lead to that user's home
    // instead of this folder.
    const fs::path tilde = fs::path(w.folder) / "~tester";
    fs::create_directories(tilde);
    std::vector<QString> starts;
    w.pickFolder = [&](const ProfileID&, const QString& start) {
        starts.push_back(start);
        return QtFuture::makeReadyFuture(std::optional(QString::fromStdString(tilde.string())));
    };
    ASSERT_TRUE(waitFor(w.app->launching().launchInFolder(w.profile)));
    ASSERT_TRUE(waitFor(w.app->launching().launchInFolder(w.profile)));
    // The first panel starts in the home, the second in the folder the first one gave, tilde and
    // all.
    EXPECT_EQ(starts, (std::vector<QString>{QString::fromStdString(w.user.home.string()),
                                            QString::fromStdString(tilde.string())}));
    const auto asked = w.launches->asked();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].second.directory, tilde.string());
}

// ---- Copying ------------------------------------------------------------------------------------

TEST(AppModelLaunching, CopyLaunchCommandAsksTheResolverOnlyWithAFolder) {
    World w;
    // An unreadable configuration refuses every check, so a copy that isn't refused wasn't checked.
    std::ofstream(w.paths.config(), std::ios::trunc) << "{ not json";

    w.app->launching().copyLaunchCommand(w.profile, std::nullopt);
    EXPECT_EQ(w.pasted, std::vector<std::string>{w.copied(std::nullopt)});
    EXPECT_EQ(w.app->toast().text(), "Launch command copied. Paste it in a terminal.");

    w.app->launching().copyLaunchCommand(w.profile, w.folder);
    // Still the one from before: the refused copy left the pasteboard alone.
    EXPECT_EQ(w.pasted.size(), 1u);
    ASSERT_TRUE(w.app->toast().text());
    // The middle is the configuration reader's own error, so the fixed start and end are compared
    // and not the whole.
    EXPECT_TRUE(w.app->toast().text()->starts_with("Couldn't read Zumbrel's settings (")) << *w.app->toast().text();
    EXPECT_TRUE(w.app->toast().text()->ends_with("), so nothing was launched or copied. Nothing was copied."))
        << *w.app->toast().text();
    // A refusal isn't a failed launch and leaves no failure detail.
    EXPECT_EQ(w.app->toast().failure(), std::nullopt);
}

TEST(AppModelLaunching, CopiedCommandsSayWhatTheyCopied) {
    World w(TerminalPreference::copy);
    w.addProject(Provider::claude, Rule::off());
    const std::string off = w.claudeOffLine();

    w.app->launching().copyLaunchCommand(w.profile, w.folder);
    EXPECT_EQ(w.app->toast().text(), off + " Nothing was copied.");
    EXPECT_TRUE(w.pasted.empty());

    // A folder whose name can't be pasted: the command goes without its cd, and the note says so.
    const fs::path odd = fs::path(w.folder).parent_path() / "a\\b";
    fs::create_directories(odd);
    w.app->launching().copyLaunchCommand(w.profile, odd.string());
    EXPECT_EQ(w.pasted, std::vector<std::string>{w.copied(std::nullopt)});
    EXPECT_EQ(w.app->toast().text(),
              "Launch command copied. The folder's name can't be pasted safely, so the command has "
              "no cd: go to " +
                  odd.string() + " first.");
    // With the preference copy there is no job to wait for: the toast is there when the call
    // returns.
    w.app->launching().launch(w.profile, odd.string());
    EXPECT_EQ(w.app->toast().text(),
              "Launch command copied. Paste it in a terminal. The folder's name can't be pasted "
              "safely, so the command has no cd: go to " +
                  odd.string() + " first.");

    ASSERT_TRUE(waitFor(w.app->launching().logIn(w.profile)));
    // The helper records how the sign-in ended under the command's attempt.
    const std::string login = Shell::homePrefix(w.home()) + "zumbrel profile login claude-work --terminal --attempt ";
    // The attempt differs from one sign-in to the next, so the text before it is compared exactly
    // and the attempt itself by its form.
    ASSERT_EQ(w.pasted.back().substr(0, login.size()), login);
    EXPECT_TRUE(LoginAttempts::isValid(w.pasted.back().substr(login.size()))) << w.pasted.back();
    EXPECT_EQ(w.app->toast().text(), "Login command copied. Paste it in a terminal.");

    w.app->launching().copy("claude-work", "Copied claude-work.");
    EXPECT_EQ(w.pasted.back(), "claude-work");
    EXPECT_EQ(w.app->toast().text(), "Copied claude-work.");
    EXPECT_TRUE(w.launches->asked().empty());
}

TEST(AppModelLaunching, ALoginOpensWithoutARefusalCheckAndAFreshAttemptEachTime) {
    // The rule is on disk before the model is built, so Claude is off in the folder from the
    // start, and both logins must open even so.
    World w(TerminalPreference::terminal, "home", [](World& w) { w.addProject(Provider::claude, Rule::off()); });
    ASSERT_TRUE(waitFor(w.app->launching().logIn(w.profile)));
    ASSERT_TRUE(waitFor(w.app->launching().logIn(w.profile)));
    const auto asked = w.launches->asked();
    ASSERT_EQ(asked.size(), 2u);
    std::vector<std::string> attempts;
    for (const auto& [kind, command] : asked) {
        // The attempt is the command's last word, so it starts right after the last space.
        attempts.push_back(command.run.substr(command.run.rfind(' ') + 1));
        EXPECT_TRUE(LoginAttempts::isValid(attempts.back())) << command.run;
        // The expected command is built with the attempt just read, so all the rest of it must
        // match exactly.
        EXPECT_EQ(command, LaunchCommand::loginTerminal(bundled, work, attempts.back(), w.home()));
    }
    EXPECT_NE(attempts[0], attempts[1]);
    EXPECT_EQ(w.app->toast().text(), "Opened in " + systemTerminal + ".");
}

TEST(AppModelLaunching, AProjectsToolLineLeavesTheAccountToTheHelper) {
    World w(TerminalPreference::copy);
    Project project;
    project.path = w.folder;
    ConfigStore(w.paths).update([&](ZumbrelConfig& config) { config.projects.push_back(project); });
    // The rows come from the configuration the model holds, so it has to be told of a project
    // added on disk.
    w.app->reloadConfig();
    const auto rows = w.app->projectRows();
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_EQ(rows[0].tools.size(), 1u);
    // Copies of the row and its tool line, kept alive by the reference. They stay as they were
    // shown while the configuration changes below.
    const auto& [row, line] = std::pair(rows[0], rows[0].tools[0]);

    ASSERT_TRUE(waitFor(w.app->launching().launch(row, line)));
    // Written out here because copied() would add --profile.
    EXPECT_EQ(w.pasted, std::vector<std::string>{"cd " + Shell::quote(w.folder) + " && " +
                                                 Shell::homePrefix(w.home()) + "zumbrel claude"});
    EXPECT_EQ(w.app->toast().text(), "Launch command for app copied. Paste it in a terminal.");

    ConfigStore(w.paths).update([](ZumbrelConfig& config) { config.settings.terminal = TerminalPreference::terminal; });
    w.app->reloadConfig();
    ASSERT_TRUE(waitFor(w.app->launching().launch(row, line)));
    const auto asked = w.launches->asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].second, w.opened(std::nullopt, w.folder));
    EXPECT_EQ(w.app->toast().text(), "Opened in " + systemTerminal + ".");

    // Claude turned off there since the line was shown: the project's rule wins.
    ConfigStore(w.paths).update(
        [](ZumbrelConfig& config) { config.projects[0].rules.insert_or_assign(Provider::claude, Rule::off()); });
    // No reload comes before this, so the row and line are out of date, and the refusal has to
    // come from the file as it is now.
    ASSERT_TRUE(waitFor(w.app->launching().launch(row, line)));
    EXPECT_EQ(w.app->toast().text(), w.claudeOffLine(std::nullopt) + " Nothing was opened or copied.");
    EXPECT_EQ(w.launches->asked().size(), 1u);
    EXPECT_EQ(w.pasted.size(), 1u);
}

// ---- The home a command names ------------------------------------------------------------------

TEST(AppModelLaunching, CommandsNameTheHomeOnlyWhenItIsNotTheDefaultOne) {
    TempDir dir;
    const RealUser user{dir / "user", "/bin/sh", "tester"};
    fs::create_directories(user.home / ".zumbrel");
    fs::create_directories(dir / "elsewhere");
    // A second name for the default home, which must still be recognized as the default.
    fs::create_directory_symlink(user.home / ".zumbrel", dir / "link");
    const std::string canonicalElsewhere = fs::canonical(dir / "elsewhere").string();
    struct Case {
        fs::path root;
        std::optional<std::string> home{};
    };
    // The first three are the default home: plain, with a trailing slash and through a symlink.
    // The last has to come out as the temporary folder itself, with its dots resolved.
    const std::vector<Case> cases = {
        {user.home / ".zumbrel", std::nullopt},
        {(user.home / ".zumbrel").string() + "/", std::nullopt},
        {dir / "link", std::nullopt},
        {dir / "elsewhere", canonicalElsewhere},
        {dir / "elsewhere" / "..", fs::canonical(dir.path()).string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.root.string());
        const ZumbrelPaths paths(c.root, user);
        const AppModel app(paths, quietContext(user, paths), systemNow, user.home.string(), noTools());
        EXPECT_EQ(app.launching().commandHome(), c.home);
        // These models are built without a World, so its clearing up is done here, before the next
        // case sets up another home.
        Problems::waitUntilDrained();
        Problems::setLog(std::nullopt);
    }
}

// ---- The toast -----------------------------------------------------------------------------------

TEST(AppModelLaunching, AToastStaysTwoAndAHalfSecondsAfterTheLastOne) {
    World w;
    int changes = 0;
    QObject::connect(&w.app->toast(), &Toast::textChanged, [&] { ++changes; });
    w.app->launching().copy("a", "First.");
    w.toastTime->advance(1s);
    // Starts the time again: the first toast would have gone at 2.5 s, this one goes at 1 s + 2.5
    // s = 3.5 s. The steps below stop at 3 s, 3.499 s and 3.5 s.
    w.app->launching().copy("b", "Second.");
    w.toastTime->advance(2s);  // 3 s after the first
    EXPECT_EQ(w.app->toast().text(), "Second.");
    w.toastTime->advance(499ms);
    EXPECT_EQ(w.app->toast().text(), "Second.");
    w.toastTime->advance(1ms);
    EXPECT_EQ(w.app->toast().text(), std::nullopt);
    // The first text, the second and the clearing.
    EXPECT_EQ(changes, 3);

    // The failure detail goes with it.
    fs::remove_all(w.folder);
    // A deleted folder is the simplest way to a toast with a failure detail, as no launcher has to
    // fail for it.
    EXPECT_FALSE(result(w.app->launching().launch(w.profile, w.folder)));
    EXPECT_EQ(w.app->toast().failure(), "The launch folder no longer exists.");
    w.toastTime->advance(2500ms);
    EXPECT_EQ(w.app->toast().text(), std::nullopt);
    EXPECT_EQ(w.app->toast().failure(), std::nullopt);
}

// ---- The live launchers -------------------------------------------------------------------------

TEST(AppModelLaunching, TheLiveLauncherFactoryMakesEachKindAndLooksForHerdrInTheUsersHome) {
    World w;
    // A second model on the same home, with the launcher factory left at its default. World's own
    // model has the fake one.
    const AppModel live(w.paths, quietContext(w.user, w.paths), systemNow, w.user.home.string(), noTools());
    for (const LauncherKind kind : launcher_kind::allCases) {
        SCOPED_TRACE(std::string(launcher_kind::rawValue(kind)));
        const auto launcher = live.launching().makeLauncher(kind);
        ASSERT_NE(launcher, nullptr);
        EXPECT_EQ(launcher->kind(), kind);
#ifndef __APPLE__
        // Terminal and iTerm are macOS programs: here both open the system's terminal.
        if (kind == LauncherKind::terminal || kind == LauncherKind::iterm) {
            EXPECT_NE(dynamic_cast<const SystemTerminalLauncher*>(launcher.get()), nullptr);
        }
#endif
    }
    // No other herdr on this machine: the user's own decides.
    bool elsewhere = false;
    for (const auto& candidate : HerdrLauncher::defaultCandidates(w.user.home))
        elsewhere = elsewhere || CLILocator::isExecutableFile(candidate);
    // With a herdr elsewhere the first answer below could already be true, and the test would say
    // nothing about the user's home.
    if (elsewhere) GTEST_SKIP() << "herdr is installed on this machine";
    EXPECT_FALSE(live.launching().herdrInstalled());
    testing::makeExecutable(w.user.home / ".local/bin/herdr");
    // The same model gives the new answer, so it looks again instead of keeping what it found
    // before.
    EXPECT_TRUE(live.launching().herdrInstalled());
}

// Launch without a project, through the live launchers: the terminal program (a fake Ghostty, a
// fake herdr, each where the user installs it) starts in the user's home folder, not in the app's
// own working folder, with the app's locale as it is (given as environment only, so even a value
// that would be a command in a shell's hands does nothing) and, for a window, the display; nothing
// else of the app's environment goes with it.
TEST(AppModelLaunching, ALaunchWithoutAProjectOpensInTheHomeFolderInTheUsersLocale) {
    // The quote would end a quoted word in a shell and the rest would run, making a file called
    // owned. The last check of the loop looks for that file.
    const std::string locale = "C.UTF-8'; touch owned; '";
    struct Case {
        TerminalPreference preference;
        const char* program;
        // What the program must see as its display: the window program gets the app's own, herdr
        // gets no such variable.
        std::string display;
        // Ghostty is started once. herdr is run three times, two of them the status and tab calls
        // that the script answers.
        int calls;
    };
    const Case cases[] = {
        {TerminalPreference::ghostty, "ghostty", ":5", 1},
        {TerminalPreference::herdr, "herdr", "none", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        World w(c.preference);
        // In the script ${DISPLAY-none} gives none only for a variable that isn't set. One passed
        // on empty would show as empty and fail the comparison.
        const fs::path seen = w.dir / "seen";
        // One line a call: the working folder, the variables, the arguments.
        testing::makeExecutable(
            w.user.home / ".local/bin" / c.program,
            "#!/bin/sh\n"
            "line=\"$(pwd)|$LANG|$LC_ALL|${DISPLAY-none}|${ANTHROPIC_API_KEY-none}|\"\n"
            "for a; do line=\"$line[$a]\"; done\n"
            "printf '%s\\n' \"$line\" >> " + Shell::quote(seen.string()) + "\n"
            "case \"$1 $2\" in\n"
            "  'status server') echo 'status: running' ;;\n"
            "  'tab create') echo '{\"result\":{\"root_pane\":{\"pane_id\":\"p-1\"}}}' ;;\n"
            "esac\n");
        AdapterContext context = quietContext(w.user, w.paths);
        // LANG and LC_ALL have different values, so a mix-up would show. The key is here so that
        // its absence from the lines means something.
        context.baseEnvironment = {{"PATH", "/usr/bin:/bin"}, {"LANG", "C.UTF-8"}, {"LC_ALL", locale},
                                   {"DISPLAY", ":5"}, {"ANTHROPIC_API_KEY", "secret"}};
        AppModel::Ports ports = noTools();
        ports.bundledCLI = bundled;
        AppModel live(w.paths, std::move(context), systemNow, w.user.home.string(), std::move(ports));
        // Started from the home folder, the test couldn't tell the home from the app's own working
        // folder.
        ASSERT_NE(fs::canonical(fs::current_path()), fs::canonical(w.user.home));

        EXPECT_TRUE(result(live.launching().launch(w.profile, std::nullopt)));
        EXPECT_EQ(live.toast().failure(), std::nullopt) << live.toast().text().value_or("");
        // Ghostty is started and left to itself: its line comes when it comes.
        const auto calls = [&] {
            const std::string text = fs::exists(seen) ? testing::readFile(seen) : std::string();
            // Counts line breaks, so a line counts once it has been written to its end.
            return std::count(text.begin(), text.end(), '\n');
        };
        ASSERT_TRUE(testing::spinUntil([&] { return calls() == c.calls; }, 20s)) << calls();
        std::istringstream lines(testing::readFile(seen));
        for (std::string line; std::getline(lines, line);) {
            // The closing bracket of this prefix shows that the program was given at least one
            // argument.
            EXPECT_TRUE(line.starts_with(fs::canonical(w.user.home).string() + "|C.UTF-8|" + locale + "|" +
                                         c.display + "|none|["))
                << line;
        }
        // The programs run in the home folder, so that is where the file would appear.
        EXPECT_FALSE(fs::exists(w.user.home / "owned"));
    }
}

}  // namespace
}  // namespace zumbrel
