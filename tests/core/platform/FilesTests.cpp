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
                int error = 0;
                const auto bytes = files::readAll(dir / c.name, &error);
                return bytes ? *bytes : files::errnoText(error);
            },
            5);
        EXPECT_EQ(answer, c.expected) << c.name;
    }
}

TEST(Files, BoundedReadStopsOneBytePastTheLimit) {
    const struct {
        std::size_t size;
        std::size_t limit;
        bool whole;
    } cases[] = {{0, 0, true}, {1, 0, false}, {70000, 70000, true}, {70001, 70000, false}, {5, 100, true}};
    for (const auto& c : cases) {
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        std::thread writer([&, fd = ends[1]] {
            const std::string bytes(c.size, 'b');
            for (std::size_t at = 0; at < bytes.size();) {
                const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
                if (n <= 0) break;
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

}  // namespace
}  // namespace zumbrel
