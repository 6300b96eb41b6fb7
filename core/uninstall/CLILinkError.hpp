#pragma once

#include <string>

#include "core/platform/Error.hpp"

namespace zumbrel {

// The command-line link's refusals, each with the sentence the user sees. Paths are written as
// they are, with control characters made visible (a link's target is read from the disk); the
// accessors give them unchanged.
class CLILinkError : public Error {
public:
    enum class Kind { foreign, notOurs, notBundled, folder, movedAside };

    // "<path> already exists (<detail>) and isn't Zumbrel's. Nothing was changed; use --force to
    // replace it."
    static CLILinkError foreign(std::string path, std::string detail);
    // "<path> isn't a link to Zumbrel, so it was left alone."
    static CLILinkError notOurs(std::string path);
    // "<path> isn't the CLI inside Zumbrel.app. Run Zumbrel.app/Contents/Helpers/zumbrel link
    // instead."
    static CLILinkError notBundled(std::string path);
    // "<path> is a folder, and Zumbrel never replaces or removes one. Move or rename it, then try
    // again."
    static CLILinkError folder(std::string path);
    // "Something other than Zumbrel's link appeared at <path> while removing it. It wasn't removed:
    // it's at <aside>; move it back if you need it."
    static CLILinkError movedAside(std::string path, std::string aside);

    Kind kind() const noexcept { return kind_; }
    const std::string& path() const noexcept { return path_; }
    // The foreign item's description; empty for the other kinds.
    const std::string& detail() const noexcept { return detail_; }
    // Where the item was left; empty unless `movedAside`.
    const std::string& aside() const noexcept { return aside_; }

    bool operator==(const CLILinkError& other) const noexcept {
        return kind_ == other.kind_ && path_ == other.path_ && detail_ == other.detail_ && aside_ == other.aside_;
    }

private:
    CLILinkError(Kind kind, std::string message, std::string path, std::string detail = {},
                 std::string aside = {});

    Kind kind_;
    std::string path_;
    std::string detail_;
    std::string aside_;
};

}  // namespace zumbrel
