#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/platform/RealUser.hpp"

namespace zumbrel {

// The canonical form of folder paths: tilde expanded, absolute, "." and ".." removed, symbolic
// links resolved, no trailing slash. Folders are compared with project paths only in this form,
// so "~/code/app", "/home/me/code/app/" and a link to that folder all meet the same project.
//
// Nothing here fails: components that do not exist are kept as written after the canonical form
// of the longest existing prefix.
struct PathMatcher {
    // The canonical form of a folder the user typed. A leading "~" or "~/" stands for `user`'s
    // home folder, as does "~<user's login name>"; a tilde followed by any other name is kept as a
    // literal component, as for a user that isn't known (other users' homes are not looked up).
    // A relative path is taken from `base`, or from the process's current folder when there is
    // none.
    static std::string normalize(std::string_view path, const RealUser& user,
                                 const std::optional<std::filesystem::path>& base = std::nullopt);

    // The same without tilde expansion: "~x" is a folder named "~x" under the base. For a folder
    // chosen in a folder panel.
    static std::string normalizeLiteral(std::string_view path,
                                        const std::optional<std::filesystem::path>& base = std::nullopt);

    // Whether `path` is `folder` itself or lies inside it; both must already be canonical. "/"
    // contains every absolute path; "/a/b" contains "/a/b/c" but not "/a/bc".
    static bool contains(std::string_view folder, std::string_view path);
};

}  // namespace zumbrel
