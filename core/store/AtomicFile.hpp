#pragma once

#include <filesystem>
#include <string_view>

namespace zumbrel {

// Whole-file replacement that a reader never sees half done: the bytes go to a flushed temporary
// file beside the target, the old version is copied to "<target>.bak", and the temporary file is
// renamed over the target.
struct AtomicFile {
    // Fails with FileSystemError when the folder cannot be created or the temporary file cannot
    // be written, flushed or copied to the backup; with StoreError `io` on the backup path when a
    // folder is in the backup's way and on the target when the rename fails. After a failure the
    // target holds what it held before and no temporary file is left behind.
    static void write(std::string_view bytes, const std::filesystem::path& target);

    // "<target>.bak": the copy of the version that the latest write replaced.
    static std::filesystem::path backupPath(const std::filesystem::path& target);

    // A fresh ".<name>.<UUID>.tmp" beside the target.
    static std::filesystem::path temporaryPath(const std::filesystem::path& target);
};

}  // namespace zumbrel
