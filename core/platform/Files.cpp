#include "core/platform/Files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace zumbrel {

FileSystemError::FileSystemError(std::string_view operation, const std::filesystem::path& path,
                                 int errorNumber)
    : Error("Couldn't " + std::string(operation) + " " + path.string() + ": " + files::errnoText(errorNumber)),
      path_(path.string()),
      code_(errorNumber) {}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
}

int UniqueFd::release() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void UniqueFd::reset(int fd) noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

namespace files {

std::string errnoText(int errorNumber) {
    char buf[256];
    // GNU strerror_r may return a static string instead of filling the buffer.
    const char* text = ::strerror_r(errorNumber, buf, sizeof buf);
    return text ? std::string(text) : std::string("error ") + std::to_string(errorNumber);
}

void createDirectories(const std::filesystem::path& dir) {
    if (dir.empty()) return;
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return;
        throw FileSystemError("create the folder", dir, ENOTDIR);
    }
    const auto parent = dir.parent_path();
    if (!parent.empty() && parent != dir) createDirectories(parent);
    if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
        throw FileSystemError("create the folder", dir, errno);
    }
}

std::optional<std::string> readUpTo(int fd, std::optional<std::size_t> limit, int* errorNumber) {
    std::string bytes;
    char buffer[65536];
    for (;;) {
        std::size_t want = sizeof buffer;
        // One byte past the limit tells an input of exactly `limit` bytes from a longer one.
        if (limit) want = std::min(want, *limit + 1 - bytes.size());
        const ssize_t n = ::read(fd, buffer, want);
        if (n > 0) {
            bytes.append(buffer, static_cast<std::size_t>(n));
            if (limit && bytes.size() > *limit) {
                if (errorNumber) *errorNumber = EFBIG;
                return std::nullopt;
            }
        } else if (n == 0) {
            return bytes;
        } else if (errno != EINTR) {
            if (errorNumber) *errorNumber = errno;
            return std::nullopt;
        }
    }
}

std::optional<std::string> readRegularFile(const std::filesystem::path& path, std::optional<std::size_t> limit,
                                           int* errorNumber) {
    const auto fail = [errorNumber](int error) -> std::optional<std::string> {
        if (errorNumber) *errorNumber = error;
        return std::nullopt;
    };
    // Non-blocking, so that opening a named pipe does not wait for a writer; the type is checked
    // on the open descriptor, so nothing can be swapped in between.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd) return fail(errno);
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) return fail(errno);
    if (!S_ISREG(status.st_mode)) return fail(S_ISDIR(status.st_mode) ? EISDIR : EINVAL);
    const auto size = static_cast<std::size_t>(status.st_size);
    if (limit && size > *limit) return fail(EFBIG);
    return readUpTo(fd.get(), limit, errorNumber);
}

std::optional<std::string> readAll(const std::filesystem::path& path, int* errorNumber) {
    return readRegularFile(path, std::nullopt, errorNumber);
}

std::optional<RegularFileSnapshot> snapshotRegularFile(const std::filesystem::path& path,
                                                       std::optional<std::size_t> limit) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return std::nullopt;

    RegularFileSnapshot snapshot{};
    if (::fstat(fd.get(), &snapshot.status) != 0 || !S_ISREG(snapshot.status.st_mode)) return std::nullopt;

    auto bytes = readUpTo(fd.get(), limit);
    if (!bytes) return std::nullopt;
    snapshot.bytes = std::move(*bytes);
    return snapshot;
}

namespace {

void writeFully(int fd, std::string_view bytes, const std::filesystem::path& path) {
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw FileSystemError("write", path, errno);
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
}

}  // namespace

void writeAndSync(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode));
    if (!fd) throw FileSystemError("write", path, errno);
    writeFully(fd.get(), bytes, path);
    if (::fsync(fd.get()) != 0) throw FileSystemError("flush", path, errno);
    const int closing = fd.release();
    if (::close(closing) != 0 && errno != EINTR) throw FileSystemError("write", path, errno);
}

std::optional<struct stat> statOf(const std::filesystem::path& path, int* errorNumber) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errorNumber) *errorNumber = errno;
        return std::nullopt;
    }
    return st;
}

std::optional<struct stat> lstatOf(const std::filesystem::path& path, int* errorNumber) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errorNumber) *errorNumber = errno;
        return std::nullopt;
    }
    return st;
}

bool exists(const std::filesystem::path& path) {
    return lstatOf(path).has_value();
}

std::vector<std::string> entries(const std::filesystem::path& dir) {
    DIR* handle = ::opendir(dir.c_str());
    if (!handle) throw FileSystemError("list", dir, errno);
    std::vector<std::string> names;
    for (;;) {
        errno = 0;
        const struct dirent* entry = ::readdir(handle);
        if (!entry) break;
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    const int error = errno;
    ::closedir(handle);
    if (error != 0) throw FileSystemError("list", dir, error);
    return names;
}

}  // namespace files
}  // namespace zumbrel
