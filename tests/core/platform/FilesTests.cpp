/*
 * Checks the file reading helpers against real files, links, folders, pipes and a device in
 * temporary folders. The whole-file read and the bounded read report failure as an empty result
 * plus an error number, while the snapshot only gives an empty result. The two ways of opening by
 * path differ on links: the whole-file read follows them, the snapshot refuses them.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <thread>

#include "core/platform/Files.hpp"
#include "support/InChild.hpp"
#include "support/TempDir.hpp"

namespace zumbrel {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::writeFile;

TEST(Files, WholeFileReadsRefuseWhatIsNotARegularFileWithoutWaiting) {
    TempDir dir;
    writeFile(dir / "file", "bytes");
    fs::create_symlink(dir / "file", dir / "link");
    fs::create_directory(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    fs::create_symlink(dir / "pipe", dir / "link to pipe");
    // A link counts as what it leads to: the one to the file gives its bytes, the one to the pipe
    // is refused like the pipe itself.
    const struct {
        const char* name;
        std::string expected;  // the bytes, or the error number's text
    } cases[] = {
        {"file", "bytes"},
        {"link", "bytes"},
        {"folder", files::errnoText(EISDIR)},
        {"pipe", files::errnoText(EINVAL)},
        {"link to pipe", files::errnoText(EINVAL)},
        {"missing", files::errnoText(ENOENT)},
    };
    for (const auto& c : cases) {
        // In a child with a time-out: a read that waits for a writer fails instead of hanging.
        const auto answer = testing::inChild(
            [&] {
                // Folds both outcomes into one string, the only thing the child hands back, so a
                // failure is compared as the text of its error number.
                int error = 0;
                const auto bytes = files::readAll(dir / c.name, &error);
                return bytes ? *bytes : files::errnoText(error);
            },
            5);
        EXPECT_EQ(answer, c.expected) << c.name;
    }
}

// A limit of 70000 takes 70000 bytes whole and refuses 70001 with EFBIG; a limit of 0 still
// accepts an empty input.
TEST(Files, BoundedReadStopsOneBytePastTheLimit) {
    const struct {
        std::size_t size;
        std::size_t limit;
        bool whole;
    } cases[] = {{0, 0, true}, {1, 0, false}, {70000, 70000, true}, {70001, 70000, false}, {5, 100, true}};
    for (const auto& c : cases) {
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        // Writing needs its own thread: 70000 bytes are more than a Linux pipe holds by default,
        // so the write waits until the other side reads. The reader sees the end of the input only
        // once this thread closes its end.
        std::thread writer([&, fd = ends[1]] {
            const std::string bytes(c.size, 'b');
            for (std::size_t at = 0; at < bytes.size();) {
                const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
                if (n <= 0) break;
                // A write may take only part of the bytes, so the next one goes on from there.
                at += static_cast<std::size_t>(n);
            }
            ::close(fd);
        });
        int error = 0;
        const auto read = files::readUpTo(ends[0], c.limit, &error);
        // No case writes more than the limit and one byte, so the writer always gets to its end.
        writer.join();
        ::close(ends[0]);
        EXPECT_EQ(read.has_value(), c.whole) << c.size << " of " << c.limit;
        if (read) {
            EXPECT_EQ(read->size(), c.size);
        } else {
            EXPECT_EQ(error, EFBIG);
        }
    }
}

TEST(Files, BoundedReadOfAnEndlessInputEnds) {
    // /dev/zero never ends: only the limit stops the read.
    const UniqueFd zero(::open("/dev/zero", O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(zero);
    int error = 0;
    EXPECT_FALSE(files::readUpTo(zero.get(), 1 << 20, &error));
    EXPECT_EQ(error, EFBIG);
}

TEST(Files, ExistsDoesNotFollowTheLastLink) {
    testing::TempDir dir;
    testing::writeFile(dir / "file", "x");
    fs::create_directory(dir / "folder");
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    for (const char* name : {"file", "folder", "dangling"}) EXPECT_TRUE(files::exists(dir / name)) << name;
    EXPECT_FALSE(files::exists(dir / "missing"));
    // A path below a regular file can't exist, and the answer is a plain false like that for a
    // missing name.
    EXPECT_FALSE(files::exists(dir / "file" / "below"));
}

TEST(Files, SnapshotGivesBytesAndStatOfARegularFile) {
    TempDir dir;
    writeFile(dir / "a", "hello");
    const auto snap = files::snapshotRegularFile(dir / "a");
    ASSERT_TRUE(snap);
    EXPECT_EQ(snap->bytes, "hello");
    EXPECT_EQ(snap->status.st_size, 5);
    EXPECT_TRUE(S_ISREG(snap->status.st_mode));

    writeFile(dir / "empty", "");
    // A limit of 0 lets an empty file through. The result then holds empty bytes, which is not the
    // same as no result.
    const auto empty = files::snapshotRegularFile((dir / "empty").string(), 0);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->bytes, "");
}

TEST(Files, SnapshotRefusesEverythingButARegularFile) {
    TempDir dir;
    writeFile(dir / "real", "x");
    fs::create_symlink(dir / "real", dir / "link");
    fs::create_directory(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    // The link is refused although its target is a regular file: the last step of the path has to
    // be the file itself.
    for (const char* name : {"link", "folder", "fifo", "missing"})
        EXPECT_FALSE(files::snapshotRegularFile(dir / name)) << name;
}

TEST(Files, SnapshotLimitAllowsExactlyLimitBytes) {
    TempDir dir;
    const std::string big(70000, 'z');  // more than one read's worth
    writeFile(dir / "big", big);
    const struct {
        std::size_t limit;
        bool returned;
    } cases[] = {{69999, false}, {70000, true}, {70001, true}, {1, false}, {0, false}};
    // One byte over the limit is enough for a refusal, and no shortened content is returned: 70000
    // bytes fail at 69999 and come back complete at 70000.
    for (const auto& c : cases) {
        const auto snap = files::snapshotRegularFile(dir / "big", c.limit);
        EXPECT_EQ(snap.has_value(), c.returned) << c.limit;
        if (snap) {
            EXPECT_EQ(snap->bytes, big);
        }
    }
    writeFile(dir / "small", "1234");
    EXPECT_TRUE(files::snapshotRegularFile(dir / "small", 4096));
    EXPECT_TRUE(files::snapshotRegularFile(dir / "small", 4));
    EXPECT_FALSE(files::snapshotRegularFile(dir / "small", 3));
}

}  // namespace
}  // namespace zumbrel
