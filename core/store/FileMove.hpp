#pragma once

#include <filesystem>
#include <functional>

namespace zumbrel {

// Moves one item (a file, a symbolic link or a whole folder) to a path where nothing is, never
// replacing what is there.
//
// On one file system it is a single rename. When the rename answers that the two paths lie on
// different file systems, the item is copied to a temporary name beside the destination (links
// stay links and are never followed; permission bits, modification times and, where allowed,
// owners are kept; files are flushed), the copy is renamed into place, and only then is the source
// removed. An interruption leaves the source whole, and at worst an identical copy at the
// destination or a hidden ".<name>.<UUID>.moving" item beside it, which the next move to the same
// destination removes before it copies again.
class FileMove {
public:
    // A rename that must not replace an existing destination: 0, or -1 with errno set (EEXIST
    // when the destination exists, EXDEV across file systems).
    using Rename = std::function<int(const std::filesystem::path& from, const std::filesystem::path& to)>;

    // Moves with `renameNoReplace`.
    FileMove();
    // Moves with the given rename; tests use it to force the copy.
    explicit FileMove(Rename rename);

    // Fails with FileSystemError (EEXIST when an item is at `to`); after a failure the source is
    // where it was, except when removing it after a finished copy fails.
    void operator()(const std::filesystem::path& from, const std::filesystem::path& to) const;

    // rename(2) that fails with EEXIST instead of replacing: renameat2's RENAME_NOREPLACE, or on a
    // file system without it a check followed by a plain rename.
    static int renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

private:
    Rename rename_;
};

}  // namespace zumbrel
