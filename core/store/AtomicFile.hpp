#pragma once

#include <filesystem>
#include <string_view>

namespace zumbrel {

// Whole-file replacement that a reader never sees half done: the bytes go to a flushed temporary
// file beside the target, the old version is copied to "<target>.bak" the same way (a flushed
// temporary file renamed into place, so a write cut short never leaves half a backup), and the
// temporary file is renamed over the target.
struct AtomicFile {
    // Fails with FileSystemError when the folder cannot be created, the temporary file cannot be
    // written or flushed, or the current version cannot be copied to the backup (also when it is
    // not a regular file: a named pipe is refused, never waited on); with StoreError `io` on the
    // backup path when a folder is in the backup's way and on the target when the rename fails.
    // After a failure the target holds what it held before, the backup a whole version, and no
    // temporary file is left behind.
    static void write(std::string_view bytes, const std::filesystem::path& target);

    // Removes the temporary files that writes of `target` (and of its backup) cut short left
    // beside it: regular files named as `temporaryPath` names them, never a link or a folder.
    // Only for a caller that holds the lock under which every write of `target` happens: then no
    // such file can belong to a write still running. Never fails; what cannot be removed stays.
    static void removeLeftovers(const std::filesystem::path& target);

    // "<target>.bak": the copy of the version that the latest write replaced.
    static std::filesystem::path backupPath(const std::filesystem::path& target);

    // A fresh ".<name>.<UUID>.tmp" beside the target.
    static std::filesystem::path temporaryPath(const std::filesystem::path& target);
};

}  // namespace zumbrel
