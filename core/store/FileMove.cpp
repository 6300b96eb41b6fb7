#include "core/store/FileMove.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/platform/Files.hpp"
#include "core/store/TemporaryName.hpp"

namespace zumbrel {

namespace fs = std::filesystem;

namespace {

void writeAll(int fd, const char* data, size_t size, const fs::path& path) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw FileSystemError("write", path, errno);
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
}

std::string readLink(const fs::path& path) {
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (n < 0) throw FileSystemError("read the link", path, errno);
        if (static_cast<size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<size_t>(n));
        buffer.resize(buffer.size() * 2);
    }
}


// Owners are kept where the system allows it (a user may give a file to a group they belong to;
// only the superuser may give it to someone else); where it doesn't, the copy belongs to us.
void keepOwner(int fd, const struct stat& source) {
    if (::fchown(fd, source.st_uid, source.st_gid) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), source.st_gid);
}

void copyFile(const fs::path& from, const struct stat& status, const fs::path& to) {
    const UniqueFd in(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!in) throw FileSystemError("copy", from, errno);
    const UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out) throw FileSystemError("copy to", to, errno);
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            throw FileSystemError("copy", from, errno);
        }
        writeAll(out.get(), buffer, static_cast<size_t>(n), to);
    }
    keepOwner(out.get(), status);
    if (::fchmod(out.get(), status.st_mode & 07777) != 0) throw FileSystemError("copy to", to, errno);
    const struct timespec times[2] = {status.st_atim, status.st_mtim};
    if (::futimens(out.get(), times) != 0) throw FileSystemError("copy to", to, errno);
    if (::fsync(out.get()) != 0) throw FileSystemError("flush", to, errno);
}

// Copies the item at `from` to `to`, where nothing may be yet.
void copyItem(const fs::path& from, const fs::path& to) {
    int error = 0;
    const auto status = files::lstatOf(from, &error);
    if (!status) throw FileSystemError("copy", from, error);

    if (S_ISLNK(status->st_mode)) {
        if (::symlink(readLink(from).c_str(), to.c_str()) != 0) throw FileSystemError("copy to", to, errno);
        // The link's owner, as far as we may set it; a link has no permission bits of its own.
        if (::lchown(to.c_str(), status->st_uid, status->st_gid) != 0)
            (void)::lchown(to.c_str(), static_cast<uid_t>(-1), status->st_gid);
        return;
    }
    if (S_ISREG(status->st_mode)) {
        copyFile(from, *status, to);
        return;
    }
    if (S_ISDIR(status->st_mode)) {
        // Private until the contents are in, then given the source's bits.
        if (::mkdir(to.c_str(), 0700) != 0) throw FileSystemError("copy to", to, errno);
        for (const auto& name : files::entries(from)) copyItem(from / name, to / name);
        const UniqueFd dir(::open(to.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!dir) throw FileSystemError("copy to", to, errno);
        keepOwner(dir.get(), *status);
        if (::fchmod(dir.get(), status->st_mode & 07777) != 0) throw FileSystemError("copy to", to, errno);
        const struct timespec times[2] = {status->st_atim, status->st_mtim};
        if (::futimens(dir.get(), times) != 0) throw FileSystemError("copy to", to, errno);
        return;
    }
    if (S_ISFIFO(status->st_mode)) {
        if (::mkfifo(to.c_str(), status->st_mode & 07777) != 0) throw FileSystemError("copy to", to, errno);
        return;
    }
    // A socket or a device cannot be carried to another file system.
    throw FileSystemError("move", from, EXDEV);
}

// Removes the item and, for a folder, everything in it; links are removed, never followed.
void removeItem(const fs::path& path) {
    std::error_code error;
    fs::remove_all(path, error);
    if (error) throw FileSystemError("remove", path, error.value());
}

constexpr std::string_view copySuffix = ".moving";

// Removes what a copy to `to` that was interrupted left beside it. Never fails: a leftover that
// cannot be removed only takes room.
void removeInterruptedCopies(const fs::path& to) {
    for (const auto& name : TemporaryName::leftovers(to, copySuffix)) {
        std::error_code ignored;
        fs::remove_all(to.parent_path() / name, ignored);
    }
}

}  // namespace

FileMove::FileMove() : rename_(&FileMove::renameNoReplace) {}

FileMove::FileMove(Rename rename) : rename_(std::move(rename)) {}

int FileMove::renameNoReplace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return -1;
    // The file system cannot rename without replacing: look first.
    struct stat status {};
    if (::lstat(to.c_str(), &status) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::rename(from.c_str(), to.c_str());
}

void FileMove::operator()(const fs::path& from, const fs::path& to) const {
    if (rename_(from, to) == 0) return;
    const int error = errno;
    if (error != EXDEV) throw FileSystemError("move", from, error);

    if (files::lstatOf(to)) throw FileSystemError("move", from, EEXIST);
    // A copy to the same place that was interrupted earlier is only a partial duplicate of the
    // source, which is still whole.
    removeInterruptedCopies(to);
    const fs::path temporary = TemporaryName::beside(to, copySuffix);
    try {
        copyItem(from, temporary);
    } catch (...) {
        std::error_code ignored;
        fs::remove_all(temporary, ignored);
        throw;
    }
    if (renameNoReplace(temporary, to) != 0) {
        const int renameError = errno;
        std::error_code ignored;
        fs::remove_all(temporary, ignored);
        throw FileSystemError("move", from, renameError);
    }
    removeItem(from);
}

}  // namespace zumbrel
