#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/platform/Files.hpp"
#include "core/store/FileMove.hpp"
#include "support/TempDir.hpp"

namespace zumbrel {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// Every rename answers that the two paths are on different file systems.
const FileMove acrossVolumes([](const fs::path&, const fs::path&) {
    // Keeps the contract of rename(2): -1 as the result with the reason in errno. With EXDEV the
    // copying path runs even though both paths are in the same temporary folder.
    errno = EXDEV;
    return -1;
});

// Gives the error number of a FileSystemError, or 0 when f returns normally. An exception of
// another type passes through and fails the calling test.
int code(const std::function<void()>& f) {
    try {
        f();
    } catch (const FileSystemError& e) {
        return e.code();
    }
    return 0;
}

TEST(FileMove, CopiesATreeAcrossFileSystemsKeepingLinksModesAndTimes) {
    TempDir dir;
    const fs::path from = dir / "from";
    writeFile(from / "a.jsonl", "a");
    fs::permissions(from / "a.jsonl", fs::perms(0600));
    writeFile(from / "nested" / "b.jsonl", "b");
    fs::permissions(from / "nested" / "b.jsonl", fs::perms(0755));
    fs::permissions(from / "nested", fs::perms(0750));
    // The links are compared by their stored text, not by what they lead to. The relative one must
    // stay "../a.jsonl", and the dangling one has no target that a copy following links could
    // read.
    fs::create_symlink("../a.jsonl", from / "nested" / "relative");
    fs::create_symlink(dir / "nowhere", from / "dangling");
    ASSERT_EQ(::mkfifo((from / "pipe").c_str(), 0640), 0);
    // A time 400 days back cannot equal the moment of copying, so the check below passes only if
    // the time was carried over.
    const auto when = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
    fs::last_write_time(from / "a.jsonl", when);

    acrossVolumes(from, dir / "to");

    const fs::path to = dir / "to";
    EXPECT_FALSE(fs::exists(fs::symlink_status(from)));
    EXPECT_EQ(readFile(to / "a.jsonl"), "a");
    EXPECT_EQ(fs::status(to / "a.jsonl").permissions(), fs::perms(0600));
    EXPECT_EQ(fs::last_write_time(to / "a.jsonl"), when);
    EXPECT_EQ(readFile(to / "nested" / "b.jsonl"), "b");
    EXPECT_EQ(fs::status(to / "nested" / "b.jsonl").permissions(), fs::perms(0755));
    EXPECT_EQ(fs::status(to / "nested").permissions(), fs::perms(0750));
    EXPECT_EQ(fs::read_symlink(to / "nested" / "relative"), "../a.jsonl");
    EXPECT_EQ(fs::read_symlink(to / "dangling"), dir / "nowhere");
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(to / "pipe")));
    // Nothing but the moved item is left beside it.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 1);
}

TEST(FileMove, NeverReplacesWhatIsAtTheDestination) {
    TempDir dir;
    writeFile(dir / "a", "a");
    writeFile(dir / "b", "b");
    const FileMove plain;
    // Both the direct rename and the copying path must refuse an existing destination and leave
    // both files as they were.
    for (const FileMove* move : {&plain, &acrossVolumes}) {
        EXPECT_EQ(code([&] { (*move)(dir / "a", dir / "b"); }), EEXIST);
        EXPECT_EQ(readFile(dir / "a"), "a");
        EXPECT_EQ(readFile(dir / "b"), "b");
    }
    EXPECT_EQ(code([&] { FileMove()(dir / "missing", dir / "c"); }), ENOENT);
    FileMove()(dir / "a", dir / "c");
    EXPECT_EQ(readFile(dir / "c"), "a");
}

TEST(FileMove, ACopyAfterAnInterruptedOneRemovesItsPartialCopy) {
    TempDir dir;
    writeFile(dir / "from", "whole");
    const std::string uuid = "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9";
    // A copy to "to" that stopped halfway.
    writeFile(dir / (".to." + uuid + ".moving"), "wh");
    // Not a copy of ours for this destination: other destinations, other names.
    const std::vector<std::string> others = {
        ".other." + uuid + ".moving", ".to.not-a-uuid.moving", ".to." + uuid + ".moved", "to." + uuid + ".moving",
        ".to." + std::string("0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9") + ".moving",
    };
    // Each of these names breaks the pattern in one respect, such as a lower-case UUID or no
    // leading dot, and must survive the cleanup.
    for (const auto& name : others) writeFile(dir / name, "keep");

    acrossVolumes(dir / "from", dir / "to");

    EXPECT_EQ(readFile(dir / "to"), "whole");
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir.path())) left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    std::vector<std::string> expected = others;
    expected.push_back("to");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
}

TEST(FileMove, ACopyThatFailsLeavesTheSourceAndNoPartialCopy) {
    TempDir dir;
    writeFile(dir / "from" / "ok", "ok");
    ASSERT_EQ(::mkdir((dir / "to-parent").c_str(), 0700), 0);
    // A socket cannot be carried across.
    const fs::path socketPath = dir / "from" / "s";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);

    // The move reports the original EXDEV. The regular file beside the socket may already have
    // been copied, so the empty parent shows that a partial tree is removed again.
    EXPECT_EQ(code([&] { acrossVolumes(dir / "from", dir / "to-parent" / "to"); }), EXDEV);
    EXPECT_EQ(readFile(dir / "from" / "ok"), "ok");
    EXPECT_TRUE(fs::is_empty(dir / "to-parent"));
}

}  // namespace
}  // namespace zumbrel
