/*
 * Opens a real xterm on a private Xvfb display and checks what the launched command saw. Xvfb
 * starts first and reports its display number, which goes into the environment given to the
 * launcher. The command then writes files into the session's folder, and the test polls for them,
 * since the terminal runs detached and gives no result back. Teardown holds both the display
 * session and the terminal's process id, so an early return from a failed assertion still ends
 * them. If Xvfb or xterm can't be used, the test is skipped.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "core/process/ProcessTestSupport.hpp"
#include "core/launch/SystemTerminalLauncher.hpp"
#include "core/process/CLILocator.hpp"
#include "core/process/LiveProcessInspector.hpp"
#include "core/process/LiveProcessRunner.hpp"
#include "core/support/Shell.hpp"
#include "support/TempDir.hpp"

namespace zumbrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::readFile;
using testing::TempDir;

bool waitForFile(const fs::path& path, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        // The shell creates a redirect's target before anything is written to it, so existence
        // alone could let the caller read an empty file.
        if (fs::exists(path) && fs::file_size(path) > 0) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

// The next line of the session's output, or none when it ends or `limit` passes first.
std::optional<std::string> firstLine(ProcessSession& session, std::chrono::seconds limit) {
    std::stop_source giveUp;
    std::jthread timer([&giveUp, limit](std::stop_token done) {
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        // The predicate is always false, so wait_for returns false both at the limit and when the
        // jthread's destructor asks it to stop. In the second case next() has already returned, so
        // the late request changes nothing. The timer is declared after giveUp and is therefore
        // joined before giveUp is destroyed.
        if (!wake.wait_for(lock, done, limit, [] { return false; })) giveUp.request_stop();
    });
    return session.lines()->next(giveUp.get_token());
}

// Ends the terminal's session and the display server however the test ends.
struct Teardown {
    std::unique_ptr<ProcessSession> display;
    // Stays -1 until a terminal has been started.
    std::int32_t terminal = -1;

    ~Teardown() {
        // A negative argument to kill names a process group. Without this guard, -1 would turn
        // into a signal to process 1, and 0 would signal the test's own group.
        if (terminal > 0) {
            ::kill(-terminal, SIGTERM);
            if (!testing::becomesGone(terminal)) ::kill(-terminal, SIGKILL);
        }
        // Without its display every client still left (the shell's terminal included) ends too.
        if (display) display->shutdown(5s);
    }
};

TEST(SystemTerminalWindow, OpensARealWindowThatRunsTheCommandAndStaysOpen) {
    if (!CLILocator::isExecutableFile("/usr/bin/Xvfb"))
        GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps installs xvfb), so no display server can be "
                        "started for a real terminal window.";
    std::error_code error;
    // Follows the links to the real program, so its file name tells which emulator it is. With the
    // error argument a missing path doesn't throw, and the test skips instead.
    const fs::path terminal = fs::canonical(SystemTerminalLauncher::systemTerminal, error);
    const std::string name = terminal.filename().string();
    if (error || (name != "xterm" && name != "lxterm" && name != "uxterm"))
        GTEST_SKIP() << "x-terminal-emulator does not resolve to xterm ("
                     << (error ? error.message() : terminal.string())
                     << "); install xterm (scripts/install-deps) so the system terminal is xterm.";

    TempDir tmp;
    // Declared after tmp, so the processes are ended before tmp is destroyed.
    Teardown teardown;
    LiveProcessRunner runner;
    // -displayfd picks a free display number and writes it to standard output once the server is
    // ready for clients.
    try {
        teardown.display = runner.session(ProcessSpec{"/usr/bin/Xvfb",
                                                      {"-displayfd", "1", "-nolisten", "tcp"},
                                                      {{"PATH", "/usr/bin:/bin"}, {"HOME", tmp.path().string()}},
                                                      std::nullopt,
                                                      10min,
                                                      std::nullopt});
    } catch (const ProcessError& e) {
        GTEST_SKIP() << "No display server could be started: " << e.what();
    }
    const auto number = firstLine(*teardown.display, 20s);
    if (!number || number->empty()) {
        const std::string why = teardown.display->stderrTail();
        GTEST_SKIP() << "No display server could be started: Xvfb gave no display number. " << why;
    }

    // The apostrophe, double quotes and space make the marker turn up only if the quoting of the
    // folder holds all the way through the shell.
    const fs::path folder = tmp / "it's a \"folder\"";
    fs::create_directories(folder);
    const RealUser user{tmp / "home", "/bin/sh", "tester"};
    fs::create_directories(user.home);
    // Only the display and locale variables of the environment handed in reach the window; nothing
    // of ours.
    const std::map<std::string, std::string> app{
        {"DISPLAY", ":" + *number}, {"LC_ALL", "C.UTF-8"}, {"ZUMBREL_LEAK_CHECK", "leaked"}};
    // The variable is planted both in the map and through EnvVar, so the check below covers the
    // map being copied as well as plain inheritance.
    testing::EnvVar ours("ZUMBREL_LEAK_CHECK", std::string("leaked"));

    // The id is stored as soon as the process starts, so Teardown can end it whatever happens
    // afterwards.
    SystemTerminalLauncher launcher(LauncherKind::terminal, user, app, [&teardown](const ProcessSpec& spec) {
        teardown.terminal = DetachedSpawn::start(spec);
        return teardown.terminal;
    });
    // The marker is written last, so once it has content the environment file is complete. Both
    // paths are relative and land in the folder only if the cd worked.
    const TerminalCommand command{folder.string(),
                                  Shell::command({"/bin/sh", "-c", "env > environment; echo opened > marker"}),
                                  "test", std::nullopt};
    launcher.open(command);
    ASSERT_GT(teardown.terminal, 0);

    ASSERT_TRUE(waitForFile(folder / "marker", 60s)) << "the terminal window never ran the command";
    EXPECT_EQ(readFile(folder / "marker"), "opened\n");
    const std::string environment = readFile(folder / "environment");
    // The closing newline pins the end of the value: a search for :1 must not be satisfied by :10.
    EXPECT_NE(environment.find("DISPLAY=:" + *number + "\n"), std::string::npos) << environment;
    EXPECT_NE(environment.find("HOME=" + user.home.string() + "\n"), std::string::npos) << environment;
    EXPECT_NE(environment.find("LC_ALL=C.UTF-8\n"), std::string::npos) << environment;
    EXPECT_EQ(environment.find("ZUMBREL_LEAK_CHECK"), std::string::npos) << environment;

    // The window stays open after the command, with a login shell as Terminal's does.
    std::this_thread::sleep_for(500ms);
    // The pause gives a terminal that closes along with its command time to exit before the check.
    EXPECT_EQ(LiveProcessInspector().processExists(teardown.terminal), true);
}

}  // namespace
}  // namespace zumbrel
