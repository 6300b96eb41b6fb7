#pragma once

#include <optional>
#include <string>

#include "core/model/ProfileID.hpp"
#include "core/platform/Error.hpp"

namespace zumbrel {

// Why the session hub did not link a profile's conversations. `what()` is the sentence shown to the
// user; paths in it are shown with control characters made visible.
class HubError : public Error {
public:
    enum class Kind { duplicate, unexpected, leftover, linkedElsewhere };

    // The profile and the hub both hold a file at `relativePath` (relative to the conversation
    // folder); nothing was overwritten.
    static HubError duplicate(ProfileID id, std::string relativePath);
    // Something other than a folder sits where the profile's conversation folder should be.
    static HubError unexpected(ProfileID id, std::string path);
    // Every file moved, but the folder at `path` could not be removed because it is not empty.
    static HubError leftover(ProfileID id, std::string path);
    // `path` is a symbolic link to `target`, and no conversation is moved through a link.
    static HubError linkedElsewhere(std::string path, std::string target);

    Kind kind() const noexcept { return kind_; }
    // The profile concerned; none for `linkedElsewhere`.
    const std::optional<ProfileID>& profile() const noexcept { return profile_; }
    // The relative path of `duplicate`, the absolute path of the others.
    const std::string& path() const noexcept { return path_; }
    // The link's target of `linkedElsewhere`; empty otherwise.
    const std::string& target() const noexcept { return target_; }

    bool operator==(const HubError& other) const noexcept {
        return kind_ == other.kind_ && profile_ == other.profile_ && path_ == other.path_ &&
               target_ == other.target_;
    }

private:
    HubError(Kind kind, std::optional<ProfileID> profile, std::string path, std::string target);

    Kind kind_;
    std::optional<ProfileID> profile_;
    std::string path_;
    std::string target_;
};

}  // namespace zumbrel
