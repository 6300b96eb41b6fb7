/*
 * Checks that PollLock::acquire grants a file lock to one holder at a time, gives up at its time
 * limit or on a stop request, and refuses paths it cannot lock. Contention comes either from a
 * lock still in scope or from a Holder, whose flock process keeps the file locked until it is
 * killed and reaped. The Holder constructor waits for a probe to be refused, so timings taken
 * after it start with the lock already held. Results are read from the exception, the elapsed
 * steady-clock time, and the descriptors and files left behind.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "core/platform/Files.hpp"
#include "core/store/StoreError.hpp"
#include "core/store/ZumbrelPaths.hpp"
#include "support/InChild.hpp"
#include "support/NotARegularFile.hpp"
#include "support/TempDir.hpp"
#include "core/usage/PollLock.hpp"

// Passed to posix_spawnp so the child inherits this environment; flock in turn looks up sleep
// through PATH.
extern char** environ;

namespace zumbrel {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;
namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

// Keeps both the home and the user's folder inside the temporary folder. Neither is created here,
// which the invalid-id test relies on when it expects an empty folder.
ZumbrelPaths pathsIn(const TempDir& dir) {
    return ZumbrelPaths(dir / "home", RealUser{dir / "user", "/bin/sh", "tester"});
}

// Descriptors of this process open on `file`.
int openDescriptors(const fs::path& file) {
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        // The links hold resolved absolute paths, so `file` must be one too. A descriptor closed
        // since the listing gives an empty path and an error code instead of an exception, and
        // isn't counted.
        if (fs::read_symlink(entry.path(), ec) == file) ++count;
    }
    return count;
}

// Probes with a zero wait. A lock that is granted is dropped at once because the result is
// discarded, and a PollLock::Error of whatever kind counts as held.
bool isHeldElsewhere(const fs::path& file) {
    try {
        PollLock::acquire(file, 0s);
        return false;
    } catch (const PollLock::Error&) {
        return true;
    }
}

// Another process holding the lock: `flock -x -o FILE sleep 30` in a process group of its own.
// With -o only flock itself keeps the locked descriptor, so the lock is free once it has been
// reaped; ending the group also ends the sleep.
class Holder {
public:
    explicit Holder(const fs::path& file) {
        fs::create_directories(file.parent_path());
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        // Group 0 makes the child's group id equal its own pid, which is what lets release()
        // signal flock and sleep together through -pid_.
        posix_spawnattr_setpgroup(&attr, 0);
        std::vector<std::string> args = {"flock", "-x", "-o", file.string(), "sleep", "30"};
        // These pointers refer to the strings in `args`, so `args` must stay unchanged until the
        // spawn call has returned.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // posix_spawnp returns the error number itself, so `rc` is reported and not errno.
        const int rc = posix_spawnp(&pid_, "flock", nullptr, &attr, argv.data(), environ);
        posix_spawnattr_destroy(&attr);
        if (rc != 0) {
            ADD_FAILURE() << "cannot start flock: " << files::errnoText(rc);
            pid_ = -1;
            return;
        }
        // A probe may win the lock before flock gets to it. flock runs without -n, so it then
        // waits for the probe to let go instead of failing.
        const auto until = Steady::now() + 5s;
        while (!isHeldElsewhere(file) && Steady::now() < until) std::this_thread::sleep_for(10ms);
        EXPECT_TRUE(isHeldElsewhere(file)) << "flock never took the lock";
    }
    ~Holder() { release(); }
    // Two copies would both signal and reap the same pid.
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;

    void release() {
        // Makes a second call harmless, as when a test releases by hand and the destructor
        // follows. Without it, -1 would signal process 1, and 0 this test's own group.
        if (pid_ <= 0) return;
        ::kill(-pid_, SIGKILL);
        int status = 0;
        // A signal may interrupt the wait, so it is repeated. Returning before flock is reaped
        // could leave the lock held for a zero-wait acquire that follows.
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

TEST(PollLock, FreeLockIsTakenAtOnceAndTheFileStays) {
    TempDir dir;
    const auto paths = pathsIn(dir);
    const ProfileID id("claude-work");
    const auto file = dir / "home" / "locks" / "poll-claude-work.lock";
    {
        const auto start = Steady::now();
        const PollLock lock = PollLock::acquire(paths, id, PollLock::defaultTimeout);
        EXPECT_LT(Steady::now() - start, 100ms);
        EXPECT_GE(lock.fd(), 0);
        struct stat st {};
        ASSERT_EQ(::lstat(file.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);

        // A second descriptor of this very process is excluded as well.
        try {
            // The first lock is still in scope. Locks owned by the process, as with fcntl, would
            // let this second open succeed; the lock has to belong to the open file.
            PollLock::acquire(paths, id, 60ms);
            ADD_FAILURE() << "the lock was granted twice";
        } catch (const PollLock::Error& e) {
            EXPECT_EQ(e, PollLock::Error::timeout());
            EXPECT_EQ(std::string(e.what()), "Another check of claude-work didn't finish.");
        }
        // The one descriptor is the live lock's; the attempt that timed out has closed its own.
        EXPECT_EQ(openDescriptors(file), 1);
        // Another account's lock is independent.
        EXPECT_NO_THROW(PollLock::acquire(paths, ProfileID("codex-work"), 0s));
    }
    // If release removed the file, a waiter could lock the old inode while a newcomer locked a new
    // file of the same name.
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(openDescriptors(file), 0);
    EXPECT_NO_THROW(PollLock::acquire(paths, id, 0s));
}

TEST(PollLock, HeldByAnotherProcessTimesOutWithItsSentence) {
    TempDir dir;
    const auto paths = pathsIn(dir);
    const auto file = dir / "home" / "locks" / "poll-agy-main.lock";
    Holder holder(file);

    const auto start = Steady::now();
    try {
        PollLock::acquire(paths, ProfileID("agy-main"), 200ms);
        ADD_FAILURE() << "took a lock held by another process";
    } catch (const PollLock::Error& e) {
        EXPECT_EQ(e.kind(), PollLock::Error::Kind::timeout);
        EXPECT_EQ(std::string(e.what()), "Another check of agy-main didn't finish.");
    }
    const auto waited = Steady::now() - start;
    // The lower bound shows the whole limit was used, the upper one that the call didn't wait for
    // the 30-second sleep to end.
    EXPECT_GE(waited, 200ms);
    EXPECT_LT(waited, 2s);
    // The failed attempt closed its descriptor.
    EXPECT_EQ(openDescriptors(file), 0);

    // Without an account the sentence names none.
    try {
        PollLock::acquire(file, 0s);
        ADD_FAILURE() << "took a lock held by another process";
    } catch (const PollLock::Error& e) {
        EXPECT_EQ(std::string(e.what()), "Another check didn't finish.");
    }
}

TEST(PollLock, WaiterTakesTheLockSoonAfterTheOtherProcessLetsGo) {
    TempDir dir;
    const auto paths = pathsIn(dir);
    const auto file = dir / "home" / "locks" / "poll-codex-a.lock";
    Holder holder(file);

    const auto start = Steady::now();
    auto waiter = std::async(std::launch::async, [&] {
        PollLock lock = PollLock::acquire(paths, ProfileID("codex-a"), 10s);
        // The time is read while the lock is still held, as `lock` is destroyed only on leaving
        // the lambda.
        return Steady::now();
    });
    std::this_thread::sleep_for(150ms);
    // Taken before release(), so the one-second allowance also covers killing and reaping flock.
    const auto released = Steady::now();
    holder.release();
    const auto taken = waiter.get();
    EXPECT_GE(taken - start, 150ms);
    EXPECT_LT(taken - released, 1s);
    EXPECT_TRUE(fs::exists(file));
}

TEST(PollLock, CancellingTheWaitEndsItPromptly) {
    TempDir dir;
    const auto paths = pathsIn(dir);
    const auto file = dir / "home" / "locks" / "poll-claude-x.lock";
    Holder holder(file);

    std::stop_source stop;
    auto waiter = std::async(std::launch::async, [&] {
        try {
            // The limit is far longer than the test allows, so only the stop request can end this
            // wait in time. It gives the same sentence as a timeout.
            PollLock::acquire(paths, ProfileID("claude-x"), 45s, stop.get_token());
            return std::string("taken");
        } catch (const PollLock::Error& e) {
            return std::string(e.what());
        }
    });
    std::this_thread::sleep_for(100ms);
    const auto cancelled = Steady::now();
    stop.request_stop();
    ASSERT_EQ(waiter.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(waiter.get(), "Another check of claude-x didn't finish.");
    EXPECT_LT(Steady::now() - cancelled, 500ms);
    EXPECT_EQ(openDescriptors(file), 0);

    // Already cancelled: one try still takes a free lock, and a held one fails at once.
    std::stop_source done;
    done.request_stop();
    const auto start = Steady::now();
    EXPECT_THROW(PollLock::acquire(file, 45s, done.get_token()), PollLock::Error);
    EXPECT_LT(Steady::now() - start, 500ms);
    holder.release();
    EXPECT_NO_THROW(PollLock::acquire(file, 45s, done.get_token()));
}

TEST(PollLock, InvalidIdFailsBeforeAnythingIsWritten) {
    // Unchecked, an id such as `claude-../../x` could lead the lock path out of its folder. Each
    // id gets a fresh folder, so the emptiness check also shows that no locks folder was made for
    // it.
    for (const char* raw : {"claude-../../x", "claude-x/../../y", "../x", "", "claude-", "claude-A", "poll"}) {
        TempDir dir;
        const auto paths = pathsIn(dir);
        try {
            PollLock::acquire(paths, ProfileID(raw), 0s);
            ADD_FAILURE() << "locked for " << raw;
        } catch (const StoreError& e) {
            EXPECT_EQ(e.kind(), StoreError::Kind::io) << raw;
        }
        EXPECT_TRUE(fs::is_empty(dir.path())) << raw;
    }
}

TEST(PollLock, FileThatCannotBeOpenedOrFolderThatCannotBeMade) {
    TempDir dir;
    // A symbolic link is never followed to a lock file.
    const auto target = dir / "elsewhere.lock";
    const auto link = dir / "poll-claude-a.lock";
    fs::create_symlink(target, link);
    try {
        PollLock::acquire(link, 0s);
        ADD_FAILURE() << "locked through a symbolic link";
    } catch (const PollLock::Error& e) {
        EXPECT_EQ(e, PollLock::Error::io(files::errnoText(ELOOP)));
        EXPECT_EQ(e.detail(), files::errnoText(ELOOP));
    }
    // The link dangles, so an open that followed it and created the file would have left the
    // target behind.
    EXPECT_FALSE(fs::exists(target));

    // A regular file stands where a parent folder is needed. That failure arrives as
    // FileSystemError, not as PollLock::Error.
    testing::writeFile(dir / "plain", "x");
    EXPECT_THROW(PollLock::acquire(dir / "plain" / "locks" / "a.lock", 0s), FileSystemError);
}

TEST(PollLock, SomethingElseThanARegularFileAtTheLockPathFailsAtOnce) {
    using testing::NotARegularFile;
    for (const NotARegularFile kind : {NotARegularFile::namedPipe, NotARegularFile::folder}) {
        SCOPED_TRACE(testing::describe(kind));
        TempDir dir;
        const auto file = dir / "home" / "locks" / "poll-claude-a.lock";
        testing::make(kind, file);

        // Opening a named pipe can block until its other end is opened, so the attempt runs in a
        // child and can't hang the whole test run.
        const auto answer = testing::inChild(
            [&] {
                PollLock::acquire(pathsIn(dir), ProfileID("claude-a"), 45s);
                return std::string("locked");
            },
            2);
        // The two kinds give different details: a folder is reported with the system's EISDIR
        // text, a pipe with the lock's own wording.
        const std::string detail = kind == NotARegularFile::folder ? files::errnoText(EISDIR) : "not a regular file";
        EXPECT_EQ(answer, "threw: " + std::string(PollLock::Error::io(detail).what()));
    }
}

}  // namespace
}  // namespace zumbrel
