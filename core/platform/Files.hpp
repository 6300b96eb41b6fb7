#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/Error.hpp"

namespace zumbrel {

// A failure of the file system itself, passed on as it came: the operation, the path and the C
// library's message for the error number.
class FileSystemError : public Error {
public:
    FileSystemError(std::string_view operation, const std::filesystem::path& path, int errorNumber);
    int code() const noexcept { return code_; }
    const std::string& path() const noexcept { return path_; }

private:
    std::string path_;
    int code_;
};

// A descriptor that is closed when it goes away.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }
    int release() noexcept;
    void reset(int fd = -1) noexcept;

private:
    int fd_ = -1;
};

namespace files {

std::string errnoText(int errorNumber);

// Creates the folder and any missing parents with default permissions; throws FileSystemError.
void createDirectories(const std::filesystem::path& dir);

// Everything left to read from the descriptor, up to its end; none with `*errorNumber` set on a
// read error, and (EFBIG) as soon as more than `limit` bytes arrive: at most `limit` + 1 bytes are
// ever read, so an endless or huge input costs no more than that.
std::optional<std::string> readUpTo(int fd, std::optional<std::size_t> limit, int* errorNumber = nullptr);

// The whole file when it is (or links to) a regular file of at most `limit` bytes; none with
// `*errorNumber` set for anything else (a named pipe is not waited on, a device not read: EINVAL,
// or EISDIR for a folder), when it is larger (EFBIG) or when it cannot be opened or read.
std::optional<std::string> readRegularFile(const std::filesystem::path& path,
                                           std::optional<std::size_t> limit = std::nullopt,
                                           int* errorNumber = nullptr);

// The whole file (following links); as `readRegularFile` without a limit, so whatever is at the
// path, the call never waits for a writer.
std::optional<std::string> readAll(const std::filesystem::path& path, int* errorNumber = nullptr);

// A file read for code that must not follow a link or block on a named pipe: its bytes and its
// `stat` record.
struct RegularFileSnapshot {
    std::string bytes;
    struct stat status;
};

// The file's bytes and its `stat` record; none when the path is a symbolic link or anything but a
// regular file, cannot be opened or read, or holds more than `limit` bytes.
std::optional<RegularFileSnapshot> snapshotRegularFile(const std::filesystem::path& path,
                                                       std::optional<std::size_t> limit = std::nullopt);

// Creates or replaces the file with the bytes and flushes it to stable storage; throws
// FileSystemError.
void writeAndSync(const std::filesystem::path& path, std::string_view bytes, mode_t mode = 0666);

// stat/lstat; none with `*errorNumber` set on failure.
std::optional<struct stat> statOf(const std::filesystem::path& path, int* errorNumber = nullptr);
std::optional<struct stat> lstatOf(const std::filesystem::path& path, int* errorNumber = nullptr);

// Whether an item exists at the path itself; a symbolic link is not followed, so a dangling link
// exists.
bool exists(const std::filesystem::path& path);

// The names in a folder, hidden ones included ("." and ".." left out), in the order the file system
// gives them; throws FileSystemError when it cannot be listed.
std::vector<std::string> entries(const std::filesystem::path& dir);

}  // namespace files
}  // namespace zumbrel
