#pragma once

#include <chrono>
#include <filesystem>

namespace zumbrel {

// The user's Trash as freedesktop.org describes it: <trash>/files holds the trashed items and
// <trash>/info a <name>.trashinfo for each, with the item's original path and the time it was
// trashed, so a file manager can put it back. <trash> is $XDG_DATA_HOME/Trash.
struct Trash {
    // Moves the item itself (a symbolic link is not followed) into the Trash folder `trash`, creating
    // its folders (0700) when missing, and gives its new path. The item keeps its name when that is
    // free in the Trash, else gets ".2", ".3", … appended; nothing in the Trash is ever replaced.
    // `deletedAt` is written in local time. Throws FileSystemError when the item is missing, lies on
    // another file system than the Trash (EXDEV: the Trash never copies) or cannot be moved; nothing
    // is moved then.
    static std::filesystem::path move(const std::filesystem::path& item, const std::filesystem::path& trash,
                                      std::chrono::sys_time<std::chrono::microseconds> deletedAt);
};

}  // namespace zumbrel
