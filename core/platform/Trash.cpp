/*
 * Moves an item into a Trash folder by renaming it, after writing a record of where it came from
 * and when. The path is made absolute first, then the folders are created, and then a numbered
 * loop claims a name through its record before trying the rename. When the rename fails the record
 * is removed again, and the loop either tries the next number or throws.
 */
#include "core/platform/Trash.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <system_error>

#include "core/platform/Files.hpp"

namespace zumbrel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view operation = "move to the Trash";

// A path as the info file stores it: every byte but unreserved characters and "/" percent-encoded.
std::string escapedPath(const std::string& path) {
    std::string text;
    for (const char c : path) {
        // Without the cast a byte such as 0xC3 could be a negative char, which "%02X" would print
        // as eight digits.
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                           (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            text += c;
        } else {
            // Holds "%", two hex digits and the closing NUL: a space becomes "%20", and "é", two
            // bytes in UTF-8, becomes "%C3%A9".
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
            text += escaped;
        }
    }
    return text;
}

std::string localDate(std::chrono::sys_time<std::chrono::microseconds> time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(
        std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::floor<std::chrono::seconds>(time)));
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char text[32];
    const auto length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return std::string(text, length);
}

void makePrivateFolder(const fs::path& folder) {
    // EEXIST counts as success, so two processes may create the folder at once; a folder already
    // there keeps its mode.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) throw FileSystemError("create the folder", folder, errno);
}

void writeAll(int fd, const std::string& bytes, const fs::path& path) {
    size_t done = 0;
    // A write may take only part of the bytes, so the loop goes on from where the last one
    // stopped.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw FileSystemError("write", path, errno);
        }
        done += static_cast<size_t>(n);
    }
}

}  // namespace

fs::path Trash::move(const fs::path& item, const fs::path& trash,
                     std::chrono::sys_time<std::chrono::microseconds> deletedAt) {
    std::error_code error;
    // Normalised as text only: symbolic links are not resolved, so a link is trashed under its own
    // name.
    fs::path original = fs::absolute(item, error).lexically_normal();
    if (error) throw FileSystemError(operation, item, error.value());
    if (!original.has_filename()) original = original.parent_path();  // "x/" names x
    // Still without a name here means the root, whose parent is itself.
    if (!original.has_filename()) throw FileSystemError(operation, original, EINVAL);

    int lookup = 0;
    if (!files::lstatOf(original, &lookup)) throw FileSystemError(operation, original, lookup);

    files::createDirectories(trash.parent_path());
    makePrivateFolder(trash);
    const fs::path filesFolder = trash / "files";
    const fs::path infoFolder = trash / "info";
    makePrivateFolder(filesFolder);
    makePrivateFolder(infoFolder);

    const std::string info = "[Trash Info]\nPath=" + escapedPath(original.string()) +
                             "\nDeletionDate=" + localDate(deletedAt) + "\n";
    const std::string base = original.filename().string();
    for (int attempt = 1;; ++attempt) {
        const std::string name = attempt == 1 ? base : base + "." + std::to_string(attempt);
        // The info file is claimed first, so two trashing processes never pick the same name.
        const fs::path infoFile = infoFolder / (name + ".trashinfo");
        UniqueFd fd(::open(infoFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!fd) {
            if (errno == EEXIST) continue;
            throw FileSystemError(operation, original, errno);
        }
        try {
            writeAll(fd.get(), info, infoFile);
            // The record is forced to disk before the rename, so the item does not leave its place
            // while the record is still only in memory.
            if (::fsync(fd.get()) != 0) throw FileSystemError("write", infoFile, errno);
        } catch (...) {
            ::unlink(infoFile.c_str());
            throw;
        }
        fd.reset();

        const fs::path destination = filesFolder / name;
        if (::renameat2(AT_FDCWD, original.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0)
            return destination;
        // Kept before unlink, which may overwrite errno.
        const int moveError = errno;
        ::unlink(infoFile.c_str());
        // EEXIST means files/ holds this name although no record claimed it, so the next number is
        // tried: "a.txt", then "a.txt.2".
        if (moveError != EEXIST) throw FileSystemError(operation, original, moveError);
    }
}

}  // namespace zumbrel
