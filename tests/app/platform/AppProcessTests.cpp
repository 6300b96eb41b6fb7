#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QPromise>
#include <QtCore/QTimer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "app/kit/QuitDeferral.hpp"
#include "app/platform/AppInstance.hpp"
#include "app/support/EventLoop.hpp"
#include "core/process/LiveProcessRunner.hpp"
#include "core/process/ProcessSession.hpp"
#include "core/profiles/OperationLock.hpp"
#include "core/store/ZumbrelPaths.hpp"
#include "support/TempDir.hpp"
#include "support/Waiting.hpp"

namespace zumbrel {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::TempDir;

// Ample for a loaded machine or a sanitizer build; a start that hands over waits up to ten
// seconds for an app still starting.
constexpr auto limit = 60s;

// Whether the process runs: it exists and has not ended (a child not reaped yet is a zombie).
bool running(std::int32_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const auto close = line.rfind(") ");
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z' && line[close + 2] != 'X';
}

// Whether the process has a handler of its own for `signal`.
bool catches(std::int32_t pid, int signal) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigCgt:", 0) != 0) continue;
        const auto mask = std::stoull(line.substr(7), nullptr, 16);
        return (mask >> (signal - 1) & 1) != 0;
    }
    return false;
}

// Whether the process holds the exclusive whole-file lock on `file`, as the kernel lists it.
bool holdsLock(std::int32_t pid, const fs::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return false;
    const std::string inode = ":" + std::to_string(st.st_ino);
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        std::istringstream fields(line);
        std::string number, kind, advisory, mode, holder, where;
        fields >> number >> kind >> advisory >> mode >> holder >> where;
        if (kind == "FLOCK" && mode == "WRITE" && holder == std::to_string(pid) && where.ends_with(inode)) return true;
    }
    return false;
}

// The child's exit code once it has ended, within `within`; a child still running then is
// killed, so that the code tells (137).
std::int32_t exitWithin(ProcessSession& app, std::chrono::seconds within = limit) {
    std::jthread watchdog([pid = app.pid(), within](std::stop_token done) {
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        if (!wake.wait_for(lock, done, within, [&done] { return done.stop_requested(); })) ::kill(pid, SIGKILL);
    });
    return app.waitForExit();
}

// The test build of the app as a user's desktop starts it, offscreen: a stand-in real home, its
// own configuration and data folders, no tools on PATH.
class AppProcessTest : public ::testing::Test {
protected:
    TempDir dir;
    fs::path user = dir / "user";
    fs::path home = dir / "home";

    void SetUp() override {
        fs::create_directories(user);
        fs::create_directories(dir / "runtime");
        fs::permissions(dir / "runtime", fs::perms::owner_all);
    }

    ProcessSpec spec(const std::optional<fs::path>& zumbrelHome, std::vector<std::string> arguments = {},
                     std::optional<fs::path> folder = std::nullopt) const {
        ProcessSpec spec;
        spec.executable = ZUMBREL_TEST_APP;
        spec.arguments = std::move(arguments);
        spec.environment = {{"PATH", "/usr/bin:/bin"},
                            {"HOME", user.string()},
                            {"ZUMBREL_TEST_REAL_HOME", user.string()},
                            {"XDG_CONFIG_HOME", (dir / "config").string()},
                            {"XDG_DATA_HOME", (dir / "data").string()},
                            {"XDG_RUNTIME_DIR", (dir / "runtime").string()},
                            {"QT_QPA_PLATFORM", "offscreen"}};
        if (zumbrelHome) spec.environment["ZUMBREL_HOME"] = zumbrelHome->string();
        spec.currentDirectory = std::move(folder);
        spec.timeout = 5min;
        return spec;
    }

    // The app started on `zumbrelHome` (none: the stand-in user's ~/.zumbrel), running on.
    std::unique_ptr<ProcessSession> start(const std::optional<fs::path>& zumbrelHome) {
        return LiveProcessRunner().session(spec(zumbrelHome));
    }

    // The same, once it holds its home's lock: a start after it is a later one, not one of two at
    // the same moment.
    std::unique_ptr<ProcessSession> started(const fs::path& zumbrelHome) {
        return claimed(start(zumbrelHome), zumbrelHome);
    }

    std::unique_ptr<ProcessSession> claimed(std::unique_ptr<ProcessSession> app, const fs::path& zumbrelHome) {
        EXPECT_TRUE(testing::waitFor([&] { return holdsLock(app->pid(), lockOf(zumbrelHome)); }, limit))
            << app->stderrTail();
        return app;
    }

    // A start that is expected to end by itself: its result.
    ProcessResult startToTheEnd(const std::optional<fs::path>& zumbrelHome, std::vector<std::string> arguments = {},
                                std::optional<fs::path> folder = std::nullopt) {
        auto run = spec(zumbrelHome, std::move(arguments), std::move(folder));
        run.timeout = limit;
        return LiveProcessRunner().run(run);
    }

    // A later start on `zumbrelHome` has been answered by its app: that app is up and serving.
    void handsOver(const fs::path& zumbrelHome, std::optional<fs::path> folder = std::nullopt) {
        const auto later = startToTheEnd(zumbrelHome, {}, std::move(folder));
        EXPECT_EQ(later.exitCode, 0) << later.stderrText();
        EXPECT_FALSE(later.timedOut);
        EXPECT_EQ(later.stdoutText(), "");
        EXPECT_EQ(later.stderrText(), "");
    }

    fs::path lockOf(const fs::path& zumbrelHome) const { return OperationLock::file("app", pathsOf(zumbrelHome)); }
    fs::path socketOf(const fs::path& zumbrelHome) const { return lockOf(zumbrelHome).replace_extension(".socket"); }
    ZumbrelPaths pathsOf(const fs::path& zumbrelHome) const {
        return ZumbrelPaths(zumbrelHome, RealUser{user, "/bin/sh", "someone"});
    }

    // The address of `zumbrelHome`'s app socket.
    sockaddr_un socketAddressOf(const fs::path& zumbrelHome) const {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = socketOf(zumbrelHome).string();
        EXPECT_LT(path.size(), sizeof address.sun_path);
        std::memcpy(address.sun_path, path.c_str(), std::min(path.size() + 1, sizeof address.sun_path - 1));
        return address;
    }

    // A socket listening where `zumbrelHome`'s app listens, in place of whatever was there.
    UniqueFd listenAt(const fs::path& zumbrelHome) const {
        UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        const sockaddr_un address = socketAddressOf(zumbrelHome);
        ::unlink(address.sun_path);
        EXPECT_EQ(::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(listener.get(), 4), 0);
        return listener;
    }

    // A start's end of `zumbrelHome`'s socket, connected: it waits in the socket's queue until the
    // app takes it.
    UniqueFd connectedTo(const fs::path& zumbrelHome) const {
        UniqueFd start(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        const sockaddr_un address = socketAddressOf(zumbrelHome);
        EXPECT_EQ(::connect(start.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0)
            << std::strerror(errno);
        return start;
    }

    // A start that ends by itself, run while this process's event loop turns (this process plays
    // the home's app): its exit code.
    static std::int32_t spunToTheEnd(ProcessSession& start) {
        EXPECT_TRUE(testing::spinUntil([&] { return !running(start.pid()); }, limit)) << start.stderrTail();
        return exitWithin(start);
    }
};

TEST_F(AppProcessTest, ALaterStartOnTheSameHomeHandsOverHoweverTheHomeIsSpelt) {
    // The home doesn't exist when the app starts; the app makes it.
    ASSERT_FALSE(fs::exists(home));
    const auto app = started(home);
    handsOver(home);
    ASSERT_TRUE(fs::is_directory(home));

    fs::create_directory_symlink(dir.path(), dir / "link");
    struct Spelling {
        const char* name;
        fs::path path;
        std::optional<fs::path> folder;
    };
    const std::vector<Spelling> spellings = {
        {"with a trailing slash", home.string() + "/", {}},
        {"through a link", dir / "link" / "home", {}},
        {"relative to the start's folder", "./user/../home", dir.path()},
    };
    for (const auto& spelling : spellings) {
        SCOPED_TRACE(spelling.name);
        handsOver(spelling.path, spelling.folder);
        EXPECT_TRUE(running(app->pid()));
    }

    ::kill(app->pid(), SIGTERM);
    EXPECT_EQ(exitWithin(*app), 0) << app->stderrTail();
}

// The running app played by the test, so that whatever appears in the home can only be the
// start's doing: the home's lock held, its socket answering one start as the app does.
TEST_F(AppProcessTest, AStartThatHandsOverCreatesNothingInTheHome) {
    const auto lock = OperationLock::acquire(lockOf(home), true, Duration::zero());
    ASSERT_TRUE(lock.has_value());
    const UniqueFd listener = listenAt(home);
    std::jthread app([listener = listener.get()] {
        const int start = ::accept(listener, nullptr, nullptr);
        [[maybe_unused]] const ssize_t sent = ::write(start, "opened\n", 7);
        ::close(start);
    });

    handsOver(home);
    app.join();
    ::unlink(socketOf(home).c_str());
    EXPECT_FALSE(fs::exists(home));
}

// This process plays the home's app with the app's own parts: its instance serving the home, and
// a quit held back by a deferral until the test ends the deferral's work (as a sheet's sign-in
// that is being cancelled, or an uninstall under way, holds the app's quit back).
TEST_F(AppProcessTest, AStartWhileTheAppQuitsWaitsForItToEndThenIsTheApp) {
    std::optional<AppInstance> app(AppInstance::claim(pathsOf(home), -1));
    ASSERT_EQ(app->outcome(), AppInstance::Outcome::first);
    ASSERT_EQ(app->problem(), "");
    int panels = 0;
    app->serve([&panels] { ++panels; }, &QuitDeferral::holding);

    const auto before = start(home);
    EXPECT_EQ(spunToTheEnd(*before), 0) << before->stderrTail();
    EXPECT_EQ(panels, 1) << "a start before the quit opens the panel";

    QPromise<void> work;
    work.start();
    QuitDeferral deferral([&work] { return work.future(); }, nullptr);
    QEvent quit(QEvent::Quit);
    QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
    ASSERT_FALSE(quit.isAccepted()) << "the quit is held back";

    auto later = start(home);
    const std::string waiting = "Zumbrel: Zumbrel is quitting on " + home.string() +
                                "; starting once it has ended (waiting up to 2 minutes).\n";
    const auto says = [&] { return later->stderrTail().find(waiting) != std::string::npos; };
    testing::spinUntil([&] { return says() || !running(later->pid()); }, limit);
    ASSERT_TRUE(says()) << later->stderrTail();
    // It goes on waiting, longer than for an app that doesn't answer, and touches nothing.
    testing::spinFor(AppInstance::patience + 1s);
    ASSERT_TRUE(running(later->pid())) << later->stderrTail();
    EXPECT_EQ(panels, 1) << "an app on its way out opened its panel";
    EXPECT_FALSE(fs::exists(home));

    // The work ends, the quit goes through, and the app ends as the app's entry ends it.
    work.finish();
    ASSERT_TRUE(testing::spinUntil([] { return !QuitDeferral::holding(); }));
    app->stopServing();
    app.reset();

    const auto next = claimed(std::move(later), home);
    handsOver(home);
    EXPECT_TRUE(fs::is_directory(home));
    ::kill(next->pid(), SIGTERM);
    EXPECT_EQ(exitWithin(*next), 0) << next->stderrTail();
}

// The quit's last moment: the work a deferral waits for ends, the quit goes through, and the event
// loop's last turn still hears the starts that came meanwhile. The app is on its way out: it opens
// no panel for them, and they hear that it is quitting, so that they wait and take the home over
// rather than go with it. Played here by the app's own parts in this process's event loop, which
// the quit ends as it ends the app's.
TEST_F(AppProcessTest, AStartHeardAsTheQuitGoesThroughHearsThatTheAppIsQuitting) {
    std::optional<AppInstance> app(AppInstance::claim(pathsOf(home), -1));
    ASSERT_EQ(app->outcome(), AppInstance::Outcome::first);
    int panels = 0;
    app->serve([&panels] { ++panels; }, &QuitDeferral::holding);

    QPromise<void> work;
    work.start();
    QuitDeferral deferral([&work] { return work.future(); }, nullptr);
    QEvent quit(QEvent::Quit);
    QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
    ASSERT_FALSE(quit.isAccepted()) << "the quit is held back";

    // A start waits in the socket's queue as the work ends; the loop that then turns is the
    // app's last.
    const UniqueFd waiting = connectedTo(home);
    work.finish();
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    guard.start(limit);
    ASSERT_EQ(QCoreApplication::exec(), 0) << "the quit did not go through";
    app->stopServing();

    // Heard or not in that turn (that depends on the event dispatcher), the start is never told
    // that the app opened its panel.
    char buffer[16] = {};
    const ssize_t count = ::recv(waiting.get(), buffer, sizeof buffer - 1, MSG_DONTWAIT);
    const std::string answer(buffer, static_cast<std::size_t>(std::max<ssize_t>(count, 0)));
    EXPECT_TRUE(answer == "quitting\n" || answer.empty()) << answer;
    EXPECT_EQ(panels, 0) << "an app on its way out opened its panel";
}

// How long a start waits for an app that says it is quitting: from that answer on, its own
// patience, whatever the patience for an answer. The app is played here by a thread that holds
// the home's lock and answers each start "quitting" until it ends (or the test does).
TEST_F(AppProcessTest, AStartWaitsForAQuittingAppToEndForSoLong) {
    using Outcome = AppInstance::Outcome;
    const AppInstance::Patience patience{300ms, 1500ms};
    struct Case {
        const char* name;
        bool answers;
        // When the app ends; none: not before the start gives up.
        std::optional<std::chrono::milliseconds> endsAfter;
        Outcome outcome;
        // How long the start waits at least.
        std::chrono::milliseconds least;
    };
    const std::vector<Case> cases = {
        {"quitting, ending after the patience for an answer", true, 900ms, Outcome::first, 900ms},
        {"quitting and not ending", true, std::nullopt, Outcome::stillQuitting, 1500ms},
        {"not answering", false, std::nullopt, Outcome::noAnswer, 300ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<OperationLock> lock = OperationLock::acquire(lockOf(home), true, Duration::zero());
        ASSERT_TRUE(lock.has_value());
        UniqueFd listener = c.answers ? listenAt(home) : UniqueFd();
        const auto began = std::chrono::steady_clock::now();
        // An app that doesn't end is ended after a while all the same, so that a start that would
        // wait on for ever fails the test rather than hanging it.
        std::jthread app([&, ends = c.endsAfter.value_or(15s)](std::stop_token stop) {
            while (!stop.stop_requested() && std::chrono::steady_clock::now() - began < ends) {
                pollfd waiting{listener.get(), POLLIN, 0};
                if (!listener || ::poll(&waiting, 1, 20) <= 0) {
                    std::this_thread::sleep_for(5ms);
                    continue;
                }
                const UniqueFd start(::accept(listener.get(), nullptr, nullptr));
                [[maybe_unused]] const ssize_t sent = ::write(start.get(), "quitting\n", 9);
            }
            // The app ends: the socket goes first, then the lock.
            ::unlink(socketOf(home).c_str());
            listener.reset();
            lock.reset();
        });

        int told = 0;
        const AppInstance claim = AppInstance::claim(
            pathsOf(home), -1, [&told] { ++told; }, patience);
        const auto waited = std::chrono::steady_clock::now() - began;
        app.request_stop();
        app.join();
        EXPECT_EQ(claim.outcome(), c.outcome);
        EXPECT_EQ(told, c.answers ? 1 : 0) << "a start waiting for a quitting app says so once";
        EXPECT_GE(waited, c.least);
        EXPECT_LT(waited, 10s) << "the start waited on instead of giving up";
        EXPECT_FALSE(fs::exists(home));
    }
}

TEST_F(AppProcessTest, AnotherHomeHasAnAppOfItsOwn) {
    const fs::path other = dir / "other";
    const auto first = started(home);
    handsOver(home);
    const auto second = started(other);
    handsOver(other);
    EXPECT_TRUE(running(first->pid()));
    EXPECT_TRUE(running(second->pid()));

    ::kill(first->pid(), SIGTERM);
    ::kill(second->pid(), SIGTERM);
    EXPECT_EQ(exitWithin(*first), 0) << first->stderrTail();
    EXPECT_EQ(exitWithin(*second), 0) << second->stderrTail();
}

TEST_F(AppProcessTest, WhatAKilledAppLeftDoesNotStopTheNextStart) {
    const auto killed = started(home);
    handsOver(home);
    ::kill(killed->pid(), SIGKILL);
    EXPECT_EQ(exitWithin(*killed), 128 + SIGKILL);
    ASSERT_TRUE(fs::exists(fs::symlink_status(socketOf(home)))) << "the killed app left no socket behind";

    const auto next = started(home);
    handsOver(home);
    EXPECT_TRUE(running(next->pid()));
    ::kill(next->pid(), SIGTERM);
    EXPECT_EQ(exitWithin(*next), 0) << next->stderrTail();
    // An app that ends as it should takes its socket away.
    EXPECT_FALSE(fs::exists(fs::symlink_status(socketOf(home))));
}

TEST_F(AppProcessTest, OfStartsAtOneMomentExactlyOneStays) {
    std::vector<std::unique_ptr<ProcessSession>> starts;
    for (int i = 0; i < 4; ++i) starts.push_back(start(home));
    const auto runningCount = [&starts] {
        int count = 0;
        for (const auto& app : starts) count += running(app->pid()) ? 1 : 0;
        return count;
    };
    EXPECT_TRUE(testing::waitFor([&] { return runningCount() == 1; }, limit)) << runningCount() << " apps run";
    // It stays, and it is the home's app.
    handsOver(home);
    EXPECT_EQ(runningCount(), 1);

    for (const auto& app : starts) {
        if (running(app->pid())) ::kill(app->pid(), SIGTERM);
        EXPECT_EQ(exitWithin(*app), 0) << app->stderrTail();
    }
}

TEST_F(AppProcessTest, TheUninstallersCallWhileTheAppRunsIsNoStart) {
    const fs::path entry = user / ".config" / "autostart" / "com.quillspur.zumbrel.desktop";
    testing::writeFile(entry, "[Desktop Entry]\nType=Application\nName=Zumbrel\nExec=\"/opt/Zumbrel\"\n");
    // The uninstaller's environment: the default home, the default configuration folder.
    auto uninstallerSpec = [this] {
        auto run = spec(std::nullopt, {"--unregister-login-item"});
        run.environment.erase("XDG_CONFIG_HOME");
        run.timeout = limit;
        return run;
    };
    const auto app = claimed(start(std::nullopt), user / ".zumbrel");
    handsOver(user / ".zumbrel");

    const auto result = LiveProcessRunner().run(uninstallerSpec());
    EXPECT_EQ(result.exitCode, 0) << result.stderrText();
    EXPECT_EQ(result.stderrText(), "");
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_TRUE(running(app->pid()));

    ::kill(app->pid(), SIGTERM);
    EXPECT_EQ(exitWithin(*app), 0) << app->stderrTail();
}

TEST_F(AppProcessTest, AStartWhoseAppDoesNotAnswerSaysSoUnlessASignalEndsItsWait) {
    // Something holds the home's app lock and never answers: a hung app, as far as a start sees.
    const auto paths = ZumbrelPaths(home, RealUser{user, "/bin/sh", "someone"});
    const auto hung = OperationLock::acquire(OperationLock::file("app", paths), true, Duration::zero());
    ASSERT_TRUE(hung.has_value());

    const auto waited = startToTheEnd(home);
    EXPECT_EQ(waited.exitCode, 1);
    EXPECT_EQ(waited.stderrText(), "Zumbrel: Zumbrel is already running on " + home.string() +
                                       " but didn't answer. Quit it (or end it), then start Zumbrel again.\n");

    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        const auto waiting = start(home);
        ASSERT_TRUE(testing::waitFor([&] { return catches(waiting->pid(), signal); }, limit));
        std::this_thread::sleep_for(300ms);
        const auto sent = std::chrono::steady_clock::now();
        ::kill(waiting->pid(), signal);
        EXPECT_EQ(exitWithin(*waiting), 0) << waiting->stderrTail();
        EXPECT_LT(std::chrono::steady_clock::now() - sent, 5s);
    }
    // None of them made the home.
    EXPECT_FALSE(fs::exists(home));
}

TEST_F(AppProcessTest, TermIntAndHupEndTheAppWithStatusZero) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        const auto app = started(home);
        // Up and in its event loop: it answers a later start.
        handsOver(home);
        ::kill(app->pid(), signal);
        EXPECT_EQ(exitWithin(*app), 0) << app->stderrTail();
        EXPECT_FALSE(fs::exists(fs::symlink_status(socketOf(home))));
    }
}

TEST_F(AppProcessTest, ASignalDuringStartUpEndsTheAppWithStatusZero) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        const auto app = start(home);
        // The moment the app catches the signal it is still starting: sent at once.
        ASSERT_TRUE(testing::waitFor([&] { return catches(app->pid(), signal); }, limit));
        ::kill(app->pid(), signal);
        EXPECT_EQ(exitWithin(*app), 0) << app->stderrTail();
        // The home is free again at once.
        const auto next = started(home);
        handsOver(home);
        ::kill(next->pid(), SIGTERM);
        EXPECT_EQ(exitWithin(*next), 0) << next->stderrTail();
    }
}

TEST_F(AppProcessTest, AHangupIgnoredAtStartStaysIgnored) {
    // nohup: the app is to outlive its terminal.
    auto run = spec(home);
    run.arguments.insert(run.arguments.begin(), run.executable.string());
    run.executable = "/usr/bin/nohup";
    const auto app = claimed(LiveProcessRunner().session(run), home);
    handsOver(home);
    ::kill(app->pid(), SIGHUP);
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(running(app->pid()));
    ::kill(app->pid(), SIGTERM);
    EXPECT_EQ(exitWithin(*app), 0) << app->stderrTail();
}

}  // namespace
}  // namespace zumbrel
