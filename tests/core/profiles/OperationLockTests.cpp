#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "core/platform/Files.hpp"
#include "core/profiles/OperationLock.hpp"
#include "core/profiles/ProfileError.hpp"
#include "core/store/StoreError.hpp"
#include "core/store/ZumbrelPaths.hpp"
#include "support/InChild.hpp"
#include "support/NotARegularFile.hpp"
#include "support/TempDir.hpp"

extern char** environ;

namespace zumbrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TempDir;
using testing::writeFile;

constexpr const char* flockTool = "/usr/bin/flock";

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs a program in a process group of its own and gives its exit status.
pid_t spawn(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = -1;
    const int error = ::posix_spawn(&pid, args[0], nullptr, &attr, args.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (error != 0) return -1;
    return pid;
}

int run(const std::vector<std::string>& argv) {
    const pid_t pid = spawn(argv);
    if (pid < 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Whether util-linux's flock can take the lock this instant from another process.
bool outsiderCanLock(const fs::path& file, bool exclusive) {
    return run({flockTool, "-n", exclusive ? "-x" : "-s", file.string(), "true"}) == 0;
}

// A lock held by util-linux's flock in another process (`flock -x|-s -o FILE sleep N`) until the
// object goes away.
class OutsideLock {
public:
    OutsideLock(const fs::path& file, bool exclusive, const std::string& seconds = "30") : file_(file) {
        // The lock folder is private and made by us; flock only opens the file.
        (void)OperationLock::acquire(file, false, 0us);
        pid_ = spawn({flockTool, exclusive ? "-x" : "-s", "-o", file.string(), "sleep", seconds});
        // Held once an opposite attempt of ours fails.
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (pid_ > 0 && std::chrono::steady_clock::now() < until) {
            if (!OperationLock::acquire(file, !exclusive, 0us)) return;
            std::this_thread::sleep_for(5ms);
        }
        ADD_FAILURE() << "flock never took " << file;
    }
    ~OutsideLock() { release(); }
    void release() {
        if (pid_ <= 0) return;
        ::kill(-pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    fs::path file_;
    pid_t pid_ = -1;
};

class OperationLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::access(flockTool, X_OK) != 0) GTEST_SKIP() << "util-linux flock is not installed";
        OperationLock::useBaseFolder(base);
    }
    void TearDown() override { OperationLock::useBaseFolder(std::nullopt); }

    ZumbrelPaths pathsAt(const fs::path& root) const { return ZumbrelPaths(root, RealUser{tmp / "me", "/bin/sh", "me"}); }

    TempDir tmp;
    fs::path base = tmp / "run";
    ZumbrelPaths paths = pathsAt(tmp / "home");
    ProfileID work{"claude-work"};
};

TEST_F(OperationLockTest, LockFilesLiveInAPrivateFolderNamedAfterTheHome) {
    const fs::path file = OperationLock::accountFile(work, paths);
    ASSERT_EQ(file.parent_path().parent_path(), base);
    const std::string folder = file.parent_path().filename().string();
    ASSERT_EQ(folder.size(), std::string("zumbrel-locks-").size() + 24);
    EXPECT_TRUE(folder.starts_with("zumbrel-locks-"));
    EXPECT_EQ(file.filename(), "account-claude-work.lock");
    EXPECT_EQ(OperationLock::file("uninstall", paths).filename(), "uninstall.lock");
    EXPECT_EQ(OperationLock::file("uninstall", paths).parent_path(), file.parent_path());

    // The key is the first 12 bytes of the SHA-256 of the home's real path, as sha256sum says.
    FILE* pipe = ::popen(("printf %s '" + (tmp / "home").string() + "' | sha256sum").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char digest[65] = {};
    ASSERT_EQ(std::fread(digest, 1, 64, pipe), 64u);
    ::pclose(pipe);
    EXPECT_EQ(folder.substr(std::string("zumbrel-locks-").size()), std::string(digest, 24));

    // Nothing is created until a lock is taken; then the folder is 0700 and the file 0600.
    EXPECT_FALSE(fs::exists(file.parent_path()));
    { const OperationLock lock = OperationLock::accountNow(work, paths); }
    struct stat st {};
    ASSERT_EQ(::lstat(file.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(::lstat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_TRUE(S_ISREG(st.st_mode));

    EXPECT_NE(OperationLock::file("uninstall", pathsAt(tmp / "other")).parent_path(), file.parent_path());
}

TEST_F(OperationLockTest, EverySpellingOfOneHomeTakesTheSameLocks) {
    const fs::path real = tmp / "data" / "real-home";
    // A chain of two links to the home, a relative one among them, and a link to its parent.
    fs::create_directories(tmp / "links");
    fs::create_symlink(real, tmp / "links" / "second");
    fs::create_symlink("second", tmp / "links" / "first");
    fs::create_symlink(tmp / "data", tmp / "data-link");

    // Before the home exists (the links dangle) and after.
    for (const bool exists : {false, true}) {
        if (exists) fs::create_directories(real);
        const fs::path expected = OperationLock::file("uninstall", pathsAt(real));
        for (const fs::path& spelling : {tmp / "links" / "first", tmp / "links" / "second",
                                         tmp / "data-link" / "real-home", fs::path(real.string() + "/"),
                                         tmp / "links" / "." / "first", tmp / "data" / "x" / ".." / "real-home"}) {
            EXPECT_EQ(OperationLock::file("uninstall", pathsAt(spelling)), expected)
                << spelling << (exists ? " (home exists)" : " (home missing)");
        }
    }
    EXPECT_EQ(OperationLock::resolvedHome(tmp / "links" / "first"), fs::canonical(real));

    // A lock held through one spelling excludes the other.
    const OperationLock held = OperationLock::accountNow(work, pathsAt(tmp / "links" / "first"));
    EXPECT_THROW((void)OperationLock::accountNow(work, pathsAt(real)), OperationLock::Busy);
}

TEST_F(OperationLockTest, ALinkLoopStillGivesAKey) {
    fs::create_symlink(tmp / "loop-b", tmp / "loop-a");
    fs::create_symlink(tmp / "loop-a", tmp / "loop-b");
    EXPECT_EQ(OperationLock::folderKey(tmp / "loop-a").size(), 24u);
}

TEST_F(OperationLockTest, AccountLockHeldInAnotherProcess) {
    OutsideLock outside(OperationLock::accountFile(work, paths), true);

    auto start = std::chrono::steady_clock::now();
    try {
        (void)OperationLock::accountNow(work, paths);
        FAIL() << "accountNow took a held lock";
    } catch (const OperationLock::Busy& busy) {
        EXPECT_EQ(busy, OperationLock::Busy::account(work));
        EXPECT_STREQ(busy.what(), "Something else is working on claude-work right now. Try again in a moment.");
    }
    EXPECT_LT(secondsSince(start), 0.5);

    start = std::chrono::steady_clock::now();
    EXPECT_THROW((void)OperationLock::account(work, paths), OperationLock::Busy);
    const double waited = secondsSince(start);
    EXPECT_GE(waited, 1.9);
    EXPECT_LT(waited, 4.0);

    // Other accounts are not affected.
    EXPECT_NO_THROW((void)OperationLock::accountNow(ProfileID("claude-home"), paths));

    outside.release();
    EXPECT_NO_THROW((void)OperationLock::accountNow(work, paths));
}

TEST_F(OperationLockTest, WaitingAccountLockGetsInWhenTheOtherProcessLetsGo) {
    // flock holds the lock for half a second, then exits.
    OutsideLock outside(OperationLock::accountFile(work, paths), true, "0.5");
    const auto start = std::chrono::steady_clock::now();
    const OperationLock lock = OperationLock::account(work, paths);
    EXPECT_LT(secondsSince(start), 1.9);
    EXPECT_FALSE(outsiderCanLock(OperationLock::accountFile(work, paths), true));
}

TEST_F(OperationLockTest, OurAccountLockExcludesOthersAndItsOwnProcess) {
    const fs::path file = OperationLock::accountFile(work, paths);
    std::optional<OperationLock> lock = OperationLock::accountNow(work, paths);
    EXPECT_FALSE(outsiderCanLock(file, true));
    EXPECT_FALSE(outsiderCanLock(file, false));
    // A second try in the holding process fails too: locks belong to the open file.
    EXPECT_THROW((void)OperationLock::accountNow(work, paths), OperationLock::Busy);

    // Moving the lock keeps it held; destroying the last holder releases it.
    OperationLock moved = std::move(*lock);
    lock.reset();
    EXPECT_FALSE(outsiderCanLock(file, true));
    { const OperationLock gone = std::move(moved); }
    EXPECT_TRUE(outsiderCanLock(file, true));
}

TEST_F(OperationLockTest, AChildProcessNeverKeepsALockAlive) {
    const fs::path file = OperationLock::accountFile(work, paths);
    std::optional<OperationLock> lock = OperationLock::accountNow(work, paths);
    EXPECT_TRUE(::fcntl(lock->fd(), F_GETFD) & FD_CLOEXEC);

    // A child spawned without closing any descriptor, which outlives our hold.
    const pid_t child = spawn({"/bin/sleep", "30"});
    ASSERT_GT(child, 0);
    lock.reset();
    EXPECT_TRUE(outsiderCanLock(file, true));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

TEST_F(OperationLockTest, SharedUninstallLockHeldOutside) {
    const fs::path file = OperationLock::file("uninstall", paths);
    OutsideLock outside(file, false);

    // Ordinary work shares it.
    EXPECT_NO_THROW((void)OperationLock::notUninstallingNow(paths));
    EXPECT_NO_THROW((void)OperationLock::notUninstalling(paths));
    EXPECT_FALSE(OperationLock::uninstallIsFree(paths));

    // The real patience is checked with the exclusive lock below; this one waits 50 ms.
    const auto start = std::chrono::steady_clock::now();
    try {
        (void)OperationLock::uninstalling(paths, {}, 50ms);
        FAIL() << "uninstalling took a lock held shared";
    } catch (const OperationLock::Busy& busy) {
        EXPECT_EQ(busy.kind(), OperationLock::Busy::Kind::inUse);
        EXPECT_STREQ(busy.what(),
                     "An account is being added, logged in, removed or launched. Let it finish, then uninstall again.");
    }
    EXPECT_GE(secondsSince(start), 0.05);
    EXPECT_LT(secondsSince(start), 1.0);

    outside.release();
    EXPECT_TRUE(OperationLock::uninstallIsFree(paths));
}

TEST_F(OperationLockTest, ExclusiveUninstallLockHeldOutside) {
    const fs::path file = OperationLock::file("uninstall", paths);
    OutsideLock outside(file, true);
    const std::string sentence = "Zumbrel is being uninstalled, so this can't start.";

    auto start = std::chrono::steady_clock::now();
    try {
        (void)OperationLock::notUninstallingNow(paths);
        FAIL() << "notUninstallingNow took a lock held exclusively";
    } catch (const OperationLock::Busy& busy) {
        EXPECT_EQ(busy, OperationLock::Busy::uninstalling());
        EXPECT_EQ(busy.what(), sentence);
    }
    EXPECT_LT(secondsSince(start), 0.5);

    start = std::chrono::steady_clock::now();
    try {
        (void)OperationLock::notUninstalling(paths);
        FAIL() << "notUninstalling took a lock held exclusively";
    } catch (const OperationLock::Busy& busy) {
        EXPECT_EQ(busy.what(), sentence);
    }
    EXPECT_GE(secondsSince(start), 1.9);
    EXPECT_LT(secondsSince(start), 4.0);
    EXPECT_FALSE(OperationLock::uninstallIsFree(paths));
}

TEST_F(OperationLockTest, OurUninstallLocksAsOthersSeeThem) {
    const fs::path file = OperationLock::file("uninstall", paths);
    {
        const OperationLock shared = OperationLock::notUninstallingNow(paths);
        const OperationLock again = OperationLock::notUninstallingNow(paths);
        EXPECT_TRUE(outsiderCanLock(file, false));
        EXPECT_FALSE(outsiderCanLock(file, true));
    }
    {
        const OperationLock exclusive = OperationLock::uninstalling(paths);
        EXPECT_FALSE(outsiderCanLock(file, false));
        EXPECT_THROW((void)OperationLock::notUninstallingNow(paths), OperationLock::Busy);
    }
    // uninstallIsFree leaves nothing held.
    EXPECT_TRUE(OperationLock::uninstallIsFree(paths));
    EXPECT_TRUE(outsiderCanLock(file, true));
    EXPECT_NO_THROW((void)OperationLock::notUninstallingNow(paths));
}

TEST_F(OperationLockTest, BadAccountIdsAreRefusedBeforeAnythingIsMade) {
    for (const std::string raw : {"", "Claude-work", "claude work", "claude.work", "../x", "a/b", "claude-wörk"}) {
        try {
            (void)OperationLock::accountNow(ProfileID(raw), paths);
            ADD_FAILURE() << "took a lock for '" << raw << "'";
        } catch (const ProfileError& error) {
            EXPECT_EQ(error, ProfileError::unknownProfile(raw));
        }
        EXPECT_THROW((void)OperationLock::account(ProfileID(raw), paths, 0us), ProfileError);
    }
    EXPECT_FALSE(fs::exists(base));
}

TEST_F(OperationLockTest, PatienceCancellationAndHandOver) {
    const fs::path file = OperationLock::accountFile(work, paths);

    // A zero patience still tries once.
    EXPECT_TRUE(OperationLock::acquire(file, true, 0us).has_value());

    std::optional<OperationLock> held = OperationLock::acquire(file, true, 0us);
    ASSERT_TRUE(held);
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(OperationLock::acquire(file, true, 0us).has_value());
    EXPECT_LT(secondsSince(start), 0.5);

    // Cancelled before the first attempt, even on a free lock.
    std::stop_source cancelled;
    cancelled.request_stop();
    EXPECT_THROW((void)OperationLock::acquire(OperationLock::accountFile(ProfileID("codex-x"), paths), true, 2s,
                                              cancelled.get_token()),
                 OperationLock::Cancelled);

    // Cancelled while waiting.
    std::stop_source stopper;
    std::thread canceller([&] {
        std::this_thread::sleep_for(100ms);
        stopper.request_stop();
    });
    start = std::chrono::steady_clock::now();
    EXPECT_THROW((void)OperationLock::account(work, paths, 10s, stopper.get_token()), OperationLock::Cancelled);
    EXPECT_LT(secondsSince(start), 1.0);
    canceller.join();

    // A waiter gets in soon after the holder lets go.
    std::chrono::steady_clock::time_point released;
    std::thread releaser([&] {
        std::this_thread::sleep_for(300ms);
        released = std::chrono::steady_clock::now();
        held.reset();
    });
    const OperationLock next = OperationLock::account(work, paths, 5s);
    const double delay = secondsSince(released);
    releaser.join();
    EXPECT_LT(delay, 0.5);
}

TEST_F(OperationLockTest, TheLockFolderMustBeTheUsersAlone) {
    const fs::path file = OperationLock::accountFile(work, paths);
    const fs::path folder = file.parent_path();

    // A folder others may enter.
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms(0755));
    EXPECT_THROW((void)OperationLock::accountNow(work, paths), StoreError);
    fs::permissions(folder, fs::perms(0700));
    EXPECT_NO_THROW((void)OperationLock::accountNow(work, paths));

    // A link in place of the folder.
    fs::remove_all(folder);
    fs::create_directories(tmp / "elsewhere");
    fs::permissions(tmp / "elsewhere", fs::perms(0700));
    fs::create_symlink(tmp / "elsewhere", folder);
    EXPECT_THROW((void)OperationLock::accountNow(work, paths), StoreError);
    EXPECT_TRUE(fs::is_empty(tmp / "elsewhere"));
    fs::remove(folder);

    // A link in place of the lock file is never followed.
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms(0700));
    fs::create_symlink(tmp / "target.lock", file);
    EXPECT_THROW((void)OperationLock::accountNow(work, paths), StoreError);
    EXPECT_FALSE(fs::exists(tmp / "target.lock"));
    fs::remove(file);

    // A folder owned by someone else (root can hand it over).
    if (::geteuid() == 0) {
        const passwd* nobody = ::getpwnam("nobody");
        ASSERT_NE(nobody, nullptr);
        ASSERT_EQ(::chown(folder.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        EXPECT_THROW((void)OperationLock::accountNow(work, paths), StoreError);
        ASSERT_EQ(::chown(folder.c_str(), 0, 0), 0);
        EXPECT_NO_THROW((void)OperationLock::accountNow(work, paths));
    }
}

TEST_F(OperationLockTest, SomethingElseThanARegularFileAtTheLockPathFailsAtOnce) {
    using testing::NotARegularFile;
    for (const NotARegularFile kind : {NotARegularFile::namedPipe, NotARegularFile::folder}) {
        SCOPED_TRACE(testing::describe(kind));
        const ProfileID id(kind == NotARegularFile::folder ? "claude-folder" : "claude-pipe");
        const fs::path file = OperationLock::accountFile(id, paths);
        (void)OperationLock::accountNow(ProfileID("claude-work"), paths);  // makes the private lock folder
        testing::make(kind, file);

        const auto answer = testing::inChild(
            [&] {
                (void)OperationLock::account(id, paths, 10s);
                return std::string("locked");
            },
            2);
        const std::string detail = kind == NotARegularFile::folder ? files::errnoText(EISDIR) : "not a regular file";
        EXPECT_EQ(answer, "threw: " + std::string(StoreError::io(file.string(), detail).what()));
    }
}

TEST_F(OperationLockTest, UnusualLockNamesAreRefused) {
    for (const std::string name : {"", ".", "..", "a/b"})
        EXPECT_THROW((void)OperationLock::file(name, paths), StoreError) << name;
}

// The per-user folder, chosen in places the test makes.
class UserFolderTest : public ::testing::Test {
protected:
    TempDir tmp;
    fs::path runRoot = tmp / "run-user";
    fs::path tmpRoot = tmp / "tmp";
    uid_t uid = ::geteuid();
    fs::path runtime = runRoot / std::to_string(uid);
    fs::path fallback = tmpRoot / ("zumbrel-" + std::to_string(uid));

    void SetUp() override {
        fs::create_directories(runRoot);
        fs::create_directories(tmpRoot);
    }
    fs::path choose() const { return OperationLock::userFolder(uid, runRoot, tmpRoot); }
    static void makeFolder(const fs::path& path, unsigned mode) {
        fs::create_directories(path);
        fs::permissions(path, fs::perms(mode));
    }
};

TEST_F(UserFolderTest, TheRuntimeFolderWhenItIsTheUsersOwn) {
    makeFolder(runtime, 0700);
    EXPECT_EQ(choose(), runtime);
    EXPECT_FALSE(fs::exists(fallback));
}

TEST_F(UserFolderTest, OtherwiseAPrivateFolderInTmp) {
    // No runtime folder, one others may enter, and a link to a private one: all fall back.
    for (const int setup : {0, 1, 2}) {
        fs::remove_all(runtime);
        fs::remove_all(fallback);
        if (setup == 1) makeFolder(runtime, 0755);
        if (setup == 2) {
            makeFolder(tmp / "private", 0700);
            fs::create_symlink(tmp / "private", runtime);
        }
        EXPECT_EQ(choose(), fallback) << setup;
        struct stat st {};
        ASSERT_EQ(::lstat(fallback.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        // Choosing again reuses it.
        EXPECT_EQ(choose(), fallback);
    }
}

TEST_F(UserFolderTest, AFallbackThatIsNotPrivateIsRefused) {
    // Open to others.
    makeFolder(fallback, 0755);
    EXPECT_THROW((void)choose(), StoreError);
    fs::remove_all(fallback);

    // A link, even to a private folder.
    makeFolder(tmp / "private", 0700);
    fs::create_symlink(tmp / "private", fallback);
    EXPECT_THROW((void)choose(), StoreError);
    fs::remove(fallback);

    // A file.
    writeFile(fallback, "");
    EXPECT_THROW((void)choose(), StoreError);
    fs::remove(fallback);
}

TEST_F(UserFolderTest, FoldersOfAnotherUserAreNeverUsed) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand a folder to another user";
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);

    makeFolder(runtime, 0700);
    ASSERT_EQ(::chown(runtime.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    EXPECT_EQ(choose(), fallback);

    ASSERT_EQ(::chown(fallback.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    EXPECT_THROW((void)choose(), StoreError);
    ASSERT_EQ(::chown(fallback.c_str(), uid, ::getegid()), 0);
    EXPECT_EQ(choose(), fallback);
}

}  // namespace
}  // namespace zumbrel
