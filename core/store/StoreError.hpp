#pragma once

#include <string>

#include "core/platform/Error.hpp"

namespace zumbrel {

// A failure of a stored document, its lock or its atomic write; `what()` is the sentence shown to
// the user.
class StoreError : public Error {
public:
    enum class Kind { corrupt, lockTimeout, io, missing };

    // The file exists but its contents cannot be decoded. When a ".bak" copy exists the sentence
    // ends with the command that restores it.
    static StoreError corrupt(std::string path, std::string detail, bool backupExists);
    // The lock file stayed held by someone else for the whole time-out.
    static StoreError lockTimeout(std::string path);
    // A file operation failed.
    static StoreError io(std::string path, std::string detail);
    // The file is gone while its ".bak" copy is still there: the sentence ends with the command
    // that restores the copy.
    static StoreError missing(std::string path);

    Kind kind() const noexcept { return kind_; }
    const std::string& path() const noexcept { return path_; }
    // Empty for `lockTimeout` and `missing`.
    const std::string& detail() const noexcept { return detail_; }
    // True for a `corrupt` document with a backup beside it and for a `missing` one.
    bool backupExists() const noexcept { return backupExists_; }

    friend bool operator==(const StoreError& a, const StoreError& b) noexcept {
        return a.kind_ == b.kind_ && a.path_ == b.path_ && a.detail_ == b.detail_ &&
               a.backupExists_ == b.backupExists_;
    }

private:
    StoreError(Kind kind, std::string path, std::string detail, bool backupExists);
    static std::string sentence(Kind kind, const std::string& path, const std::string& detail,
                                bool backupExists);

    Kind kind_;
    std::string path_;
    std::string detail_;
    bool backupExists_;
};

}  // namespace zumbrel
