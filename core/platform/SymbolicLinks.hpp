#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace zumbrel {

// The target of the symbolic link at `path` exactly as the link stores it; none when the path is
// no link or cannot be read.
std::optional<std::string> linkTarget(const std::filesystem::path& path);

// How `resolvedPath` takes a ".." written in the path it is given.
enum class ParentSteps {
    // Removed as text before any link is looked at, as a URL's standard form does: "/a/link/../b"
    // is "/a/b" whatever "link" points at.
    asWritten,
    // Taken where the links led, as the kernel does: "/a/link/../b" is "b" beside the link's target.
    onDisk,
};

// The path made absolute, with every symbolic link on the way resolved one component at a time:
// links to links, and ".." inside a link's target, which steps out of the folder the link
// resolved to. At most 40 links are followed (a loop ends there); from then on, and wherever
// nothing exists, the rest is taken as written. Nothing needs to exist and it never fails. The
// result has no "." component and no trailing "/"; the root is "/".
std::string resolvedPath(const std::filesystem::path& path, ParentSteps parentSteps);

}  // namespace zumbrel
