#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/platform/RealUser.hpp"

namespace zumbrel {

// Every key under which Claude Code may have stored the trust of a project folder: the folder may
// be written through a symbolic link, in another Unicode normalisation or with a tilde, and trust
// given to a parent folder covers the folders below it. Keys are compared scalar by scalar, with
// no case folding or normalisation, so an NFC and an NFD spelling are two keys.
struct TrustCandidates {
    // Each spelling of `folder` followed by all its ancestors up to "/", then the spellings of each
    // `extra` folder (without their ancestors); no empty key and no key twice. The spellings are, in
    // order: the real path, its NFC form, the path as given, and its canonical form (a leading "~"
    // taken as `user`'s home, made absolute against the current folder, links resolved); a folder
    // that does not exist has only the last two. Reads the file system only; never fails.
    static std::vector<std::string> paths(std::string_view folder, const std::vector<std::string>& extra,
                                          const RealUser& user);

    // The path without its last component, as a key's parent: "/a/b" → "/a", "/a" → "/", "/" → "/",
    // "a" → "". Trailing slashes are ignored.
    static std::string parent(std::string_view path);
};

}  // namespace zumbrel
