#include "core/store/AtomicFile.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string_view>

#include "core/platform/Files.hpp"
#include "core/store/StoreError.hpp"
#include "core/store/TemporaryName.hpp"

namespace zumbrel {

namespace {

constexpr std::string_view temporarySuffix = ".tmp";

// Writes the bytes to a fresh temporary file beside `target`, flushed, runs `beforeRename` and
// renames the temporary file over `target`; a failed rename fails with `renameFailure(errno)`.
// Whatever fails, the temporary file is removed before the error goes on.
template <class BeforeRename, class RenameFailure>
void replaceWith(std::string_view bytes, const std::filesystem::path& target, BeforeRename&& beforeRename,
                 RenameFailure&& renameFailure) {
    const auto temporary = AtomicFile::temporaryPath(target);
    try {
        files::writeAndSync(temporary, bytes);
        beforeRename();
        if (::rename(temporary.c_str(), target.c_str()) != 0) throw renameFailure(errno);
    } catch (...) {
        // Rethrown unchanged: only the temporary file's removal is added to any failure.
        ::unlink(temporary.c_str());
        throw;
    }
}

// Copies the version about to be replaced to the backup path, when there is one, the way the
// target itself is written: a backup is replaced whole or not at all.
void refreshBackup(const std::filesystem::path& target) {
    if (!files::statOf(target)) return;
    const auto backup = AtomicFile::backupPath(target);
    if (const auto st = files::statOf(backup); st && S_ISDIR(st->st_mode))
        throw StoreError::io(backup.string(), "is a folder; move it to save changes");
    int error = 0;
    const auto current = files::readAll(target, &error);
    if (!current) throw FileSystemError("copy", target, error);
    replaceWith(*current, backup, [] {}, [&](int renameError) { return FileSystemError("copy to", backup, renameError); });
}

}  // namespace

std::filesystem::path AtomicFile::backupPath(const std::filesystem::path& target) {
    return std::filesystem::path(target.string() + ".bak");
}

std::filesystem::path AtomicFile::temporaryPath(const std::filesystem::path& target) {
    return TemporaryName::beside(target, temporarySuffix);
}

void AtomicFile::removeLeftovers(const std::filesystem::path& target) {
    const auto folder = target.parent_path();
    for (const auto& leftovers : {TemporaryName::leftovers(target, temporarySuffix),
                                  TemporaryName::leftovers(backupPath(target), temporarySuffix)}) {
        for (const auto& name : leftovers) {
            const auto path = folder / name;
            // lstat, so a link is seen as a link and left alone with whatever it points at.
            if (const auto st = files::lstatOf(path); st && S_ISREG(st->st_mode)) ::unlink(path.c_str());
        }
    }
}

void AtomicFile::write(std::string_view bytes, const std::filesystem::path& target) {
    files::createDirectories(target.parent_path());
    replaceWith(bytes, target, [&] { refreshBackup(target); },
                [&](int error) { return StoreError::io(target.string(), files::errnoText(error)); });
}

}  // namespace zumbrel
