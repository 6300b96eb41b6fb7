/*
 * Checks that a snapshot returns the bytes and stat data of a regular file, and nothing for other
 * kinds of entry or for files over the size limit. Each test builds its own files in a temporary
 * folder.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "core/store/RegularFile.hpp"
#include "support/TempDir.hpp"

namespace zumbrel {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::writeFile;

TEST(RegularFile, SnapshotGivesBytesAndStatOfARegularFile) {
    TempDir dir;
    writeFile(dir / "a", "hello");
    const auto snap = RegularFile::snapshot(dir / "a");
    ASSERT_TRUE(snap);
    EXPECT_EQ(snap->bytes, "hello");
    EXPECT_EQ(snap->status.st_size, 5);
    EXPECT_TRUE(S_ISREG(snap->status.st_mode));

    writeFile(dir / "empty", "");
    // A limit of zero still admits an empty file, since its size does not exceed the limit.
    const auto empty = RegularFile::snapshot((dir / "empty").string(), 0);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->bytes, "");
}

TEST(RegularFile, SnapshotRefusesEverythingButARegularFile) {
    TempDir dir;
    writeFile(dir / "real", "x");
    fs::create_symlink(dir / "real", dir / "link");
    fs::create_directory(dir / "folder");
    // Opening a FIFO for reading normally blocks until a writer appears, so a careless snapshot
    // would hang here.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    // `link` points at a readable regular file, so its refusal concerns the link itself.
    for (const char* name : {"link", "folder", "fifo", "missing"})
        EXPECT_FALSE(RegularFile::snapshot(dir / name)) << name;
}

TEST(RegularFile, SnapshotLimitAllowsExactlyLimitBytes) {
    TempDir dir;
    const std::string big(70000, 'z');  // more than one read's worth
    writeFile(dir / "big", big);
    const struct {
        std::size_t limit;
        bool returned;
    } cases[] = {{69999, false}, {70000, true}, {70001, true}, {1, false}, {0, false}};
    // The limit is inclusive: 70000 bytes pass at 70000 and fail at 69999. Zero means no bytes,
    // not unlimited.
    for (const auto& c : cases) {
        const auto snap = RegularFile::snapshot(dir / "big", c.limit);
        EXPECT_EQ(snap.has_value(), c.returned) << c.limit;
        if (snap) {
            EXPECT_EQ(snap->bytes, big);
        }
    }
    writeFile(dir / "small", "1234");
    EXPECT_TRUE(RegularFile::snapshot(dir / "small", 4096));
    EXPECT_TRUE(RegularFile::snapshot(dir / "small", 4));
    EXPECT_FALSE(RegularFile::snapshot(dir / "small", 3));
}

}  // namespace
}  // namespace zumbrel
