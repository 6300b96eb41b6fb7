#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "core/process/ProcessTestSupport.hpp"
#include "core/process/DetachedSpawn.hpp"
#include "core/process/ProcessError.hpp"
#include "support/TempDir.hpp"

namespace zumbrel {
namespace {

namespace fs = std::filesystem;
using testing::makeExecutable;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

bool waitForFile(const fs::path& path, std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (fs::exists(path)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// The numbers of a line "Name:\t<hex>" of /proc/<pid>/status as text.
std::string statusField(const std::string& status, const std::string& name) {
    const auto at = status.find(name + ":\t");
    if (at == std::string::npos) return "?";
    const auto end = status.find('\n', at);
    return status.substr(at + name.size() + 2, end - at - name.size() - 2);
}

TEST(DetachedSpawn, StartsALoneSessionLeaderThatIsNotOurChild) {
    TempDir tmp;
    const fs::path out = tmp / "out";
    fs::create_directories(out);

    // Whatever this thread blocks or this process ignores must not reach the program.
    sigset_t usr1, previousMask;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &usr1, &previousMask);
    struct sigaction ignore {}, previousAction {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGUSR2, &ignore, &previousAction);
    struct sigaction previousRealTime {};
    sigaction(SIGRTMIN + 1, &ignore, &previousRealTime);
    // One of the signals the C library keeps for itself, ignored through the raw call (the
    // library's own call refuses it): an environment can hand us such a disposition.
    const std::uint64_t ignoreAction[4] = {reinterpret_cast<std::uintptr_t>(SIG_IGN), 0, 0, 0};
    std::uint64_t previousInternal[4] = {};
    ::syscall(SYS_rt_sigaction, 33, ignoreAction, previousInternal, sizeof(std::uint64_t));

    ProcessSpec spec;
    spec.executable = "/bin/sh";
    spec.arguments = {"-c",
                      "cut -d' ' -f4-6 /proc/$$/stat > ids; env > env; pwd > pwd; "
                      "sh -c 'ls /proc/$PPID/fd > fds; "
                      "readlink /proc/$PPID/fd/0 /proc/$PPID/fd/1 /proc/$PPID/fd/2 > links'; "
                      "echo done > marker; exec sleep 60"};
    spec.environment = {{"PATH", "/usr/bin:/bin"}, {"ONLY", "this"}};
    spec.currentDirectory = out;
    spec.timeout = std::chrono::milliseconds(1);  // not used: nothing is ever timed out

    const std::int32_t pid = DetachedSpawn::start(spec);
    sigaction(SIGUSR2, &previousAction, nullptr);
    sigaction(SIGRTMIN + 1, &previousRealTime, nullptr);
    ::syscall(SYS_rt_sigaction, 33, previousInternal, nullptr, sizeof(std::uint64_t));
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);

    ASSERT_TRUE(waitForFile(out / "marker"));
    // The signal state is read once the shell has become `sleep`.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (readFile(fs::path("/proc") / std::to_string(pid) / "comm") != "sleep\n" &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Its descriptors, listed by a child while the shell waits with nothing redirected (`sleep`
    // itself opens its locale for a moment): exactly 0 to 2, all on /dev/null.
    EXPECT_EQ(readFile(out / "fds"), "0\n1\n2\n");
    EXPECT_EQ(readFile(out / "links"), "/dev/null\n/dev/null\n/dev/null\n");
    // ppid, process group, session: its parent is not us, and it leads its own group and session.
    const std::string ids = readFile(out / "ids");
    EXPECT_NE(ids.substr(0, ids.find(' ')), std::to_string(::getpid()));
    EXPECT_EQ(ids.substr(ids.find(' ') + 1), std::to_string(pid) + " " + std::to_string(pid) + "\n");
    const std::string status = readFile(fs::path("/proc") / std::to_string(pid) / "status");
    EXPECT_EQ(statusField(status, "SigBlk"), "0000000000000000");
    EXPECT_EQ(statusField(status, "SigIgn"), "0000000000000000");
    const std::string environment = readFile(out / "env");
    EXPECT_NE(environment.find("ONLY=this\n"), std::string::npos);
    EXPECT_EQ(environment.find("HOME="), std::string::npos);
    EXPECT_EQ(readFile(out / "pwd"), out.string() + "\n");

    ::kill(-pid, SIGKILL);
    EXPECT_TRUE(testing::becomesGone(pid));
}

TEST(DetachedSpawn, AFailedExecIsReportedWithItsErrorNumber) {
    TempDir tmp;
    const fs::path plain = tmp / "plain";
    writeFile(plain, "#!/bin/sh\n");
    ::chmod(plain.c_str(), 0644);
    const fs::path garbage = tmp / "garbage";
    makeExecutable(garbage, "not a program\n");

    struct Case {
        fs::path executable;
        std::optional<fs::path> directory;
        int error;
    };
    const Case cases[] = {
        {tmp / "missing", std::nullopt, ENOENT},
        {plain, std::nullopt, EACCES},
        {garbage, std::nullopt, ENOEXEC},
        {"/bin/sh", tmp / "no-such-folder", ENOENT},
    };
    for (const auto& c : cases) {
        ProcessSpec spec;
        spec.executable = c.executable;
        spec.arguments = {"-c", "exit 0"};
        spec.currentDirectory = c.directory;
        try {
            DetachedSpawn::start(spec);
            ADD_FAILURE() << "started " << c.executable;
        } catch (const ProcessError& e) {
            EXPECT_EQ(e, ProcessError::spawnFailed(c.executable.string(), c.error)) << e.what();
        }
    }
}

// Work run detached: in a process that is not our child and leads a session of its own, its
// standard streams on /dev/null, while the caller goes on without waiting for it.
TEST(DetachedSpawn, RunDoesTheWorkInALoneSessionAndDoesNotWaitForIt) {
    TempDir tmp;
    const std::string report = (tmp / "report").string();
    const std::string release = (tmp / "release").string();

    const auto start = std::chrono::steady_clock::now();
    DetachedSpawn::run([&] {
        // This runs in a fork of a process that may have other threads: plain system calls only.
        for (int i = 0; i < 500 && ::access(release.c_str(), F_OK) != 0; ++i) ::usleep(20'000);
        char input[64] = {};
        (void)!::readlink("/proc/self/fd/0", input, sizeof input - 1);
        char line[256];
        const int length = std::snprintf(line, sizeof line, "%d %d %d %s\n", static_cast<int>(::getpid()),
                                         static_cast<int>(::getsid(0)), static_cast<int>(::getppid()), input);
        const int fd = ::open(report.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        (void)!::write(fd, line, static_cast<std::size_t>(length));
        ::close(fd);
    });
    EXPECT_LT(testing::secondsSince(start), 5.0) << "the work waits for the release, the caller must not";
    EXPECT_FALSE(fs::exists(report));

    writeFile(release, "");
    ASSERT_TRUE(waitForFile(report));
    int pid = 0, session = 0, parent = 0;
    char input[64] = {};
    std::string text;
    for (int i = 0; i < 100 && (text = readFile(report)).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(std::sscanf(text.c_str(), "%d %d %d %63s", &pid, &session, &parent, input), 4) << text;
    EXPECT_NE(pid, ::getpid());
    EXPECT_EQ(session, pid);
    EXPECT_NE(parent, ::getpid());
    EXPECT_STREQ(input, "/dev/null");
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, WNOHANG), -1) << "not our child, so nothing of ours waits for it";
}

}  // namespace
}  // namespace zumbrel
