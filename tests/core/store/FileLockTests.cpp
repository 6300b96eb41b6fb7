#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <thread>

#include "core/platform/Files.hpp"
#include "core/store/FileLock.hpp"
#include "core/store/StoreError.hpp"
#include "support/InChild.hpp"
#include "support/NotARegularFile.hpp"
#include "support/TempDir.hpp"

namespace zumbrel {
namespace {

using namespace std::chrono_literals;
using testing::NotARegularFile;
using testing::TempDir;
namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

TEST(FileLock, CreatesTheLockFileEmptyWithOwnerOnlyModeAndNeverRemovesIt) {
    TempDir dir;
    const auto lock = dir / "locks" / "nested" / "config.lock";
    const int result = FileLock::withExclusiveLock(lock, 0s, [] { return 42; });
    EXPECT_EQ(result, 42);

    struct stat st {};
    ASSERT_EQ(::lstat(lock.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 0);

    // A body that fails still releases the lock, and the file stays.
    EXPECT_THROW(FileLock::withExclusiveLock(lock, 0s, []() -> void { throw std::runtime_error("body"); }),
                 std::runtime_error);
    EXPECT_NO_THROW(FileLock::withExclusiveLock(lock, 0s, [] {}));
    EXPECT_TRUE(fs::exists(lock));
}

TEST(FileLock, IsNotReentrantAndAZeroTimeoutTriesOnce) {
    TempDir dir;
    const auto lock = dir / "doc.lock";
    FileLock::withExclusiveLock(lock, 0s, [&] {
        const auto start = std::chrono::steady_clock::now();
        try {
            FileLock::withExclusiveLock(lock, 0s, [] { ADD_FAILURE() << "body ran without the lock"; });
            ADD_FAILURE() << "second lock was granted";
        } catch (const StoreError& e) {
            EXPECT_EQ(e, StoreError::lockTimeout(lock.string()));
            EXPECT_EQ(std::string(e.what()), "Timed out waiting for lock " + lock.string() + ".");
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms);

        // A short time-out waits about that long.
        const auto waitStart = std::chrono::steady_clock::now();
        EXPECT_THROW(FileLock::withExclusiveLock(lock, 60ms, [] {}), StoreError);
        const auto waited = std::chrono::steady_clock::now() - waitStart;
        EXPECT_GE(waited, 60ms);
        EXPECT_LT(waited, 1s);
    });
}

TEST(FileLock, FailuresToOpenOrToCreateTheFolder) {
    TempDir dir;
    // A symbolic link is never followed to a lock file.
    const auto target = dir / "elsewhere.lock";
    const auto link = dir / "link.lock";
    fs::create_symlink(target, link);
    try {
        FileLock::withExclusiveLock(link, 0s, [] {});
        ADD_FAILURE() << "locked through a symbolic link";
    } catch (const StoreError& e) {
        EXPECT_EQ(e, StoreError::io(link.string(), files::errnoText(ELOOP)));
    }
    EXPECT_FALSE(fs::exists(target));

    // A folder that cannot be made is the file system's own failure.
    testing::writeFile(dir / "plain", "x");
    EXPECT_THROW(FileLock::withExclusiveLock(dir / "plain" / "locks" / "a.lock", 0s, [] {}), FileSystemError);
}

TEST(FileLock, SomethingElseThanARegularFileAtTheLockPathFailsAtOnce) {
    for (const NotARegularFile kind : {NotARegularFile::namedPipe, NotARegularFile::folder}) {
        SCOPED_TRACE(testing::describe(kind));
        TempDir dir;
        const auto lock = dir / "locks" / "doc.lock";
        testing::make(kind, lock);

        // In a child with a time-out: a lock call stuck on the pipe fails the test instead of hanging it.
        const auto answer = testing::inChild(
            [&] {
                FileLock::withExclusiveLock(lock, 10s, [] {});
                return std::string("locked");
            },
            2);
        const std::string detail = kind == NotARegularFile::folder ? files::errnoText(EISDIR) : "not a regular file";
        EXPECT_EQ(answer, "threw: " + std::string(StoreError::io(lock.string(), detail).what()));
    }
}

// The waiting primitive under every lock: shared and exclusive modes, patience and stop.
TEST(FileLock, WaitSharesExcludesAndStops) {
    TempDir dir;
    const auto lock = dir / "any.lock";
    using Mode = FileLock::Mode;
    using Waited = FileLock::Waited;
    const auto tryNow = [&](Mode mode) {
        const UniqueFd fd = FileLock::open(lock);
        return FileLock::wait(fd, lock, mode, 0s, 1ms);
    };

    const UniqueFd shared = FileLock::open(lock);
    ASSERT_EQ(FileLock::wait(shared, lock, Mode::shared, 0s, 1ms), Waited::taken);
    EXPECT_EQ(tryNow(Mode::shared), Waited::taken);
    const auto start = Steady::now();
    {
        const UniqueFd fd = FileLock::open(lock);
        EXPECT_EQ(FileLock::wait(fd, lock, Mode::exclusive, 40ms, 5ms), Waited::timedOut);
    }
    const auto waited = Steady::now() - start;
    EXPECT_GE(waited, 40ms);
    EXPECT_LT(waited, 1s);

    // A stop requested before the wait makes no attempt, even on a lock that is free for it.
    std::stop_source stopped;
    stopped.request_stop();
    {
        const UniqueFd fd = FileLock::open(lock);
        EXPECT_EQ(FileLock::wait(fd, lock, Mode::shared, 10s, 5ms, stopped.get_token()), Waited::cancelled);
    }

    // A stop while waiting ends the wait within its pause.
    std::stop_source stop;
    std::jthread stopper([&] {
        std::this_thread::sleep_for(50ms);
        stop.request_stop();
    });
    const auto waitStart = Steady::now();
    {
        const UniqueFd fd = FileLock::open(lock);
        EXPECT_EQ(FileLock::wait(fd, lock, Mode::exclusive, 10s, 1s, stop.get_token()), Waited::cancelled);
    }
    EXPECT_LT(Steady::now() - waitStart, 500ms);
}

}  // namespace
}  // namespace zumbrel
