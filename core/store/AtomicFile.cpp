#include "store/AtomicFile.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/Files.hpp"
#include "platform/Random.hpp"
#include "store/StoreError.hpp"

namespace zumbrel {

std::filesystem::path AtomicFile::backupPath(const std::filesystem::path& target) {
    return std::filesystem::path(target.string() + ".bak");
}

std::filesystem::path AtomicFile::temporaryPath(const std::filesystem::path& target) {
    return target.parent_path() / ("." + target.filename().string() + "." + random::uuid() + ".tmp");
}

namespace {

// Copies the version about to be replaced to the backup path, when there is one.
void refreshBackup(const std::filesystem::path& target) {
    if (!files::statOf(target)) return;
    const auto backup = AtomicFile::backupPath(target);
    if (const auto st = files::statOf(backup); st && S_ISDIR(st->st_mode))
        throw StoreError::io(backup.string(), "is a folder; move it to save changes");
    ::unlink(backup.c_str());
    files::copyFile(target, backup);
}

}  // namespace

void AtomicFile::write(std::string_view bytes, const std::filesystem::path& target) {
    files::createDirectories(target.parent_path());
    const auto temporary = temporaryPath(target);
    try {
        files::writeAndSync(temporary, bytes);
        refreshBackup(target);
        if (::rename(temporary.c_str(), target.c_str()) != 0)
            throw StoreError::io(target.string(), files::errnoText(errno));
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
}

}  // namespace zumbrel
