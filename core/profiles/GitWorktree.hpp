#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zumbrel {

// The main checkout of a linked Git worktree. A worktree's top folder holds a `.git` file naming
// its private Git folder (<main>/.git/worktrees/<name>), whose `commondir` names the repository's
// common `.git` folder and whose `gitdir` names the worktree's `.git` file again; every link is
// checked, so only a consistent worktree gives an answer. Reads small files only; never fails.
struct GitWorktree {
    // The folder holding the common `.git` folder of the linked worktree that contains `folder`
    // (found from the nearest `.git` above it); none when `folder` is in a main checkout, in no
    // repository, or the worktree's files do not agree.
    static std::optional<std::string> mainCheckout(std::string_view folder);
};

}  // namespace zumbrel
